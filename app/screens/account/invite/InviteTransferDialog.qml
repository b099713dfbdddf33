import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// Moves commission into the balance: the amount in yuan; the holder refuses
// what it cannot send and keeps the dialog open.
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(380, parent ? parent.width - 48 : 380)
    modal: true
    focus: true

    property var answer: undefined
    property InviteScreenState holder: null

    title: Texts.revision >= 0 ? Texts.t("commissionTransferTitle") : ""

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            opacity: 0.75
            text: Texts.revision >= 0 ? Texts.t("commissionTransferHint") : ""
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            color: Theme.primary
            font.bold: true
            text: dialog.holder ? dialog.holder.dialogAvailable : ""
        }
        Label {
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: 13
            text: Texts.revision >= 0 ? Texts.t("transferAmountYuan") : ""
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                text: "¥ "
                font.pixelSize: 16
            }
            TextField {
                id: amount
                objectName: "invite.amount"
                Layout.fillWidth: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                placeholderText: Texts.revision >= 0 ? Texts.t("enterAmount") : ""
                onAccepted: dialog.holder.confirmTransfer(amount.text)
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "invite.cancel"
            flat: true
            text: Texts.revision >= 0 ? Texts.t("cancel") : ""
            onClicked: {
                dialog.answer = false
                dialog.close()
            }
        }
        Button {
            objectName: "invite.confirm"
            flat: true
            text: Texts.revision >= 0 ? Texts.t("confirmTransfer") : ""
            onClicked: dialog.holder.confirmTransfer(amount.text)
        }
    }
}
