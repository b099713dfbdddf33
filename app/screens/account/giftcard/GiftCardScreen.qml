import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The page of "/gift-card": the code, the redeem button and the panel type's tips.
Page {
    id: page
    objectName: "page.gift-card"
    background: null
    readonly property GiftCardState giftCardState: gift

    GiftCardState {
        id: gift
        code: codeField.text
    }

    PageBackground {
        anchors.fill: parent
    }

    WindowFrame {
        anchors.fill: parent

        PageHeader {
            id: header
            width: parent.width
            title: Texts.revision >= 0 ? Texts.t("giftCard") : ""
        }

        Flickable {
            id: list
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            contentHeight: column.implicitHeight + 40

            ColumnLayout {
                id: column
                x: 20
                y: 20
                width: list.width - 40
                spacing: 16

                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: Texts.revision >= 0 ? Texts.t("giftCard") : ""
                    font.pixelSize: 24
                    font.weight: Font.Bold
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    text: gift.description
                    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.7) : "#616161"
                }
                TextField {
                    id: codeField
                    objectName: "giftCard.code"
                    Layout.fillWidth: true
                    // The icon sits at the start of the line, on the right right-to-left.
                    leftPadding: codeField.LayoutMirroring.enabled ? 8 : 40
                    rightPadding: codeField.LayoutMirroring.enabled ? 40 : 8
                    font.pixelSize: 16
                    font.letterSpacing: 1
                    placeholderText: Texts.revision >= 0 ? Texts.t("enterGiftCardCode") : ""
                    // The holder empties it after a redemption.
                    Connections {
                        target: gift
                        function onCodeChanged() {
                            if (codeField.text !== gift.code)
                                codeField.text = gift.code
                        }
                    }
                    VectorIcon {
                        x: codeField.LayoutMirroring.enabled ? codeField.width - 32 : 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        glyph: "shopping"
                        color: Theme.primary
                    }
                }
                PrimaryButton {
                    objectName: "giftCard.redeem"
                    Layout.fillWidth: true
                    label: Texts.revision >= 0 ? Texts.t("redeemGiftCard") : ""
                    isLoading: gift.isRedeeming
                    onPressed: gift.redeem()
                }
                GlassCard {
                    Layout.fillWidth: true
                    margin: ({ left: 0, top: 0, right: 0, bottom: 0 })
                    ColumnLayout {
                        width: parent.width
                        spacing: 8
                        RowLayout {
                            spacing: 8
                            VectorIcon {
                                Layout.preferredWidth: 18
                                Layout.preferredHeight: 18
                                glyph: "info"
                                color: Theme.primary
                            }
                            Label {
                                horizontalAlignment: Text.AlignLeft
                                text: Texts.revision >= 0 ? Texts.t("giftCardBenefitKinds") : ""
                                font.bold: true
                            }
                        }
                        Repeater {
                            model: gift.tips
                            delegate: Label {
                                id: tip
                                required property string modelData
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignLeft
                                wrapMode: Text.Wrap
                                font.pixelSize: 13
                                text: "• " + tip.modelData
                            }
                        }
                    }
                }
            }
        }
    }
}
