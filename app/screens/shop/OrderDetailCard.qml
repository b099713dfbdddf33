import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// An order's detail sheet: its rows and, for an order that waits for payment,
// pay and cancel (or the notice that the shop is off, and cancel). Answers
// "pay", "cancel" or "close".
BottomSheet {
    id: sheet
    property var rows: []
    property var buttons: []
    property bool notice: false

    // Ids inside the content are used at once: it is built at once.
    // qmllint disable deferred-property-id
    contentItem: ColumnLayout {
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            width: 40
            height: 4
            radius: 2
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.3) : "#E0E0E0"
        }
        Label {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            text: Texts.revision >= 0 ? Texts.t("orderDetails") : ""
            font.pixelSize: 20
            font.bold: true
        }
        Repeater {
            model: sheet.rows
            delegate: RowLayout {
                id: row
                required property var modelData
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: row.modelData[0]
                    color: "#9E9E9E"
                }
                Label {
                    text: row.modelData[1]
                    textFormat: Text.PlainText
                    font.weight: Font.Medium
                }
            }
        }

        Rectangle {
            objectName: "orders.sheet.notice"
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.fillWidth: true
            visible: sheet.notice
            implicitHeight: noticeColumn.implicitHeight + 24
            radius: 12
            color: Qt.rgba(1, 0.6, 0, 0.1)
            border.color: Qt.rgba(1, 0.6, 0, 0.4)
            RowLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10
                VectorIcon {
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    glyph: "warning"
                    color: "#FF9800"
                }
                ColumnLayout {
                    id: noticeColumn
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: Texts.revision >= 0 ? Texts.t("shopClosedTitle") : ""
                        font.bold: true
                        color: "#FF9800"
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        text: Texts.revision >= 0 ? Texts.t("shopClosedHint") : ""
                        font.pixelSize: 13
                    }
                }
            }
        }

        PrimaryButton {
            objectName: "orders.sheet.pay"
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.fillWidth: true
            visible: sheet.buttons.indexOf("pay") >= 0
            label: Texts.revision >= 0 ? Texts.t("payNow") : ""
            onPressed: sheet.done("pay")
        }
        Button {
            objectName: "orders.sheet.cancel"
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.fillWidth: true
            visible: sheet.buttons.indexOf("cancel") >= 0
            flat: true
            Material.foreground: Qt.rgba(0xF4 / 255, 0x43 / 255, 0x36 / 255, 0.8)
            Material.background: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : "#F5F5F5"
            highlighted: false
            text: Texts.revision >= 0 ? Texts.t("cancelOrder") : ""
            onClicked: sheet.done("cancel")
        }
        Button {
            objectName: "orders.sheet.close"
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.fillWidth: true
            visible: sheet.buttons.indexOf("close") >= 0
            flat: true
            text: Texts.revision >= 0 ? Texts.t("close") : ""
            onClicked: sheet.done("close")
        }
        Item {
            Layout.preferredHeight: 12
        }
    }
}
