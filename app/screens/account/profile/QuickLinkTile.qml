import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// One quick link: its icon in a rounded box and its name. Until the icon is
// drawn, and in its place when it cannot be, the default link icon shows, and
// the link glyph when that fails too.
Item {
    id: tile
    property string name: ""
    property string iconSource: ""
    property string fallbackSource: ""
    property bool isDark: Theme.dark
    signal open()

    width: 56
    height: 62

    Rectangle {
        id: box
        anchors.horizontalCenter: parent.horizontalCenter
        width: 44
        height: 44
        radius: 12
        color: tile.isDark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0x9E / 255, 0x9E / 255, 0x9E / 255, 0.1)

        Image {
            id: icon
            anchors.centerIn: parent
            width: 28
            height: 28
            sourceSize.width: 56
            sourceSize.height: 56
            fillMode: Image.PreserveAspectFit
            source: tile.iconSource
            visible: status === Image.Ready
        }
        Image {
            id: fallback
            anchors.centerIn: parent
            width: 28
            height: 28
            sourceSize.width: 56
            sourceSize.height: 56
            fillMode: Image.PreserveAspectFit
            source: icon.status === Image.Ready ? "" : tile.fallbackSource
            visible: !icon.visible && status === Image.Ready
        }
        VectorIcon {
            anchors.centerIn: parent
            width: 28
            height: 28
            glyph: "link"
            visible: !icon.visible && !fallback.visible
            color: tile.isDark ? Qt.rgba(1, 1, 1, 0.54) : "#9E9E9E"
        }
    }

    Label {
        anchors.top: box.bottom
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: tile.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 10
        color: tile.isDark ? Qt.rgba(1, 1, 1, 0.7) : "#616161"
    }

    TapHandler {
        onTapped: tile.open()
    }
}
