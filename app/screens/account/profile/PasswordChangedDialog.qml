import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// After a password change: only its button closes it, and then the user signs
// in again with the new password.
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(380, parent ? parent.width - 48 : 380)
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    title: Texts.revision >= 0 ? Texts.t("changedSuccessfully") : ""

    property var answer: undefined
    readonly property var themeColors: Theme.colors

    background: Rectangle {
        radius: 16
        color: Theme.dark ? "#1F2937" : "#FFFFFF"
    }

    header: RowLayout {
        spacing: 12
        Item { Layout.preferredWidth: 12 }
        Rectangle {
            Layout.topMargin: 20
            width: 36
            height: 36
            radius: 18
            color: Qt.rgba(dialog.themeColors.primary.r, dialog.themeColors.primary.g, dialog.themeColors.primary.b, 0.15)
            VectorIcon {
                anchors.centerIn: parent
                width: 20
                height: 20
                glyph: "check"
                color: dialog.themeColors.primary
            }
        }
        Label {
            Layout.topMargin: 20
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            text: dialog.title
            font.pixelSize: 18
            font.weight: Font.Bold
        }
    }

    contentItem: Label {
        text: Texts.revision >= 0 ? Texts.t("passwordChangedLoginAgain") : ""
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        font.pixelSize: 15
        lineHeight: 1.5
    }

    footer: Item {
        implicitHeight: 68
        PrimaryButton {
            objectName: "changePassword.successDialog.button"
            anchors.fill: parent
            anchors.margins: 12
            label: Texts.revision >= 0 ? Texts.t("backToLogin") : ""
            onPressed: {
                dialog.answer = true
                dialog.close()
            }
        }
    }
}
