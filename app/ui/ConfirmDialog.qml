import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tesmer.App

// A question with a cancel and a confirm button, answering false or true;
// closed another way it has no answer. Opened through UiHost.confirm.
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 48 : 400)
    modal: true
    focus: true

    property var answer: undefined
    property string message: ""
    property string confirmText: ""
    property string cancelText: ""
    property bool destructive: false
    // The confirm button's colour where neither the primary nor the error colour fits.
    property string confirmColor: ""
    property string partPrefix: dialog.objectName
    property string confirmName: dialog.partPrefix + ".confirm"
    property string cancelName: dialog.partPrefix + ".cancel"

    function done(value: bool) {
        dialog.answer = value
        dialog.close()
    }

    contentItem: Label {
        objectName: dialog.partPrefix + ".message"
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        visible: text !== ""
    }

    footer: DialogButtonBox {
        LayoutMirroring.enabled: Texts.rightToLeft
        LayoutMirroring.childrenInherit: true
        Button {
            objectName: dialog.cancelName
            flat: true
            text: dialog.cancelText !== "" ? dialog.cancelText : (Texts.revision >= 0 ? Texts.t("cancel") : "")
            onClicked: dialog.done(false)
        }
        Button {
            objectName: dialog.confirmName
            flat: true
            Material.foreground: dialog.confirmColor !== "" ? dialog.confirmColor
                                 : (dialog.destructive ? Theme.error : Theme.primary)
            text: dialog.confirmText !== "" ? dialog.confirmText : (Texts.revision >= 0 ? Texts.t("confirm") : "")
            onClicked: dialog.done(true)
        }
    }
}
