import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// Asks for a payout: the method (USDT first) and the account the hint of the
// method asks for; the panel decides the amount.
// Qt 6.4 has no bound component behaviour: the delegates and inline components read the page's ids.
// qmllint disable unqualified
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 48 : 400)
    modal: true
    focus: true

    property var answer: undefined
    property InviteScreenState holder: null

    title: Texts.revision >= 0 ? Texts.t("applyForWithdrawal") : ""

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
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
            text: Texts.revision >= 0 ? Texts.t("withdrawMethod") : ""
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: dialog.holder ? dialog.holder.methods : []
                delegate: Rectangle {
                    id: chip
                    required property int index
                    required property string modelData
                    readonly property bool selected: dialog.holder !== null && dialog.holder.selectedMethod === chip.index
                    objectName: "invite.method." + chip.index
                    width: chipLabel.implicitWidth + 28
                    height: 34
                    radius: 17
                    color: chip.selected ? Theme.primary : "transparent"
                    border.width: 1
                    border.color: chip.selected ? Theme.primary : (Theme.dark ? Qt.rgba(1, 1, 1, 0.25) : "#BDBDBD")
                    Label {
                        id: chipLabel
                        anchors.centerIn: parent
                        text: chip.modelData
                        textFormat: Text.PlainText
                        color: chip.selected ? "#FFFFFF" : (Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87))
                    }
                    TapHandler {
                        onTapped: dialog.holder.selectMethod(chip.index)
                    }
                }
            }
        }
        Label {
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: 13
            text: Texts.revision >= 0 ? Texts.t("payeeAccount") : ""
        }
        TextField {
            id: account
            objectName: "invite.account"
            Layout.fillWidth: true
            placeholderText: dialog.holder ? dialog.holder.accountHint : ""
            onAccepted: dialog.holder.confirmWithdraw(account.text)
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            font.pixelSize: 12
            opacity: 0.7
            text: Texts.revision >= 0 ? Texts.t("withdrawalProcessingTime") : ""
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
            text: Texts.revision >= 0 ? Texts.t("confirm") : ""
            onClicked: dialog.holder.confirmWithdraw(account.text)
        }
    }
}
