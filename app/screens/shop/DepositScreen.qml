import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The page of "/deposit": the balance, the preset amounts, a typed amount of
// whole yuan and the pay button, which answers even while nothing valid is chosen.
Page {
    id: page
    objectName: "page.deposit"
    background: null
    readonly property DepositState depositState: deposit

    DepositState {
        id: deposit
    }

    PageBackground {
        anchors.fill: parent
    }

    WindowFrame {
        anchors.fill: parent

        PageHeader {
            id: header
            width: parent.width
            title: Texts.revision >= 0 ? Texts.t("depositTitle") : ""
        }

        Flickable {
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            contentHeight: content.implicitHeight + 32
            clip: true

            ColumnLayout {
                id: content
                x: 16
                width: parent.width - 32
                spacing: 12

                GlassCard {
                    Layout.fillWidth: true
                    margin: ({ left: 0, top: 4, right: 0, bottom: 4 })
                    RowLayout {
                        width: parent.width
                        spacing: 14
                        Rectangle {
                            Layout.preferredWidth: 44
                            Layout.preferredHeight: 44
                            radius: 12
                            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
                            Label {
                                anchors.centerIn: parent
                                text: "¥"
                                color: Theme.primary
                                font.pixelSize: 22
                                font.bold: true
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignLeft
                                text: Texts.revision >= 0 ? Texts.t("currentBalance") : ""
                                color: "#9E9E9E"
                            }
                            Label {
                                objectName: "deposit.balance"
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignLeft
                                text: deposit.balance
                                color: Theme.primary
                                font.pixelSize: 28
                                font.bold: true
                            }
                        }
                    }
                }

                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: Texts.revision >= 0 ? Texts.t("selectDepositAmount") : ""
                    font.pixelSize: 16
                    font.bold: true
                }

                // Qt 6.4 has no bound component behaviour: the chips read the page's ids.
                // qmllint disable unqualified
                Flow {
                    id: grid
                    Layout.fillWidth: true
                    spacing: 16
                    readonly property real chipWidth: (width - 2 * spacing) / 3
                    Repeater {
                        model: deposit.presets
                        delegate: Rectangle {
                            id: chip
                            required property var amount
                            required property string label
                            required property bool selected
                            objectName: "deposit.preset." + amount
                            width: grid.chipWidth
                            height: 52
                            radius: 12
                            color: chip.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                                                 : (Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.9))
                            border.width: chip.selected ? 2 : 1
                            border.color: chip.selected ? Theme.primary
                                                        : (Theme.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.1))
                            Label {
                                anchors.centerIn: parent
                                text: chip.label
                                color: chip.selected ? Theme.primary : (Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87))
                                font.pixelSize: 18
                                font.bold: true
                            }
                            TapHandler {
                                onTapped: {
                                    deposit.selectPreset(chip.amount)
                                    customField.focus = false
                                }
                            }
                        }
                    }
                }
                // qmllint enable unqualified

                GlassCard {
                    Layout.fillWidth: true
                    margin: ({ left: 0, top: 4, right: 0, bottom: 4 })
                    ColumnLayout {
                        width: parent.width
                        spacing: 8
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
                            text: Texts.revision >= 0 ? Texts.t("customAmount") : ""
                            font.weight: Font.Medium
                        }
                        TextField {
                            id: customField
                            objectName: "deposit.custom"
                            Layout.fillWidth: true
                            text: deposit.customText
                            placeholderText: Texts.revision >= 0 ? Texts.t("enterAmount") : ""
                            // The currency sign sits on the leading edge, also right-to-left.
                            leftPadding: customField.LayoutMirroring.enabled ? 8 : prefix.implicitWidth + 8
                            rightPadding: customField.LayoutMirroring.enabled ? prefix.implicitWidth + 8 : 8
                            maximumLength: 6
                            inputMethodHints: Qt.ImhDigitsOnly
                            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
                            onActiveFocusChanged: if (activeFocus) deposit.focusCustom()
                            onTextEdited: deposit.setCustomText(text)
                            Label {
                                id: prefix
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                text: "¥ "
                                font.pixelSize: customField.font.pixelSize
                            }
                        }
                    }
                }

                PrimaryButton {
                    objectName: "deposit.pay"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    opacity: deposit.valid || deposit.submitting ? 1 : 0.5
                    isLoading: deposit.submitting
                    label: deposit.buttonLabel
                    onPressed: deposit.submit()
                }

                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: Texts.revision >= 0 ? Texts.t("depositWillBeCreditedAfterPayment") : ""
                    color: "#9E9E9E"
                    font.pixelSize: 12
                }
            }
        }
    }
}
