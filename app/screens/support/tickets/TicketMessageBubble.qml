import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// One message of a ticket: the staff's on the left with the support avatar,
// the user's on the right with the user avatar, the time below. The text is
// shown as plain text.
Item {
    id: bubble
    required property string messageText
    required property bool mine
    required property string timeText

    implicitHeight: Math.max(avatar.height, box.height + 4 + time.implicitHeight) + 16

    readonly property color primary: Theme.primary
    // Opaque, so that the sharper corner drawn over it does not show.
    readonly property var themeColors: Theme.colors
    readonly property color fill: mine ? primary
                                       : (Theme.dark ? Qt.tint(themeColors.darkSurface, Qt.rgba(1, 1, 1, 0.1)) : "#FFFFFF")
    readonly property real maxTextWidth: Math.max(80, width * 0.7)

    Rectangle {
        id: avatar
        width: 36
        height: 36
        radius: 18
        x: bubble.mine ? bubble.width - width : 0
        color: bubble.mine ? (Theme.dark ? Qt.rgba(1, 1, 1, 0.1) : "#EEEEEE")
                           : Qt.rgba(bubble.primary.r, bubble.primary.g, bubble.primary.b, 0.15)
        VectorIcon {
            anchors.centerIn: parent
            width: 20
            height: 20
            glyph: bubble.mine ? "person" : "support"
            color: bubble.mine ? "#9E9E9E" : bubble.primary
        }
    }

    Rectangle {
        id: box
        x: bubble.mine ? avatar.x - 8 - width : avatar.width + 8
        width: label.width + 28
        height: label.implicitHeight + 20
        radius: 16
        color: bubble.fill

        // The corner next to the avatar is sharper.
        Rectangle {
            width: 16
            height: 16
            radius: 4
            color: bubble.fill
            anchors.bottom: parent.bottom
            x: bubble.mine ? parent.width - width : 0
        }

        Label {
            id: label
            x: 14
            y: 10
            width: Math.min(implicitWidth, bubble.maxTextWidth)
            text: bubble.messageText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.4
            font.pixelSize: 14
            color: bubble.mine ? "#FFFFFF" : (Theme.dark ? "#FFFFFF" : "#1F2937")
        }
    }

    Label {
        id: time
        y: box.height + 4
        x: bubble.mine ? box.x + box.width - width : box.x
        text: bubble.timeText
        font.pixelSize: 11
        color: "#9E9E9E"
    }
}
