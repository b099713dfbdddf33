import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The port editor: digits only, starting with the current port. Confirm hands
// the text to the settings page, which closes the dialog once the port is stored.
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 48 : 400)
    modal: true
    focus: true
    title: Texts.revision >= 0 ? Texts.t("customProxyPort") : ""

    property var answer: undefined
    property SettingsScreenState holder: null

    onOpened: field.forceActiveFocus()

    // The field's id is needed outside it: the content is built at once.
    // qmllint disable deferred-property-id
    contentItem: ColumnLayout {
        spacing: 12
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            text: Texts.revision >= 0 ? Texts.t("changesAutoReconnect") : ""
            color: "#9E9E9E"
        }
        TextField {
            id: field
            objectName: "settings.portField"
            Layout.fillWidth: true
            placeholderText: "17890"
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
            text: dialog.holder ? dialog.holder.portText : ""
            onTextEdited: if (dialog.holder) dialog.holder.portText = field.text
            onAccepted: if (dialog.holder) dialog.holder.confirmPort()
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            text: Texts.revision >= 0 ? Texts.t("portRangeHint") : ""
            font.pixelSize: 12
            color: "#9E9E9E"
        }
    }

    footer: DialogButtonBox {
        LayoutMirroring.enabled: Texts.rightToLeft
        LayoutMirroring.childrenInherit: true
        Button {
            objectName: "settings.portCancel"
            flat: true
            text: Texts.revision >= 0 ? Texts.t("cancel") : ""
            onClicked: dialog.close()
        }
        Button {
            objectName: "settings.portConfirm"
            flat: true
            enabled: dialog.holder !== null && !dialog.holder.busy
            Material.foreground: Theme.primary
            text: Texts.revision >= 0 ? Texts.t("confirm") : ""
            onClicked: dialog.holder.confirmPort()
        }
    }
}
