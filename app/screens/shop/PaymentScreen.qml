import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The page of "/payment": the order, the methods and the pay button.
Page {
    id: page
    objectName: "page.payment"
    background: null
    property var order: ({})

    PaymentState {
        id: payment
        order: page.order
    }

    PageBackground {
        anchors.fill: parent
    }

    WindowFrame {
        anchors.fill: parent

        PageHeader {
            id: header
            width: parent.width
            title: Texts.revision >= 0 ? Texts.t("payment") : ""
            hasBackAction: true
            onBack: payment.back()
        }

        ColumnLayout {
            anchors.centerIn: parent
            visible: payment.loading
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: payment.loading
            }
            Label {
                text: Texts.revision >= 0 ? Texts.t("loading") : ""
            }
        }

        Flickable {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            visible: !payment.loading
            contentHeight: content.implicitHeight + 32
            clip: true

            ColumnLayout {
                id: content
                x: 16
                y: 8
                width: parent.width - 32
                spacing: 12

                GlassCard {
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        spacing: 8
                        Label {
                            text: Texts.revision >= 0 ? Texts.t("orderInfo") : ""
                            font.bold: true
                        }
                        RowLayout {
                            Label { Layout.fillWidth: true; text: Texts.revision >= 0 ? Texts.t("orderNo") : "" }
                            Label { text: payment.tradeNo; textFormat: Text.PlainText }
                        }
                        RowLayout {
                            visible: payment.undiscounted !== ""
                            Label { Layout.fillWidth: true; text: Texts.revision >= 0 ? Texts.t("planPrice") : "" }
                            Label { text: payment.undiscounted }
                        }
                        RowLayout {
                            visible: payment.balanceDeduction !== ""
                            Label { Layout.fillWidth: true; text: Texts.revision >= 0 ? Texts.t("balanceDeduction") : "" }
                            Label { text: payment.balanceDeduction; color: Theme.primary }
                        }
                        RowLayout {
                            visible: payment.surplusDeduction !== ""
                            Label { Layout.fillWidth: true; text: Texts.revision >= 0 ? Texts.t("instantDiscount") : "" }
                            Label { text: payment.surplusDeduction; color: Theme.primary }
                        }
                        Rectangle {
                            objectName: "payment.divider"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 1
                            visible: payment.undiscounted !== ""
                            color: Theme.divider
                        }
                        RowLayout {
                            Label { Layout.fillWidth: true; text: Texts.revision >= 0 ? Texts.t("amountDue") : "" }
                            Label {
                                objectName: "payment.amount"
                                text: payment.amount
                                font.pixelSize: 20
                                font.bold: true
                                color: Theme.primary
                            }
                        }
                        Rectangle {
                            objectName: "payment.refund"
                            Layout.fillWidth: true
                            Layout.preferredHeight: refundRow.implicitHeight + 20
                            visible: payment.refund !== ""
                            radius: 8
                            color: Qt.rgba(0.3, 0.69, 0.31, 0.12)
                            border.color: Qt.rgba(0.3, 0.69, 0.31, 0.4)
                            RowLayout {
                                id: refundRow
                                anchors.fill: parent
                                anchors.margins: 10
                                spacing: 8
                                VectorIcon {
                                    Layout.preferredWidth: 18
                                    Layout.preferredHeight: 18
                                    Layout.alignment: Qt.AlignTop
                                    glyph: "info"
                                    color: "#4CAF50"
                                    lineWidth: 1.8
                                }
                                Label {
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    horizontalAlignment: Text.AlignLeft
                                    color: "#4CAF50"
                                    font.pixelSize: 13
                                    text: Texts.revision >= 0 ? Texts.f("surplusRefundedToBalance", [payment.refund]) : ""
                                }
                            }
                        }
                    }
                }

                Label {
                    text: Texts.revision < 0 ? "" : payment.zero ? Texts.t("paymentMethod") : Texts.t("selectPaymentMethod")
                    font.bold: true
                }

                GlassCard {
                    Layout.fillWidth: true
                    visible: payment.zero
                    RowLayout {
                        width: parent.width
                        Label { text: "👛" }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Label {
                                text: Texts.revision >= 0 ? Texts.t("balancePayment") + " (" + Texts.t("currentBalance") + " " + payment.balanceText + ")" : ""
                            }
                            Label {
                                text: Texts.revision >= 0 ? Texts.t("orderDeductedFromBalance") : ""
                                font.pixelSize: 12
                                opacity: 0.7
                            }
                        }
                        Label { text: "✓"; color: Theme.primary }
                    }
                }

                // Qt 6.4 has no bound component behaviour: the delegate reads the page's id.
                // qmllint disable unqualified
                Repeater {
                    model: payment.zero ? null : payment.methods
                    delegate: ItemDelegate {
                        id: method
                        required property var methodId
                        required property string name
                        required property bool selected
                        objectName: "payment.method." + methodId
                        Layout.fillWidth: true
                        height: 56
                        background: Rectangle {
                            radius: 12
                            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.8)
                            border.color: method.selected ? Theme.primary : Theme.outline
                        }
                        contentItem: RowLayout {
                            Rectangle {
                                width: 18
                                height: 18
                                radius: 9
                                border.color: Theme.primary
                                border.width: 2
                                color: method.selected ? Theme.primary : "transparent"
                            }
                            Label {
                                Layout.fillWidth: true
                                text: method.name
                                textFormat: Text.PlainText
                            }
                        }
                        onClicked: payment.selectMethod(method.methodId)
                    }
                }

                // qmllint enable unqualified
                PrimaryButton {
                    objectName: "payment.pay"
                    Layout.fillWidth: true
                    opacity: payment.payActive ? 1 : 0.5
                    isLoading: payment.paying
                    label: payment.payLabel
                    onPressed: {
                        if (payment.payEnabled)
                            payment.pay()
                    }
                }
            }
        }
    }
}
