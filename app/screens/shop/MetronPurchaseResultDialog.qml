import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// After an SSPanel-Metron purchase from the balance: what was activated.
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 48 : 360)
    modal: true
    focus: true

    // The given title is the dialog's own (a FINAL property of Dialog), shown
    // under the badge rather than in a header.
    header: null

    property var answer: undefined
    property bool trafficPackage: false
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
            text: dialog.title
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: 18
        }
        Label {
            objectName: "shop.metronResult.text"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: Texts.revision < 0 ? "" : dialog.trafficPackage ? Texts.f("trafficPackageAdded", [dialog.planName])
                                                                  : Texts.f("planNowActive", [dialog.planName])
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: dialog.trafficPackage
            color: "#FF9800"
            font.pixelSize: 12
            text: Texts.revision >= 0 ? Texts.t("trafficPackageResetNote") : ""
        }
        PrimaryButton {
            objectName: "shop.metronResult.confirm"
            Layout.fillWidth: true
            label: Texts.revision >= 0 ? Texts.t("confirm") : ""
            onPressed: {
                dialog.answer = "confirm"
                dialog.close()
            }
        }
    }
}
