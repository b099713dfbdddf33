import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tesmer.App

// The conversation: day headers, the agent's bubbles on the leading side with
// the avatar, the user's on the trailing side, times, pictures and files.
// Qt 6.4 has no bound component behaviour: the delegates read the file's ids.
// qmllint disable unqualified
Item {
    id: root
    required property ChatPageState chat
    readonly property bool dark: Theme.dark
    readonly property color accent: Theme.primary

    // After the rows of this turn are laid out.
    function toEnd() {
        endTimer.restart()
    }

    Timer {
        id: endTimer
        interval: 0
        onTriggered: {
            if (view.count > 0)
                view.positionViewAtEnd()
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 16
        visible: view.count === 0
        VectorIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            glyph: "chat"
            color: root.dark ? Qt.rgba(1, 1, 1, 0.24) : "#BDBDBD"
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: Texts.revision >= 0 ? Texts.t("sendMessageStartConversation") : ""
            color: root.dark ? Qt.rgba(1, 1, 1, 0.54) : "#9E9E9E"
        }
    }

    ListView {
        id: view
        objectName: "chat.list"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        topMargin: 8
        bottomMargin: 8
        clip: true
        model: root.chat.messages
        onContentYChanged: {
            if (count > 0 && contentY - originY <= 50)
                root.chat.loadMore()
        }

        delegate: Column {
            id: entry
            required property string content
            required property bool fromUser
            required property string dayLabel
            required property string time
            required property var attachments
            width: ListView.view.width
            spacing: 0
            LayoutMirroring.enabled: Texts.rightToLeft
            LayoutMirroring.childrenInherit: true

            Item {
                width: parent.width
                height: visible ? dayPill.height + 24 : 0
                visible: entry.dayLabel !== ""
                Rectangle {
                    id: dayPill
                    anchors.centerIn: parent
                    width: dayText.implicitWidth + 24
                    height: dayText.implicitHeight + 8
                    radius: 12
                    color: root.dark ? Qt.rgba(1, 1, 1, 0.1) : "#EEEEEE"
                    Label {
                        id: dayText
                        anchors.centerIn: parent
                        text: entry.dayLabel
                        font.pixelSize: 12
                        color: root.dark ? Qt.rgba(1, 1, 1, 0.54) : "#757575"
                    }
                }
            }

            Item {
                width: parent.width
                height: row.height + 8

                Row {
                    id: row
                    y: 4
                    anchors.left: entry.fromUser ? undefined : parent.left
                    anchors.right: entry.fromUser ? parent.right : undefined
                    spacing: 8

                    Rectangle {
                        visible: !entry.fromUser
                        width: 28
                        height: 28
                        radius: 14
                        color: "#FFE4D6"
                        Image {
                            anchors.centerIn: parent
                            width: 16
                            height: 16
                            sourceSize.width: 16
                            sourceSize.height: 16
                            source: "qrc:/assets/images/icon/svg/customer_service.svg"
                        }
                    }

                    Column {
                        spacing: 4

                        Repeater {
                            model: entry.attachments
                            delegate: Item {
                                id: att
                                required property var modelData
                                readonly property bool isImage: modelData.type === "image"
                                anchors.right: entry.fromUser ? parent.right : undefined
                                width: isImage ? imageBox.width : fileBox.width
                                height: isImage ? imageBox.height : fileBox.height

                                Rectangle {
                                    id: imageBox
                                    objectName: att.isImage ? "chat.image." + att.modelData.ordinal : ""
                                    visible: att.isImage
                                    width: picture.status === Image.Ready
                                           ? Math.min(root.width * 0.65, picture.implicitWidth * Math.min(1, 200 / Math.max(1, picture.implicitHeight)))
                                           : 150
                                    height: picture.status === Image.Ready ? Math.min(200, picture.implicitHeight) : 100
                                    radius: 12
                                    clip: true
                                    color: root.dark ? "#424242" : "#E0E0E0"
                                    NetworkImage {
                                        id: picture
                                        anchors.fill: parent
                                        url: att.isImage ? att.modelData.url : ""
                                        fillMode: Image.PreserveAspectCrop
                                        sourceSize.width: 800
                                        sourceSize.height: 800
                                    }
                                    BusyIndicator {
                                        anchors.centerIn: parent
                                        width: 24
                                        height: 24
                                        running: picture.status === Image.Loading
                                        visible: running
                                    }
                                    VectorIcon {
                                        anchors.centerIn: parent
                                        width: 40
                                        height: 40
                                        visible: picture.status === Image.Error
                                        glyph: "brokenImage"
                                        color: root.dark ? Qt.rgba(1, 1, 1, 0.5) : "#757575"
                                    }
                                    TapHandler {
                                        onTapped: root.chat.openImage(att.modelData.url)
                                    }
                                }

                                Rectangle {
                                    id: fileBox
                                    objectName: att.isImage ? "" : "chat.file." + att.modelData.ordinal
                                    visible: !att.isImage
                                    width: Math.min(root.width * 0.65, fileRow.implicitWidth + 24)
                                    height: fileRow.implicitHeight + 20
                                    radius: 12
                                    color: root.dark ? "#424242" : "#E0E0E0"
                                    Row {
                                        id: fileRow
                                        x: 12
                                        y: 10
                                        spacing: 8
                                        VectorIcon {
                                            width: 24
                                            height: 24
                                            glyph: "file"
                                            color: root.dark ? Qt.rgba(1, 1, 1, 0.7) : "#616161"
                                        }
                                        Label {
                                            width: Math.min(implicitWidth, root.width * 0.65 - 24 - 64)
                                            text: att.modelData.name !== "" ? att.modelData.name
                                                                            : (Texts.revision >= 0 ? Texts.t("attachment") : "")
                                            textFormat: Text.PlainText
                                            horizontalAlignment: Text.AlignLeft
                                            elide: Text.ElideRight
                                            maximumLineCount: 2
                                            wrapMode: Text.Wrap
                                            font.pixelSize: 14
                                            color: root.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
                                        }
                                        VectorIcon {
                                            width: 20
                                            height: 20
                                            glyph: "download"
                                            color: root.accent
                                        }
                                    }
                                    TapHandler {
                                        onTapped: root.chat.openFile(att.modelData.url)
                                    }
                                }
                            }
                        }

                        Rectangle {
                            id: bubble
                            visible: entry.content !== ""
                            anchors.right: entry.fromUser ? parent.right : undefined
                            width: Math.min(bubbleText.implicitWidth + 28, root.width * 0.7)
                            height: bubbleText.implicitHeight + 20
                            radius: 16
                            color: entry.fromUser ? root.accent : (root.dark ? Qt.rgba(1, 1, 1, 0.1) : "#F0F0F0")
                            // The sender's bottom corner is sharper.
                            Rectangle {
                                width: 16
                                height: 16
                                radius: 4
                                color: parent.color
                                anchors.bottom: parent.bottom
                                anchors.left: entry.fromUser ? undefined : parent.left
                                anchors.right: entry.fromUser ? parent.right : undefined
                            }
                            Label {
                                id: bubbleText
                                x: 14
                                y: 10
                                width: Math.min(implicitWidth, root.width * 0.7 - 28)
                                text: entry.content
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                horizontalAlignment: Text.AlignLeft
                                font.pixelSize: 15
                                color: entry.fromUser || root.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
                            }
                        }
                    }
                }
            }

            Label {
                anchors.left: entry.fromUser ? undefined : parent.left
                anchors.right: entry.fromUser ? parent.right : undefined
                anchors.leftMargin: entry.fromUser ? 0 : 36
                topPadding: 2
                text: entry.time
                font.pixelSize: 10
                color: root.dark ? Qt.rgba(1, 1, 1, 0.38) : "#9E9E9E"
            }
        }
    }
}
