import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// A notice in a modal card over a 54 % black veil: its title (with its place
// in a list of pop-ups), date, picture, rich content and tag chips, and one
// button that moves on or closes. A tap around the card does the same.
// Title, date and tags are plain text; the content is sanitised HTML.
Popup {
    id: dialog
    objectName: "notices.dialog"
    property NoticeDialogState pager: null
    readonly property string title: pager ? pager.title : ""

    parent: Overlay.overlay
    visible: pager !== null
    width: parent ? Math.min(parent.width * 0.9, 500, parent.width - 48) : 0
    height: parent ? Math.min(implicitHeight, parent.height * 0.8, parent.height - 80) : 0
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 0
    modal: true
    dim: true
    // The veil takes presses only through the popup's own outside-press close.
    closePolicy: Popup.CloseOnPressOutside
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 138 / 255)
    }

    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property color textPrimary: Theme.dark ? themeColors.darkTextPrimary : themeColors.lightTextPrimary
    readonly property color textSecondary: Theme.dark ? themeColors.darkTextSecondary : themeColors.lightTextSecondary

    function chipColor(role) {
        if (role === "error")
            return themeColors.error
        if (role === "success")
            return themeColors.success
        if (role === "info")
            return themeColors.info
        return Theme.primary
    }

    Binding {
        target: dialog.pager
        property: "dark"
        value: Theme.dark
        when: dialog.pager !== null
    }
    Binding {
        target: dialog.pager
        property: "primary"
        value: Theme.primary
        when: dialog.pager !== null
    }

    // A press on the veil around the card closed the popup: move on, and show
    // the next notice of the list again once that press is over.
    onClosed: {
        if (dialog.pager === null)
            return
        dialog.pager.tapOutside()
        if (dialog.pager !== null)
            reopening.start()
    }
    Timer {
        id: reopening
        interval: 0
        onTriggered: {
            if (dialog.pager !== null && !dialog.visible)
                dialog.open()
        }
    }

    background: Rectangle {
        radius: 20
        color: Theme.dark ? "#1E1E2E" : "#FFFFFF"
    }

    // The body's ids are needed by its parts: the content is built at once.
    // qmllint disable deferred-property-id
    contentItem: ColumnLayout {
        spacing: 0

        Item {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 32
            clip: true
            // Rounded at the top only: the lower corners lie outside.
            Rectangle {
                width: parent.width
                height: parent.height + 20
                radius: 20
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
            }
            ColumnLayout {
                id: header
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Label {
                    objectName: "notices.dialogTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: dialog.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 18
                    font.bold: true
                    color: dialog.textPrimary
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: dialog.pager ? dialog.pager.date : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: dialog.textSecondary
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
        }

        Flickable {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: column.implicitHeight
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: column
                width: body.width
                padding: 20
                spacing: 0

                Image {
                    id: picture
                    objectName: "notices.dialogImage"
                    readonly property bool shown: dialog.pager !== null && dialog.pager.imageSource !== ""
                    visible: shown && status !== Image.Error
                    width: column.width - 40
                    height: visible ? Math.min(220, width * 0.5) : 0
                    source: shown ? dialog.pager.imageSource : ""
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    clip: true
                    TapHandler {
                        onTapped: dialog.pager.openImage(dialog.pager.imageUrl)
                    }
                }
                // The picture's gap stays when it cannot be loaded.
                Item {
                    visible: picture.shown
                    width: 1
                    height: 16
                }
                RichTextView {
                    objectName: "notices.content"
                    width: column.width - 40
                    html: dialog.pager ? dialog.pager.html : ""
                    font.pixelSize: 15
                    color: dialog.textPrimary
                    onLinkActivated: link => dialog.pager.openLink(link)
                }
                Item {
                    visible: dialog.pager !== null && dialog.pager.chips.length > 0
                    width: 1
                    height: 20
                }
                Flow {
                    width: column.width - 40
                    spacing: 8
                    Repeater {
                        model: dialog.pager ? dialog.pager.chips : []
                        // qmllint disable unqualified
                        delegate: Rectangle {
                            id: chip
                            required property var modelData
                            readonly property color tint: dialog.chipColor(modelData.role)
                            implicitWidth: chipRow.implicitWidth + 16
                            implicitHeight: chipRow.implicitHeight + 8
                            radius: 6
                            color: Qt.rgba(tint.r, tint.g, tint.b, Theme.dark ? 0.2 : 0.1)
                            border.width: 1
                            border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.3)
                            Row {
                                id: chipRow
                                anchors.centerIn: parent
                                spacing: 4
                                VectorIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 12
                                    height: 12
                                    glyph: chip.modelData.glyph
                                    mirror: chip.modelData.glyph === "tagOther" && chip.LayoutMirroring.enabled
                                    color: chip.tint
                                }
                                Label {
                                    text: chip.modelData.text
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    color: chip.tint
                                }
                            }
                        }
                        // qmllint enable unqualified
                    }
                }
            }
        }

        PrimaryButton {
            objectName: "notices.dialogButton"
            Layout.fillWidth: true
            Layout.margins: 20
            label: Texts.revision >= 0 && dialog.pager ? Texts.t(dialog.pager.isLast ? "close" : "next") : ""
            onPressed: dialog.pager.press()
        }
    }
}
