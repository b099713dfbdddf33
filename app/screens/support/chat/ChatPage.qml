import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tesmer.App

// The native chat with the configured inbox: the conversation, the input with
// its emoji panel, the agent's typing and the connection dot in the header.
// Qt 6.4 has no bound component behaviour: the delegates read the file's ids.
// qmllint disable unqualified
Page {
    id: page
    objectName: "page.chat"
    background: null
    readonly property alias chatState: chat
    readonly property color accent: Theme.primary

    ChatPageState {
        id: chat
        onFocusInputRequested: field.forceActiveFocus()
        onScrollToBottomRequested: list.toEnd()
    }

    PageBackground {
        anchors.fill: parent

        WindowFrame {
            anchors.fill: parent

            PageHeader {
                id: header
                width: parent.width
                hasBackAction: true
                onBack: chat.close()
                titleView: Component {
                    Column {
                        Label {
                            text: Texts.revision >= 0 ? Texts.t("customerService") : ""
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                        }
                        Label {
                            objectName: "chat.typing"
                            text: Texts.revision >= 0 ? Texts.t("agentTyping") : ""
                            font.pixelSize: 12
                            color: page.accent
                            opacity: chat.agentTyping ? 1 : 0
                            Behavior on opacity {
                                NumberAnimation {
                                    duration: 200
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    objectName: "chat.status"
                    width: 10
                    height: 10
                    radius: 5
                    color: chat.connected ? page.accent : "#FF9800"
                }
            }

            Item {
                id: body
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: inputBar.top

                Column {
                    anchors.centerIn: parent
                    spacing: 16
                    visible: chat.isLoading
                    BusyIndicator {
                        anchors.horizontalCenter: parent.horizontalCenter
                        running: parent.visible
                        Material.accent: page.accent
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Texts.revision >= 0 ? Texts.t("connectingToCustomerService") : ""
                    }
                }

                ChatMessageList {
                    id: list
                    anchors.fill: parent
                    visible: !chat.isLoading
                    chat: page.chatState
                }
            }

            Rectangle {
                id: inputBar
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: emojiPanel.visible ? emojiPanel.top : parent.bottom
                anchors.margins: 12
                height: 48
                radius: 24
                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : "#FFFFFF"
                border.width: 1
                border.color: Theme.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.12)

                Row {
                    anchors.fill: parent
                    anchors.leftMargin: 6
                    anchors.rightMargin: 6
                    spacing: 4
                    LayoutMirroring.enabled: Texts.rightToLeft
                    LayoutMirroring.childrenInherit: true

                    ToolButton {
                        objectName: "chat.emoji"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 36
                        height: 36
                        padding: 6
                        contentItem: VectorIcon {
                            glyph: chat.showEmoji ? "keyboard" : "emoji"
                            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.7) : Qt.rgba(0, 0, 0, 0.54)
                        }
                        onClicked: chat.toggleEmoji()
                    }

                    TextField {
                        id: field
                        objectName: "chat.input"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 36 - 36 - 8
                        placeholderText: Texts.revision >= 0 ? Texts.t("typeMessage") : ""
                        horizontalAlignment: Text.AlignLeft
                        background: null
                        readOnly: chat.showEmoji
                        text: chat.input
                        onTextEdited: chat.input = text
                        onAccepted: chat.sendMessage()
                        TapHandler {
                            onTapped: chat.inputTapped()
                        }
                    }

                    RoundButton {
                        objectName: "chat.send"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 36
                        height: 36
                        padding: 8
                        background: Rectangle {
                            radius: 18
                            color: page.accent
                        }
                        contentItem: VectorIcon {
                            glyph: "send"
                            color: "#FFFFFF"
                            mirror: Texts.rightToLeft
                        }
                        onClicked: chat.sendMessage()
                    }
                }
            }

            EmojiPanel {
                id: emojiPanel
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                visible: chat.showEmoji
                chat: page.chatState
            }
        }
    }
}
