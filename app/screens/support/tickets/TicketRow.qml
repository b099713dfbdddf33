import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// One ticket of the list: subject with its state, the preview, the number and
// the time; closed tickets are dimmed. Panel texts are shown as plain text.
Item {
    id: row
    required property int ticketId
    required property string subject
    required property string preview
    required property bool closed
    required property bool newReply
    required property string timeText
    signal opened()

    objectName: "tickets.row." + ticketId
    implicitHeight: card.implicitHeight + 12
    opacity: closed ? 0.6 : 1

    readonly property color statusColor: closed ? "#6B7280" : "#10B981"
    readonly property color grey: "#9E9E9E"

    GlassCard {
        id: card
        width: parent.width
        margin: ({ left: 0, top: 0, right: 0, bottom: 0 })

        ColumnLayout {
            width: card.width - 32
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                spacing: 0

                VectorIcon {
                    visible: row.closed
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    Layout.rightMargin: 6
                    glyph: "lock"
                    color: row.grey
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: row.subject
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
                }
                Rectangle {
                    Layout.leftMargin: 8
                    implicitWidth: statusRow.implicitWidth + 16
                    implicitHeight: statusRow.implicitHeight + 6
                    radius: 4
                    color: Qt.rgba(row.statusColor.r, row.statusColor.g, row.statusColor.b, 0.15)

                    Row {
                        id: statusRow
                        anchors.centerIn: parent
                        spacing: 4
                        VectorIcon {
                            visible: row.closed
                            anchors.verticalCenter: parent.verticalCenter
                            width: 12
                            height: 12
                            glyph: "lock"
                            color: row.statusColor
                        }
                        Label {
                            text: Texts.revision >= 0 ? Texts.t(row.closed ? "closed" : "openStatus") : ""
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: row.statusColor
                        }
                    }
                }
                Rectangle {
                    visible: row.newReply && !row.closed
                    Layout.leftMargin: 8
                    implicitWidth: replyRow.implicitWidth + 16
                    implicitHeight: replyRow.implicitHeight + 6
                    radius: 4
                    color: Qt.rgba(0xF4 / 255, 0x43 / 255, 0x36 / 255, 0.15)

                    Row {
                        id: replyRow
                        anchors.centerIn: parent
                        spacing: 4
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 6
                            height: 6
                            radius: 3
                            color: "#F44336"
                        }
                        Label {
                            text: Texts.revision >= 0 ? Texts.t("newReply") : ""
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: "#F44336"
                        }
                    }
                }
            }

            Label {
                visible: row.preview !== ""
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                Layout.topMargin: 8
                text: row.preview
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: row.grey
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: "#" + row.ticketId
                    font.pixelSize: 12
                    color: row.grey
                }
                Label {
                    text: row.timeText
                    font.pixelSize: 12
                    color: row.grey
                }
            }
        }
    }

    TapHandler {
        onTapped: row.opened()
    }
}
