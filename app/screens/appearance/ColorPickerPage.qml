import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// Picks a custom colour: a saturation and value area with a hue slider, the hex
// field and a confirm button. Confirm pops the page with the colour; back pops
// it without one.
Page {
    id: page
    objectName: "colorPickerPage"
    background: null
    property color initialColor: "#4ADE80"
    readonly property alias pickerState: picker

    ColorPickerState {
        id: picker
        initialColor: page.initialColor
    }

    function clamp01(v: real): real {
        return Math.max(0, Math.min(1, v))
    }

    WindowFrame {
        anchors.fill: parent

        PageBackground {
            anchors.fill: parent

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                PageHeader {
                    Layout.fillWidth: true
                    title: Texts.revision >= 0 ? Texts.t("customThemeColor") : ""
                }

                Flickable {
                    id: scroller
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentHeight: body.height + 32
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds

                    Column {
                        id: body
                        x: 24
                        y: 8
                        width: Math.min(scroller.width - 48, 560)
                        spacing: 20

                        Item {
                            id: area
                            objectName: "svArea"
                            width: parent.width
                            height: 240
                            // The picker's geometry does not mirror.
                            LayoutMirroring.enabled: false
                            LayoutMirroring.childrenInherit: true

                            Rectangle {
                                anchors.fill: parent
                                radius: 12
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0; color: "#FFFFFF" }
                                    GradientStop { position: 1; color: Qt.hsva(picker.hue, 1, 1, 1) }
                                }
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: 12
                                gradient: Gradient {
                                    GradientStop { position: 0; color: "transparent" }
                                    GradientStop { position: 1; color: "#000000" }
                                }
                            }
                            Rectangle {
                                width: 20
                                height: 20
                                radius: 10
                                x: picker.saturation * area.width - width / 2
                                y: (1 - picker.value) * area.height - height / 2
                                color: picker.currentColor
                                border.color: "#FFFFFF"
                                border.width: 3
                            }
                            MouseArea {
                                anchors.fill: parent
                                function pick(mx: real, my: real) {
                                    picker.pickHsv(picker.hue, page.clamp01(mx / area.width),
                                                   1 - page.clamp01(my / area.height))
                                }
                                onPressed: mouse => pick(mouse.x, mouse.y)
                                onPositionChanged: mouse => pick(mouse.x, mouse.y)
                            }
                        }

                        Item {
                            id: hueBar
                            objectName: "hueSlider"
                            width: parent.width
                            height: 24
                            LayoutMirroring.enabled: false
                            LayoutMirroring.childrenInherit: true

                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width
                                height: 14
                                radius: 7
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0.0; color: "#FF0000" }
                                    GradientStop { position: 0.17; color: "#FFFF00" }
                                    GradientStop { position: 0.33; color: "#00FF00" }
                                    GradientStop { position: 0.5; color: "#00FFFF" }
                                    GradientStop { position: 0.67; color: "#0000FF" }
                                    GradientStop { position: 0.83; color: "#FF00FF" }
                                    GradientStop { position: 1.0; color: "#FF0000" }
                                }
                            }
                            Rectangle {
                                width: 22
                                height: 22
                                radius: 11
                                anchors.verticalCenter: parent.verticalCenter
                                x: picker.hue * hueBar.width - width / 2
                                color: Qt.hsva(picker.hue, 1, 1, 1)
                                border.color: "#FFFFFF"
                                border.width: 3
                            }
                            MouseArea {
                                anchors.fill: parent
                                function pick(mx: real) {
                                    picker.pickHsv(page.clamp01(mx / hueBar.width), picker.saturation, picker.value)
                                }
                                onPressed: mouse => pick(mouse.x)
                                onPositionChanged: mouse => pick(mouse.x)
                            }
                        }

                        RowLayout {
                            width: parent.width
                            spacing: 8
                            LayoutMirroring.enabled: false
                            LayoutMirroring.childrenInherit: true
                            Label {
                                text: "HEX"
                                color: Theme.onSurfaceVariant
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                            Label {
                                text: "#"
                                color: Theme.onSurface
                                font.family: "monospace"
                                font.pixelSize: 16
                            }
                            TextField {
                                id: hexField
                                objectName: "hexField"
                                Layout.fillWidth: true
                                font.family: "monospace"
                                font.pixelSize: 16
                                maximumLength: 6
                                placeholderText: "FFFFFF"
                                inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                                Component.onCompleted: text = picker.hexText
                                onTextEdited: picker.typeHex(text)
                                onAccepted: picker.typeHex(text)
                            }
                        }

                        Button {
                            objectName: "confirmButton"
                            width: parent.width
                            height: 52
                            contentItem: Label {
                                text: Texts.revision >= 0 ? Texts.t("applyColor") : ""
                                color: "#FFFFFF"
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                radius: 14
                                color: picker.currentColor
                            }
                            onClicked: Navigator.pop(picker.currentColor)
                        }
                    }
                }
            }
        }
    }

    // Moving the picker rewrites the field; what was typed stays as typed.
    Connections {
        target: picker
        function onHexTextChanged() {
            if (hexField.text !== picker.hexText)
                hexField.text = picker.hexText
        }
    }
}
