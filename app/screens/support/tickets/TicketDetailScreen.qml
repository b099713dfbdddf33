import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// One ticket as a conversation between the user and the support staff, with a
// reply bar while it is open and a close pill in the header. Panel texts are
// shown as plain text.
Page {
    id: page
    objectName: "page.ticket-detail"
    background: null
    property int ticketId: 0
    readonly property TicketDetailState ticketDetailState: detail

    readonly property color foreground: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    readonly property color grey: "#9E9E9E"
    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors

    TicketDetailState {
        id: detail
        ticketId: page.ticketId
        onConversationLoaded: scrollLater.restart()
    }

    // After the frame that shows the new messages.
    Timer {
        id: scrollLater
        interval: 16
        onTriggered: list.scrollToEnd()
    }

    TicketBackground {
        anchors.fill: parent
    }

    WindowFrame {
        anchors.fill: parent

        PageHeader {
            id: header
            width: parent.width
            title: Texts.revision >= 0 ? Texts.t("ticketDetails") : ""
            // Qt 6.4 has no bound component behaviour: the title reads the page's ids.
            // qmllint disable unqualified
            titleView: Component {
                Column {
                    spacing: 2
                    Label {
                        width: parent.width
                        text: detail.hasConversation ? detail.subject
                                                     : (Texts.revision >= 0 ? Texts.t("ticketDetails") : "")
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                        font.bold: true
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: page.foreground
                    }
                    Label {
                        visible: detail.hasConversation
                        text: detail.statusLine
                        font.pixelSize: 12
                        color: page.grey
                    }
                }
            }
            // qmllint enable unqualified

            Rectangle {
                objectName: "ticketDetail.close"
                visible: detail.closeAction
                readonly property color tint: page.themeColors.delayTimeout
                implicitWidth: closeLabel.implicitWidth + 24
                implicitHeight: closeLabel.implicitHeight + 12
                radius: 8
                color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)

                Label {
                    id: closeLabel
                    anchors.centerIn: parent
                    text: Texts.revision >= 0 ? Texts.t("closeTicket") : ""
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: parent.tint
                }
                TapHandler {
                    onTapped: detail.closeTicket()
                }
            }
        }

        Item {
            id: body
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: replyBar.visible ? replyBar.top : parent.bottom

            LoadingIndicator {
                anchors.centerIn: parent
                width: 36
                height: 36
                lineWidth: 3
                color: Theme.primary
                visible: detail.loading
            }

            Label {
                anchors.centerIn: parent
                visible: !detail.loading && detail.messages.count === 0
                text: Texts.revision >= 0 ? Texts.t("noMessages") : ""
                color: page.grey
            }

            ListView {
                id: list
                objectName: "ticketDetail.messages"
                anchors.fill: parent
                anchors.margins: 16
                visible: !detail.loading && detail.messages.count > 0
                clip: true
                model: detail.messages
                delegate: TicketMessageBubble {
                    width: ListView.view.width
                }

                NumberAnimation {
                    id: scroll
                    target: list
                    property: "contentY"
                    duration: 300
                    easing.type: Easing.OutCubic
                }
                function scrollToEnd() {
                    if (!list.visible || list.count === 0)
                        return
                    const from = list.contentY
                    list.positionViewAtEnd()
                    const to = list.contentY
                    list.contentY = from
                    scroll.from = from
                    scroll.to = to
                    scroll.restart()
                }
            }
        }

        Rectangle {
            id: replyBar
            objectName: "ticketDetail.replyBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: !detail.loading
            height: (detail.closedBanner ? banner.implicitHeight : replyRow.implicitHeight) + 32
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(1, 1, 1, 0.9)

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.top
                height: 1
                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.05)
            }

            Row {
                id: banner
                objectName: "ticketDetail.closedBanner"
                anchors.centerIn: parent
                visible: detail.closedBanner
                spacing: 8
                VectorIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    glyph: "lock"
                    color: page.grey
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.revision >= 0 ? Texts.t("ticketClosedCannotReply") : ""
                    color: page.grey
                }
            }

            RowLayout {
                id: replyRow
                anchors.fill: parent
                anchors.margins: 16
                visible: !detail.closedBanner
                spacing: 12

                TextArea {
                    id: field
                    objectName: "ticketDetail.reply"
                    Layout.fillWidth: true
                    // One to three lines, then it scrolls.
                    Layout.preferredHeight: Math.min(field.implicitHeight,
                                                     3 * field.font.pixelSize * 1.5 + field.topPadding + field.bottomPadding)
                    Layout.alignment: Qt.AlignVCenter
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    placeholderText: Texts.revision >= 0 ? Texts.t("typeYourReply") : ""
                    text: detail.replyText
                    onTextChanged: detail.replyText = field.text
                    color: page.foreground
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 12
                    bottomPadding: 12
                    background: Rectangle {
                        radius: 12
                        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : "#F3F4F6"
                    }
                }

                Rectangle {
                    objectName: "ticketDetail.send"
                    Layout.preferredWidth: 48
                    Layout.preferredHeight: 48
                    Layout.alignment: Qt.AlignBottom
                    radius: 12
                    color: Theme.primary

                    VectorIcon {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        glyph: "send"
                        color: "#FFFFFF"
                        visible: !detail.sending
                    }
                    LoadingIndicator {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        lineWidth: 2
                        visible: detail.sending
                    }
                    TapHandler {
                        onTapped: detail.sendReply()
                    }
                }
            }
        }
    }
}
