import QtQuick
import Tesmer.App

// The translucent rounded card that holds a page's sections. `margin` is the
// space around it, `contentInsets` the space between its edge and the child,
// each {left, top, right, bottom}.
Item {
    id: card
    property var contentInsets: ({ left: 16, top: 16, right: 16, bottom: 16 })
    property var margin: ({ left: 16, top: 8, right: 16, bottom: 8 })
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width + margin.left + margin.right + contentInsets.left + contentInsets.right
    implicitHeight: holder.childrenRect.height + margin.top + margin.bottom + contentInsets.top + contentInsets.bottom

    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property color decorPurple: themeColors.decorPurple

    ShadowBox {
        id: surface
        anchors.fill: parent
        anchors.leftMargin: card.margin.left
        anchors.topMargin: card.margin.top
        anchors.rightMargin: card.margin.right
        anchors.bottomMargin: card.margin.bottom
        radius: 16
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.95)
        borderWidth: 1
        borderColor: Theme.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0x9E / 255, 0x9E / 255, 0x9E / 255, 0.08)
        shadowColor: Theme.dark ? Qt.rgba(card.decorPurple.r, card.decorPurple.g, card.decorPurple.b, 0.08)
                                : Qt.rgba(0, 0, 0, 0.06)
        shadowBlur: Theme.dark ? 20 : 12
        shadowOffsetY: 4
    }

    Item {
        id: holder
        anchors.fill: surface
        anchors.leftMargin: card.contentInsets.left
        anchors.topMargin: card.contentInsets.top
        anchors.rightMargin: card.contentInsets.right
        anchors.bottomMargin: card.contentInsets.bottom
        clip: true
    }
}
