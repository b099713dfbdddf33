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

    function done(value: bool) {
        dialog.answer = value
        dialog.close()
    }

    contentItem: Label {
        objectName: dialog.objectName + ".message"
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        visible: text !== ""
    }

    footer: DialogButtonBox {
        LayoutMirroring.enabled: Texts.rightToLeft
        LayoutMirroring.childrenInherit: true
        Button {
            objectName: dialog.objectName + ".cancel"
            flat: true
            text: dialog.cancelText !== "" ? dialog.cancelText : (Texts.revision >= 0 ? Texts.t("cancel") : "")
            onClicked: dialog.done(false)
        }
        Button {
            objectName: dialog.objectName + ".confirm"
            flat: true
            Material.foreground: dialog.destructive ? Theme.error : Theme.primary
            text: dialog.confirmText !== "" ? dialog.confirmText : (Texts.revision >= 0 ? Texts.t("confirm") : "")
            onClicked: dialog.done(true)
        }
    }
}
