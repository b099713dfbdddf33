import QtQuick
import Tesmer.App

// Asks before the Telegram binding goes: cancel answers false, the red
// unbind true, a tap outside nothing.
ConfirmDialog {
    width: Math.min(360, parent ? parent.width - 48 : 360)
    partPrefix: "userSettings.unbind"
    cancelName: "userSettings.unbindCancel"
    confirmName: "userSettings.unbindConfirm"
    confirmText: Texts.revision >= 0 ? Texts.t("unbind") : ""
    destructive: true
}
