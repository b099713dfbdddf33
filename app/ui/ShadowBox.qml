import QtQuick
import Qt5Compat.GraphicalEffects

// A rounded box with an optional soft shadow under it: the cards' and buttons'
// shared surface. Renderers without shaders draw the box without its shadow.
Item {
    id: box
    property color color: "transparent"
    property real radius: 0
    property color borderColor: "transparent"
    property real borderWidth: 0
    property color shadowColor: "transparent"
    property real shadowBlur: 0
    property real shadowOffsetY: 0
    property bool shadowVisible: true

    RectangularGlow {
        anchors.fill: parent
        anchors.topMargin: box.shadowOffsetY
        anchors.bottomMargin: -box.shadowOffsetY
        visible: box.shadowVisible && box.shadowBlur > 0 && box.shadowColor.a > 0
        glowRadius: box.shadowBlur / 2
        spread: 0
        color: box.shadowColor
        cornerRadius: box.radius + glowRadius
    }

    Rectangle {
        anchors.fill: parent
        radius: box.radius
        color: box.color
        border.color: box.borderColor
        border.width: box.borderWidth
    }
}
