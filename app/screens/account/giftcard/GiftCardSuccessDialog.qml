import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// After a redeemed gift card: the panel's message; its one button closes the page.
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 48 : 360)
    modal: true
    focus: true
    title: Texts.revision >= 0 ? Texts.t("redeemedSuccessfully") : ""

    property var answer: undefined
    property string message: ""

    background: Rectangle {
        radius: 16
        color: Theme.dark ? "#1E1E2A" : "#FFFFFF"
    }

    header: RowLayout {
        spacing: 12
        Item {
            Layout.preferredWidth: 8
        }
        Rectangle {
            Layout.topMargin: 20
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 20
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
            VectorIcon {
                anchors.centerIn: parent
                width: 22
                height: 22
                glyph: "check"
                color: Theme.primary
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
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 15
        lineHeight: 1.5
        horizontalAlignment: Text.AlignLeft
    }

    footer: DialogButtonBox {
        // The dialog's own rounded background shows through.
        background: null
        Button {
            objectName: "giftCard.confirm"
            flat: true
            text: Texts.revision >= 0 ? Texts.t("confirm") : ""
            Material.foreground: Theme.primary
            onClicked: {
                dialog.answer = true
                dialog.close()
            }
        }
    }
}
