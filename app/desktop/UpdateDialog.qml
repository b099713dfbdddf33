import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The offer's notes, the download's ring, the checked installer and its
// install; it can be left by Escape only while the state allows it.
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(300, parent ? parent.width - 48 : 300)
    modal: true
    focus: true
    padding: 20

    property var answer: undefined
    property UpdateDialogState holder: null
    readonly property color brand: "#0052D9"
    readonly property var actions: dialog.holder ? dialog.holder.actions : []

    function applyPolicy() {
        dialog.closePolicy = dialog.holder && dialog.holder.canDismiss ? Popup.CloseOnEscape : Popup.NoAutoClose
    }
    onOpened: applyPolicy()
    Connections {
        target: dialog.holder
        function onChanged() { dialog.applyPolicy() }
        function onCloseRequested() {
            dialog.answer = false
            dialog.close()
        }
    }

    background: Rectangle {
        radius: 20
        color: Theme.dark ? Qt.rgba(0.16, 0.16, 0.2, 0.96) : Qt.rgba(1, 1, 1, 0.96)
        border.width: 1
        border.color: Theme.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)
    }

    contentItem: ColumnLayout {
        // A popup sits on the overlay, outside the page's mirroring.
        LayoutMirroring.enabled: Texts.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 12
        Label {
            objectName: "update.title"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: dialog.holder ? dialog.holder.title : ""
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: dialog.holder !== null && dialog.holder.chip.length > 0
            text: dialog.holder ? dialog.holder.chip : ""
            textFormat: Text.PlainText
            color: dialog.brand
            leftPadding: 8
            rightPadding: 8
            topPadding: 2
            bottomPadding: 2
            background: Rectangle {
                radius: 8
                color: Qt.rgba(dialog.brand.r, dialog.brand.g, dialog.brand.b, 0.12)
            }
        }
        Rectangle {
            Layout.fillWidth: true
            visible: dialog.holder !== null && dialog.holder.status === "info" && dialog.holder.notes.length > 0
            implicitHeight: childrenRect.height + 20
            radius: 10
            color: Qt.rgba(dialog.brand.r, dialog.brand.g, dialog.brand.b, 0.06)
            Column {
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 4
                Repeater {
                    model: dialog.holder ? dialog.holder.notes : []
                    delegate: Label {
                        required property string modelData
                        width: parent ? parent.width : 0
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: "• " + modelData
                    }
                }
            }
        }
        Item {
            Layout.alignment: Qt.AlignHCenter
            visible: dialog.holder !== null && dialog.holder.status === "downloading"
            implicitWidth: 64
            implicitHeight: 64
            ProgressRing {
                anchors.fill: parent
                progress: dialog.holder ? dialog.holder.progress : 0
                color: dialog.brand
            }
            Label {
                objectName: "update.ring"
                anchors.centerIn: parent
                text: dialog.holder ? dialog.holder.ring : ""
            }
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: dialog.holder !== null && (dialog.holder.status === "downloaded" || dialog.holder.status === "installing")
            running: visible
            implicitWidth: 36
            implicitHeight: 36
        }
        Label {
            Layout.fillWidth: true
            visible: dialog.holder !== null && dialog.holder.readyText.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: dialog.holder ? dialog.holder.readyText : ""
        }
        Label {
            Layout.fillWidth: true
            visible: text.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.holder ? dialog.holder.hint : ""
            opacity: 0.7
        }
        Label {
            objectName: "update.error"
            Layout.fillWidth: true
            visible: dialog.holder !== null && dialog.holder.status === "error"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.holder ? dialog.holder.errorText : ""
            color: "#F44336"
        }
        Item {
            Layout.preferredHeight: 16
            visible: dialog.holder !== null && dialog.holder.actions.length === 0
        }
        GridLayout {
            Layout.fillWidth: true
            columns: dialog.holder && dialog.holder.status === "readyToInstall" ? 1 : 2
            Button {
                objectName: "update.later"
                font.capitalization: Font.MixedCase
                visible: dialog.actions.indexOf(objectName) >= 0
                Layout.fillWidth: true
                text: Texts.revision >= 0 ? Texts.t("later") : ""
                onClicked: dialog.holder.close()
            }
            Button {
                objectName: "update.install"
                font.capitalization: Font.MixedCase
                visible: dialog.actions.indexOf(objectName) >= 0
                Layout.fillWidth: true
                highlighted: true
                Material.accent: dialog.brand
                text: Texts.revision >= 0 ? Texts.t("exitAndInstall") : ""
                onClicked: dialog.holder.tapInstall()
            }
            Button {
                objectName: "update.reveal"
                font.capitalization: Font.MixedCase
                visible: dialog.actions.indexOf(objectName) >= 0
                Layout.fillWidth: true
                text: Texts.revision >= 0 ? Texts.t("openFolder") : ""
                onClicked: dialog.holder.tapReveal()
            }
            Button {
                objectName: "update.close"
                font.capitalization: Font.MixedCase
                visible: dialog.actions.indexOf(objectName) >= 0
                Layout.fillWidth: true
                text: Texts.revision >= 0 ? Texts.t(dialog.holder && dialog.holder.status === "readyToInstall" ? "installLater" : "close") : ""
                onClicked: dialog.holder.close()
            }
            Button {
                objectName: "update.download"
                font.capitalization: Font.MixedCase
                visible: dialog.actions.indexOf(objectName) >= 0
                Layout.fillWidth: true
                highlighted: true
                Material.accent: dialog.brand
                text: Texts.revision >= 0 ? Texts.t(dialog.holder && dialog.holder.status === "error" ? "retry" : "updateNow") : ""
                onClicked: dialog.holder.tapDownload()
            }
        }
    }
}
