import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The page of "/order-records", in the orders page's place on SSPanel-Metron:
// bought plans, recharges and payments in three tabs, records only.
Page {
    id: page
    objectName: "page.order-records"
    background: null
    readonly property OrderRecordsState orderRecordsState: records

    OrderRecordsState {
        id: records
        primary: Theme.primary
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
                objectName: "orderRecords.refresh"
                onPressed: records.refreshAll()
            }
        }

        // Qt 6.4 has no bound component behaviour: the segments and cards read the page's ids.
        // qmllint disable unqualified
        Rectangle {
            id: track
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            height: 44
            radius: 12
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.05)

            RowLayout {
                anchors.fill: parent
                anchors.margins: 4
                spacing: 4
                Repeater {
                    model: Texts.revision >= 0 ? [Texts.t("planRecords"), Texts.t("topUps"), Texts.t("payments")] : []
                    delegate: Rectangle {
                        id: segment
                        required property string modelData
                        required property int index
                        objectName: "orderRecords.tab." + index
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        radius: 9
                        color: records.tab === index ? Theme.primary : "transparent"
                        Behavior on color { ColorAnimation { duration: 200 } }
                        Label {
                            anchors.centerIn: parent
                            width: parent.width - 8
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            text: segment.modelData
                            color: records.tab === segment.index ? "#FFFFFF" : "#9E9E9E"
                            font.weight: Font.Medium
                        }
                        TapHandler {
                            onTapped: records.selectTab(segment.index)
                        }
                    }
                }
            }
        }

        Item {
            id: body
            anchors.top: track.bottom
            anchors.topMargin: 8
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            readonly property var shown: records.tabs[records.tab]
            readonly property var emptyKeys: ["noPlanRecords", "noTopUpRecords", "noPaymentRecords"]

            LoadingIndicator {
                anchors.centerIn: parent
                width: 36
                height: 36
                lineWidth: 3
                color: Theme.primary
                visible: body.shown.loading
            }

            Column {
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 16
                visible: !body.shown.loading && (body.shown.failed || body.shown.count === 0)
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
                    text: Texts.revision >= 0 ? Texts.t(body.emptyKeys[records.tab]) : ""
                    font.pixelSize: 16
                    color: "#9E9E9E"
                }
            }

            ListView {
                id: list
                objectName: "orderRecords.list"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                visible: !body.shown.loading && !body.shown.failed && body.shown.count > 0
                clip: true
                model: records.tab === 1 ? records.charges : records.tab === 2 ? records.payments : records.bought
                // A pull past the top reloads the shown tab only.
                onDragEnded: if (contentY - originY < -70) records.refreshTab(records.tab)
                footer: Item {
                    width: 1
                    height: 24
                }
                delegate: GlassCard {
                    id: card
                    required property string title
                    required property string chip
                    required property color chipColor
                    required property string amount
                    required property var rows
                    width: ListView.view.width

                    ColumnLayout {
                        width: parent.width
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignLeft
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                text: card.title
                                font.pixelSize: 16
                                font.bold: true
                            }
                            Rectangle {
                                visible: card.chip !== ""
                                implicitWidth: chipLabel.implicitWidth + 16
                                implicitHeight: chipLabel.implicitHeight + 6
                                radius: implicitHeight / 2
                                color: Qt.rgba(card.chipColor.r, card.chipColor.g, card.chipColor.b, 0.15)
                                Label {
                                    id: chipLabel
                                    anchors.centerIn: parent
                                    textFormat: Text.PlainText
                                    text: card.chip
                                    color: card.chipColor
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                }
                            }
                            Label {
                                visible: card.amount !== ""
                                text: card.amount
                                color: Theme.primary
                                font.pixelSize: 16
                                font.bold: true
                            }
                        }
                        Repeater {
                            model: card.rows
                            delegate: RowLayout {
                                id: line
                                required property var modelData
                                Layout.fillWidth: true
                                Label {
                                    horizontalAlignment: Text.AlignLeft
                                    text: line.modelData[0]
                                    color: "#9E9E9E"
                                    font.pixelSize: 13
                                }
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignRight
                                    elide: Text.ElideLeft
                                    textFormat: Text.PlainText
                                    text: line.modelData[1]
                                    font.pixelSize: 13
                                }
                            }
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified
    }
}
