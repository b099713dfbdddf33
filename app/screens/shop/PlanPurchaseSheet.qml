import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The purchase sheet of one plan; its state comes from the shop.
BottomSheet {
    id: sheet
    property PlanPurchaseState holder: null

    Flickable {
        id: flick
        anchors.fill: parent
        implicitHeight: body.implicitHeight + 32
        contentHeight: body.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: body
            x: 20
            y: 12
            width: flick.width - 40
            spacing: 14

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 40
                height: 4
                radius: 2
                color: Theme.outline
            }
            Label {
                Layout.fillWidth: true
                text: sheet.holder ? sheet.holder.name : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 24
                font.bold: true
            }
            Label {
                objectName: "purchase.traffic"
                text: sheet.holder ? sheet.holder.traffic : ""
                opacity: 0.7
            }
            PlanContentView {
                Layout.fillWidth: true
                visible: sheet.holder !== null && sheet.holder.hasContent
                content: sheet.holder ? sheet.holder.content : null
                onLinkActivated: url => sheet.holder.openLink(url)
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: Texts.revision >= 0 ? Texts.t("selectPeriod") : ""
                    font.bold: true
                }
                Label {
                    text: sheet.holder ? sheet.holder.periodLabel : ""
                    color: Theme.primary
                }
            }
            // Qt 6.4 has no bound component behaviour: the delegates read the sheet's id.
            // qmllint disable unqualified
            GridLayout {
                Layout.fillWidth: true
                columns: sheet.holder ? Math.max(1, sheet.holder.chipColumns) : 1
                columnSpacing: 10
                rowSpacing: 10
                Repeater {
                    model: sheet.holder ? sheet.holder.periods : null
                    delegate: ItemDelegate {
                        id: chip
                        required property string key
                        required property string label
                        required property string price
                        required property bool selected
                        objectName: "purchase.period." + key
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        height: 64
                        background: Rectangle {
                            radius: 12
                            color: chip.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1) : "transparent"
                            border.color: chip.selected ? Theme.primary : Theme.outline
                            border.width: chip.selected ? 1.5 : 1
                        }
                        contentItem: ColumnLayout {
                            Label {
                                Layout.alignment: Qt.AlignHCenter
                                text: chip.label
                                font.pixelSize: 14
                            }
                            Label {
                                Layout.alignment: Qt.AlignHCenter
                                text: chip.price
                                font.pixelSize: 16
                                font.bold: true
                            }
                        }
                        onClicked: sheet.holder.selectPeriod(chip.key)
                    }
                }
            }
            // qmllint enable unqualified
            ColumnLayout {
                Layout.fillWidth: true
                visible: sheet.holder !== null && sheet.holder.couponEnabled
                Label {
                    text: Texts.revision >= 0 ? Texts.t("couponCode") : ""
                    font.pixelSize: 16
                }
                RowLayout {
                    Layout.fillWidth: true
                    TextField {
                        objectName: "purchase.coupon.field"
                        Layout.fillWidth: true
                        enabled: sheet.holder !== null && !sheet.holder.couponApplied
                        placeholderText: Texts.revision >= 0 ? Texts.t("enterCouponCodeOptional") : ""
                        text: sheet.holder ? sheet.holder.couponText : ""
                        onTextEdited: sheet.holder.couponText = text
                    }
                    Button {
                        objectName: "purchase.coupon.verify"
                        visible: sheet.holder !== null && !sheet.holder.couponApplied
                        flat: true
                        text: Texts.revision < 0 ? "" : sheet.holder && sheet.holder.checkingCoupon ? "…" : Texts.t("verify")
                        onClicked: sheet.holder.verifyCoupon()
                    }
                    Button {
                        objectName: "purchase.coupon.remove"
                        visible: sheet.holder !== null && sheet.holder.couponApplied
                        flat: true
                        Material.foreground: Theme.error
                        text: Texts.revision >= 0 ? Texts.t("remove") : ""
                        onClicked: sheet.holder.removeCoupon()
                    }
                }
                Label {
                    Layout.fillWidth: true
                    visible: text !== ""
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: sheet.holder && sheet.holder.couponError !== "" ? Theme.error : Theme.primary
                    text: !sheet.holder ? "" : sheet.holder.couponError !== "" ? sheet.holder.couponError : sheet.holder.couponSummary
                }
            }
            Label {
                objectName: "purchase.note"
                Layout.fillWidth: true
                visible: text !== ""
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.pixelSize: 13
                padding: 10
                text: sheet.holder ? sheet.holder.note : ""
                background: Rectangle {
                    radius: 10
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                }
            }
            Label {
                visible: sheet.holder !== null && sheet.holder.metron
                text: Texts.revision >= 0 ? Texts.t("paymentMethod") : ""
                font.pixelSize: 14
            }
            // qmllint disable unqualified
            Flow {
                Layout.fillWidth: true
                spacing: 10
                visible: sheet.holder !== null && sheet.holder.metron
                Repeater {
                    model: sheet.holder ? sheet.holder.payTypes : null
                    delegate: ItemDelegate {
                        id: payType
                        required property string type
                        required property string name
                        required property string glyph
                        required property bool selected
                        objectName: "purchase.payType." + type
                        contentItem: RowLayout {
                            spacing: 6
                            VectorIcon {
                                Layout.preferredWidth: 18
                                Layout.preferredHeight: 18
                                glyph: payType.glyph
                                color: payType.selected ? Theme.primary : Theme.onSurfaceVariant
                                lineWidth: 1.8
                            }
                            Label {
                                text: payType.name
                                textFormat: Text.PlainText
                                font.weight: payType.selected ? Font.DemiBold : Font.Normal
                            }
                        }
                        background: Rectangle {
                            radius: 10
                            color: payType.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1) : "transparent"
                            border.color: payType.selected ? Theme.primary : Theme.outline
                            border.width: payType.selected ? 1.5 : 1
                        }
                        onClicked: sheet.holder.selectPayType(payType.type)
                    }
                }
            }
            // qmllint enable unqualified
            PrimaryButton {
                objectName: "purchase.buy"
                Layout.fillWidth: true
                opacity: sheet.holder && sheet.holder.buyEnabled ? 1 : 0.5
                label: sheet.holder ? sheet.holder.buyLabel : ""
                onPressed: sheet.holder.buy()
            }
        }
    }
}
