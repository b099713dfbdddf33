import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The theme sheet: a modal bottom sheet over the current page with one chip
// per choice. The chips call the provider; the sheet itself holds no state
// beyond the picker it has open.
Popup {
    id: sheet
    objectName: "themeSettingsSheet"
    parent: Overlay.overlay
    modal: true
    focus: true
    width: parent ? parent.width : 0
    height: implicitHeight
    x: 0
    y: parent ? parent.height - height : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    readonly property ThemeProvider provider: Theme.provider
    readonly property bool advanced: provider ? provider.isAdvanced : false
    readonly property bool nothingSelected: provider ? provider.selectedPresetId === "" && !provider.hasCustomColor : true
    // The picker this sheet opened and waits for.
    property int pickerTicket: -1

    function openPicker() {
        const initial = provider && provider.hasCustomColor ? provider.customColor : Theme.primary
        const ticket = Navigator.pushPage("ColorPickerPage.qml", {"initialColor": initial})
        if (ticket < 0)
            return
        sheet.pickerTicket = ticket
        // The picker covers the page; the sheet comes back if it is left unconfirmed.
        sheet.close()
    }

    Connections {
        target: Navigator
        function onPageFinished(ticket: int, result: var) {
            if (ticket !== sheet.pickerTicket)
                return
            sheet.pickerTicket = -1
            if (result === undefined || result === null)
                sheet.open()
            else if (sheet.provider)
                sheet.provider.selectCustomColor(result)
        }
    }

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 } }

    background: Rectangle {
        color: Theme.dark ? Theme.surface : "#FFFFFF"
        radius: 20
        // Square bottom corners: the sheet sits on the window's edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 20
            color: parent.color
        }
    }

    contentItem: ColumnLayout {
        LayoutMirroring.enabled: Texts.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.leftMargin: 24
            Layout.rightMargin: 12
            Label {
                objectName: "sheetTitle"
                Layout.fillWidth: true
                text: Texts.revision >= 0 ? Texts.t("themeColor") : ""
                color: Theme.onSurface
                font.pixelSize: 18
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignLeft
            }
            ToolButton {
                objectName: "sheetClose"
                contentItem: VectorIcon {
                    glyph: "cross"
                    color: Theme.onSurfaceVariant
                }
                onClicked: sheet.close()
            }
        }

        Flow {
            objectName: "chips"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 32
            spacing: 16

            ConfigColorsChip {
                visible: sheet.advanced
                selected: sheet.nothingSelected
                onTapped: {
                    sheet.provider.resetToConfigColors()
                    sheet.close()
                }
            }

            // Qt 6.4 has no bound component behaviour: the delegate reads the sheet's id.
            // qmllint disable unqualified
            Repeater {
                model: sheet.provider ? sheet.provider.presets : null
                delegate: PresetChip {
                    required property string presetId
                    required property string name
                    required property color primary
                    objectName: (sheet.advanced ? "adv_" : "preset_") + presetId
                    visible: !(sheet.advanced && presetId === "default")
                    label: name
                    presetColor: primary
                    selected: sheet.provider.selectedPresetId === presetId && !sheet.provider.isCustomColorSelected
                    onTapped: {
                        sheet.provider.selectPreset(presetId)
                        sheet.close()
                    }
                }
            }

            // qmllint enable unqualified

            CustomColorChip {
                selected: sheet.provider ? sheet.provider.isCustomColorSelected : false
                customColor: sheet.provider && sheet.provider.hasCustomColor ? sheet.provider.customColor : "#9E9E9E"
                onTapped: sheet.openPicker()
            }
        }
    }
}
