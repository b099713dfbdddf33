import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The page of "/orders": the user's orders with their status chips; a tap opens
// the detail sheet. On SSPanel-Metron the records page takes its place.
Page {
    id: page
    objectName: "page.orders"
    background: null
    readonly property OrdersState ordersState: orders

    OrdersState {
        id: orders
        primary: Theme.primary
    }

    // After the first frame, so that the push has ended before the page goes.
    Connections {
        target: page.Window.window
        enabled: orders.redirects
        function onFrameSwapped() { orders.showRecords() }
    }

    PageBackground {
        anchors.fill: parent
    }

    WindowFrame {
        anchors.fill: parent

        PageHeader {
            id: header
            width: parent.width
            title: Texts.revision >= 0 ? Texts.t("orderHistory") : ""

            RefreshButton {
                objectName: "orders.refresh"
                isLoading: orders.loading
                onPressed: orders.reload()
            }
        }

        Item {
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
                visible: orders.loading
            }

            Column {
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 16
                visible: !orders.loading && !orders.showsList

                VectorIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 72
                    height: 72
                    glyph: "shopping"
                    lineWidth: 1.5
                    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.3) : "#BDBDBD"
                }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: Texts.revision >= 0 ? Texts.t("noOrderHistory") : ""
                    font.pixelSize: 16
                    color: "#9E9E9E"
                }
                Button {
                    objectName: "orders.retry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: orders.error
                    flat: true
                    Material.foreground: Theme.primary
                    text: Texts.revision >= 0 ? Texts.t("retry") : ""
                    onClicked: orders.reload()
                }
            }

            // Qt 6.4 has no bound component behaviour: the rows read the page's ids.
            // qmllint disable unqualified
            ListView {
                objectName: "orders.list"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                visible: orders.showsList
                clip: true
                model: orders.orders
                // A pull past the top reloads.
                onDragEnded: if (contentY - originY < -70) orders.reload()
                footer: Item {
                    width: 1
                    height: 24
                }
                delegate: GlassCard {
                    id: card
                    required property string tradeNo
                    required property int status
                    required property string statusText
                    required property color color
                    required property string amount
                    required property string date
                    required property bool payHint
                    objectName: "orders.order." + tradeNo
                    width: ListView.view.width

                    ColumnLayout {
                        width: parent.width
                        spacing: 10
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Label {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignLeft
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                text: (Texts.revision >= 0 ? Texts.t("orderNo") : "") + ": " + card.tradeNo
                                font.pixelSize: 14
                            }
                            Rectangle {
                                implicitWidth: chip.implicitWidth + 16
                                implicitHeight: chip.implicitHeight + 6
                                radius: implicitHeight / 2
                                color: Qt.rgba(card.color.r, card.color.g, card.color.b, 0.15)
                                Label {
                                    id: chip
                                    anchors.centerIn: parent
                                    text: card.statusText
                                    color: card.color
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignLeft
                                text: card.amount
                                font.pixelSize: 20
                                font.bold: true
                            }
                            Label {
                                visible: card.date !== ""
                                text: card.date
                                color: "#9E9E9E"
                                font.pixelSize: 13
                            }
                        }
                        RowLayout {
                            visible: card.payHint
                            spacing: 6
                            VectorIcon {
                                Layout.preferredWidth: 14
                                Layout.preferredHeight: 14
                                glyph: "info"
                                color: "#FF9800"
                            }
                            Label {
                                horizontalAlignment: Text.AlignLeft
                                text: Texts.revision >= 0 ? Texts.t("payNow") : ""
                                color: "#FF9800"
                                font.pixelSize: 13
                            }
                        }
                    }
                    TapHandler {
                        onTapped: orders.openOrder(card.tradeNo)
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}
