import QtQuick
import QtQuick.Controls
import Tesmer.App

// The emoji keyboard under the chat input: a tap appends at the end of the
// text, the backspace key takes one character back, a long press clears it.
// Qt 6.4 has no bound component behaviour: the cells read the file's ids.
// qmllint disable unqualified
Rectangle {
    id: panel
    required property ChatPageState chat
    height: 250
    // The theme's dark surface; #1A1A2E when the theme leaves it unset.
    readonly property var themeColors: Theme.colors
    color: Theme.dark ? panel.themeColors.darkSurface : "#F5F5F7"

    GridView {
        id: grid
        // Ends above the backspace key, so that a tap on the key never also types the emoji under it.
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: backspaceKey.top
        anchors.margins: 12
        anchors.bottomMargin: 4
        clip: true
        cellWidth: Math.floor(width / 10)
        cellHeight: 44
        model: EmojiInput.emojis
        delegate: Item {
            id: cell
            required property string modelData
            required property int index
            width: grid.cellWidth
            height: grid.cellHeight
            Rectangle {
                objectName: "chat.emojiPanel." + cell.index
                anchors.fill: parent
                anchors.margins: 3
                radius: 8
                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.05) : "#FFFFFF"
                Label {
                    anchors.centerIn: parent
                    text: cell.modelData
                    font.pixelSize: 24
                }
                TapHandler {
                    onTapped: panel.chat.appendEmoji(cell.modelData)
                }
            }
        }
    }

    Rectangle {
        id: backspaceKey
        objectName: "chat.emojiPanel.backspace"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        width: 40
        height: 28
        radius: 6
        color: Theme.dark ? "#424242" : "#9E9E9E"
        VectorIcon {
            anchors.centerIn: parent
            width: 18
            height: 18
            glyph: "backspace"
            color: "#FFFFFF"
        }
        TapHandler {
            onTapped: panel.chat.backspace()
            onLongPressed: panel.chat.clearInput()
        }
    }
}
