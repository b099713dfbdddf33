import QtQuick
import QtQuick.Shapes
import Tesmer.App

// A line icon drawn from SVG path data on a 24 x 24 grid, in any colour; a
// `glyph` role of Glyphs stands for its path.
Item {
    id: icon
    property string glyph: ""
    property string path: glyph.length > 0 ? Glyphs.paths[glyph] : ""
    property color color: "#000000"
    property real lineWidth: 2
    // Drawn flipped left to right.
    property bool mirror: false
    implicitWidth: 24
    implicitHeight: 24

    Shape {
        anchors.centerIn: parent
        width: 24
        height: 24
        scale: Math.min(icon.width, icon.height) / 24
        transform: Scale {
            origin.x: 12
            xScale: icon.mirror ? -1 : 1
        }
        ShapePath {
            strokeColor: icon.color
            strokeWidth: icon.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.path }
        }
    }
}
