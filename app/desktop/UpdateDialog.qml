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
    // The icon font's glyphs the dialog shows, by code point, as VectorIcon paths.
    readonly property var glyphPaths: ({
        // a check in a circle: the installer is here and checked
        "e15a": "M12 3 A9 9 0 1 0 12 21 A9 9 0 1 0 12 3 M7.5 12.5 L10.5 15.5 L16.5 9",
        // an arrow into a tray: install
        "e243": "M12 3.5 L12 14.5 M7.5 10 L12 14.5 L16.5 10 M4.5 14.5 L4.5 19.5 L19.5 19.5 L19.5 14.5",
        // an open folder
        "e2a4": "M3 18.5 L3 5.5 L9 5.5 L11 7.5 L18 7.5 L18 10.5 M3 18.5 L6 10.5 L21.5 10.5 L18.5 18.5 Z"
    })

    // A button with an icon before its label; the icon's path comes from the dialog.
    component GlyphButton: Button {
        id: glyphButton
        property string glyphPath: ""
        property color labelColor: "#000000"
        contentItem: Item {
            // The row's size; no id, since the content item is made late.
            implicitWidth: children[0].implicitWidth
            implicitHeight: children[0].implicitHeight
            Row {
                anchors.centerIn: parent
                spacing: 8
                VectorIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: glyphButton.glyphPath.length > 0
                    width: 18
                    height: 18
                    path: glyphButton.glyphPath
                    color: glyphButton.labelColor
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: glyphButton.text
                    font: glyphButton.font
                    color: glyphButton.labelColor
                }
            }
        }
    }

    // The path of the icon a button's action carries; "" for none.
    function glyphOf(action: string): string {
        const glyph = dialog.holder ? dialog.holder.actionIcon(action) : ""
        return glyph.length > 0 ? dialog.glyphPaths[glyph] : ""
    }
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
        LoadingIndicator {
            objectName: "update.spinner"
            Layout.alignment: Qt.AlignHCenter
            visible: dialog.holder !== null && dialog.holder.spinning
            implicitWidth: 36
            implicitHeight: 36
            lineWidth: 3
            color: dialog.brand
        }
        VectorIcon {
            objectName: "update.readyIcon"
            Layout.alignment: Qt.AlignHCenter
            visible: dialog.holder !== null && dialog.holder.statusIcon.length > 0
            implicitWidth: 48
            implicitHeight: 48
            path: visible ? dialog.glyphPaths[dialog.holder.statusIcon] : ""
            color: dialog.brand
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
            GlyphButton {
                objectName: "update.install"
                font.capitalization: Font.MixedCase
                visible: dialog.actions.indexOf(objectName) >= 0
                Layout.fillWidth: true
                highlighted: true
                Material.accent: dialog.brand
                text: Texts.revision >= 0 ? Texts.t("exitAndInstall") : ""
                glyphPath: dialog.glyphOf(objectName)
                labelColor: "#FFFFFF"
                onClicked: dialog.holder.tapInstall()
            }
            GlyphButton {
                objectName: "update.reveal"
                font.capitalization: Font.MixedCase
                visible: dialog.actions.indexOf(objectName) >= 0
                Layout.fillWidth: true
                text: Texts.revision >= 0 ? Texts.t("openFolder") : ""
                glyphPath: dialog.glyphOf(objectName)
                labelColor: Material.foreground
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
