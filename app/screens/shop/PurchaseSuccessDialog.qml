import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// After a paid order: the plan's name and the way back to the Home tab.
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 48 : 360)
    modal: true
    focus: true

    property var answer: undefined
    property string planName: ""

    contentItem: ColumnLayout {
        spacing: 12
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 72
            height: 72
            radius: 36
            color: Qt.rgba(0.3, 0.69, 0.31, 0.15)
            Label {
                anchors.centerIn: parent
                text: "✓"
                font.pixelSize: 36
                color: "#4CAF50"
            }
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Texts.revision >= 0 ? Texts.t("planPurchasedSuccessfully") : ""
            font.bold: true
            font.pixelSize: 18
        }
        Label {
            objectName: "shop.success.plan"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: dialog.planName
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.primary
        }
        Label {
            objectName: "shop.success.text"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.revision >= 0 ? Texts.t("orderDeductedFromBalance") : ""
        }
        PrimaryButton {
            objectName: "shop.success.home"
            Layout.fillWidth: true
            label: Texts.revision >= 0 ? Texts.t("goHome") : ""
            onPressed: {
                dialog.answer = "home"
                dialog.close()
            }
        }
    }
}
