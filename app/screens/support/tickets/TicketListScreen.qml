import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The user's support tickets: a row per ticket opens its conversation, the
// add button starts a new one; the header's button and a pull-down reload.
Page {
    id: page
    objectName: "page.tickets"
    background: null
    readonly property TicketListState ticketListState: tickets

    TicketListState {
        id: tickets
    }

    TicketBackground {
        anchors.fill: parent
    }

    WindowFrame {
        anchors.fill: parent

        PageHeader {
            id: header
            width: parent.width
            title: Texts.revision >= 0 ? Texts.t("myTickets") : ""

            RefreshButton {
                objectName: "tickets.refresh"
                isLoading: tickets.loading
                onPressed: tickets.refresh()
            }
        }

        Item {
            id: body
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            LoadingIndicator {
                anchors.centerIn: parent
                width: 36
                height: 36
                lineWidth: 3
                color: Theme.primary
                visible: tickets.loading
            }

            Column {
                objectName: "tickets.empty"
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 16
                visible: !tickets.loading && tickets.entries.count === 0

                VectorIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 80
                    height: 80
                    glyph: "support"
                    lineWidth: 1.5
                    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.3) : "#BDBDBD"
                }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: Texts.revision >= 0 ? Texts.t("noTickets") : ""
                    font.pixelSize: 18
                    font.weight: Font.Medium
                    color: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
                }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: Texts.revision >= 0 ? Texts.t("tapAddToCreateTicket") : ""
                    font.pixelSize: 14
                    color: "#9E9E9E"
                }
            }

            // Qt 6.4 has no bound component behaviour: the rows read the page's ids.
            // qmllint disable unqualified
            ListView {
                id: list
                objectName: "tickets.list"
                anchors.fill: parent
                anchors.margins: 16
                anchors.bottomMargin: 0
                visible: !tickets.loading && tickets.entries.count > 0
                clip: true
                model: tickets.entries
                // A pull past the top reloads.
                onDragEnded: if (contentY - originY < -70) tickets.refresh()
                footer: Item {
                    width: 1
                    height: 88
                }
                delegate: TicketRow {
                    id: ticketRow
                    width: ListView.view.width
                    onOpened: tickets.openTicket(ticketRow.ticketId)
                }
            }
            // qmllint enable unqualified
        }

        Rectangle {
            objectName: "tickets.add"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 24
            width: 56
            height: 56
            radius: 16
            color: Theme.primary

            VectorIcon {
                anchors.centerIn: parent
                width: 24
                height: 24
                glyph: "add"
                color: "#FFFFFF"
            }
            TapHandler {
                onTapped: tickets.newTicket()
            }
        }
    }
}
