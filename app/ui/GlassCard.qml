import QtQuick
import Tesmer.App

// The shared card: a translucent panel around one child.
Item {
    id: card
    // Space between the card's edge and its child.
    property real innerSpacing: 0
    // Space around the card.
    property real outerMargin: 0
    default property alias content: holder.data
    readonly property var style: Theme.card
    implicitWidth: holder.childrenRect.width + 2 * (innerSpacing + outerMargin)
    implicitHeight: holder.childrenRect.height + 2 * (innerSpacing + outerMargin)

    Rectangle {
        id: panel
        anchors.fill: parent
        anchors.margins: card.outerMargin
        radius: card.style.radius
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.72)
        border.width: 1
        border.color: Theme.dark ? Qt.rgba(1, 1, 1, 0.12) : card.style.borderColor
        clip: true

        Item {
            id: holder
            anchors.fill: parent
            anchors.margins: card.innerSpacing
        }
    }
}
