import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// While the browser's payment page is open: cancel, or ask the panel now.
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 48 : 360)
    modal: true
    focus: true

    property var answer: undefined
    property PaymentState holder: null

    title: Texts.revision >= 0 ? Texts.t("waitingForPayment") : ""

    contentItem: ColumnLayout {
        spacing: 12
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: true
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.revision >= 0 ? Texts.t("pleaseCompletePaymentInBrowser") : ""
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 12
            opacity: 0.7
            text: Texts.revision >= 0 ? Texts.t("waitingForPaymentToComplete") : ""
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "payment.waiting.cancel"
            flat: true
            text: Texts.revision >= 0 ? Texts.t("cancel") : ""
            onClicked: {
                dialog.answer = "cancel"
                dialog.close()
            }
        }
        Button {
            objectName: "payment.waiting.paid"
            flat: true
            Material.foreground: Theme.primary
            text: Texts.revision >= 0 ? Texts.t("iHavePaid") : ""
            onClicked: {
                if (dialog.holder)
                    dialog.holder.confirmPaid()
            }
        }
    }
}
