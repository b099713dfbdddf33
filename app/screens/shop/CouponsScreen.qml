import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The page of "/coupons": the usable and the expired coupons; an opened usable
// coupon lists the plans and periods it buys with their discounted prices.
Page {
    id: page
    objectName: "page.coupons"
    background: null
    readonly property CouponsState couponsState: coupons

    CouponsState {
        id: coupons
    }

    PageBackground {
        anchors.fill: parent
    }

    component SectionHeading: RowLayout {
        id: heading
        property string title: ""
        property int count: 0
        spacing: 8
        Label {
            horizontalAlignment: Text.AlignLeft
            text: heading.title
            font.pixelSize: 16
            font.bold: true
        }
        Rectangle {
            implicitWidth: Math.max(22, countLabel.implicitWidth + 12)
            implicitHeight: 20
            radius: 10
            color: Theme.primary
            Label {
                id: countLabel
                anchors.centerIn: parent
                text: String(heading.count)
                color: "#FFFFFF"
                font.pixelSize: 12
                font.bold: true
            }
        }
    }

    // Qt 6.4 has no bound component behaviour: the delegates read the card's ids.
    // qmllint disable unqualified
    component CouponCard: GlassCard {
        id: card
        required property var couponId
        required property string kind
        required property string value
        required property string name
        required property string code
        required property string validity
        required property color validityColor
        required property bool emphasised
        required property bool expanded
        required property bool usable
        // Inline components see no ids of the page.
        property CouponsState holder: null
        margin: ({ left: 0, top: 6, right: 0, bottom: 6 })
        opacity: card.usable ? 1 : 0.6

        ColumnLayout {
            width: parent.width
            spacing: 12

            RowLayout {
                objectName: "coupons.card." + card.couponId
                Layout.fillWidth: true
                spacing: 14

                Rectangle {
                    Layout.preferredWidth: 88
                    Layout.preferredHeight: 72
                    radius: 12
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: card.usable ? Theme.primary : "#9E9E9E" }
                        GradientStop {
                            position: 1
                            color: card.usable ? Qt.darker(Theme.primary, 1.25) : "#757575"
                        }
                    }
                    ColumnLayout {
                        anchors.centerIn: parent
                        width: parent.width - 8
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            text: card.kind
                            color: "#FFFFFF"
                            font.pixelSize: 11
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 10
                            text: card.value
                            color: "#FFFFFF"
                            font.pixelSize: 20
                            font.bold: true
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: card.name
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    Label {
                        objectName: "coupons.card." + card.couponId + ".code"
                        horizontalAlignment: Text.AlignLeft
                        textFormat: Text.PlainText
                        text: card.code
                        font.family: "monospace"
                        font.underline: true
                        font.pixelSize: 13
                        color: Theme.primary
                        TapHandler {
                            onTapped: card.holder.copyCode(card.code)
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: card.validity
                        color: card.validityColor
                        font.pixelSize: 12
                        font.weight: card.emphasised ? Font.DemiBold : Font.Normal
                    }
                }

                VectorIcon {
                    visible: card.usable
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    glyph: "expand"
                    rotation: card.expanded ? 180 : 0
                    color: "#9E9E9E"
                }

                TapHandler {
                    enabled: card.usable
                    onTapped: card.holder.toggleCoupon(card.couponId)
                }
            }

            Rectangle {
                visible: card.expanded
                Layout.fillWidth: true
                height: 1
                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.08)
            }

            ColumnLayout {
                visible: card.expanded
                Layout.fillWidth: true
                spacing: 10

                Label {
                    visible: card.holder.chooserPeriods.length > 0
                    horizontalAlignment: Text.AlignLeft
                    text: Texts.revision >= 0 ? Texts.t("applicablePeriod") : ""
                    color: "#9E9E9E"
                    font.pixelSize: 13
                }
                Flow {
                    visible: card.holder.chooserPeriods.length > 0
                    Layout.fillWidth: true
                    spacing: 6
                    Repeater {
                        model: card.expanded ? card.holder.chooserPeriods : []
                        delegate: Rectangle {
                            id: periodChip
                            required property string modelData
                            implicitWidth: periodLabel.implicitWidth + 14
                            implicitHeight: periodLabel.implicitHeight + 6
                            radius: 8
                            color: Qt.rgba(1, 0.6, 0, 0.15)
                            Label {
                                id: periodLabel
                                anchors.centerIn: parent
                                text: periodChip.modelData
                                textFormat: Text.PlainText
                                color: "#FF9800"
                                font.pixelSize: 12
                            }
                        }
                    }
                }
                Label {
                    horizontalAlignment: Text.AlignLeft
                    text: card.holder.chooserLabel
                    color: "#9E9E9E"
                    font.pixelSize: 13
                }
                Repeater {
                    model: card.expanded ? card.holder.chooserPlans : null
                    delegate: ColumnLayout {
                        id: planBlock
                        required property var planId
                        required property string name
                        required property var buttons
                        Layout.fillWidth: true
                        spacing: 6
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
                            textFormat: Text.PlainText
                            text: planBlock.name
                            font.weight: Font.DemiBold
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            Repeater {
                                model: planBlock.buttons
                                delegate: Rectangle {
                                    id: periodButton
                                    required property var modelData
                                    objectName: "coupons.buy." + card.couponId + "." + planBlock.planId + "."
                                                + modelData.key
                                    implicitWidth: buttonColumn.implicitWidth + 20
                                    implicitHeight: buttonColumn.implicitHeight + 12
                                    radius: 10
                                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                                    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.5)
                                    ColumnLayout {
                                        id: buttonColumn
                                        anchors.centerIn: parent
                                        spacing: 2
                                        Label {
                                            Layout.alignment: Qt.AlignHCenter
                                            text: periodButton.modelData.name
                                            textFormat: Text.PlainText
                                            font.pixelSize: 12
                                        }
                                        Label {
                                            Layout.alignment: Qt.AlignHCenter
                                            visible: periodButton.modelData.was !== ""
                                            text: periodButton.modelData.was
                                            font.strikeout: true
                                            color: "#9E9E9E"
                                            font.pixelSize: 11
                                        }
                                        Label {
                                            Layout.alignment: Qt.AlignHCenter
                                            text: periodButton.modelData.price
                                            color: Theme.primary
                                            font.bold: true
                                            font.pixelSize: 14
                                        }
                                        Rectangle {
                                            Layout.alignment: Qt.AlignHCenter
                                            visible: periodButton.modelData.save !== ""
                                            implicitWidth: saveLabel.implicitWidth + 10
                                            implicitHeight: saveLabel.implicitHeight + 4
                                            radius: 6
                                            color: "#F44336"
                                            Label {
                                                id: saveLabel
                                                anchors.centerIn: parent
                                                text: periodButton.modelData.save
                                                color: "#FFFFFF"
                                                font.pixelSize: 10
                                            }
                                        }
                                    }
                                    TapHandler {
                                        onTapped: card.holder.useCoupon(planBlock.planId, periodButton.modelData.key,
                                                                    card.code)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // qmllint enable unqualified

    WindowFrame {
        anchors.fill: parent

        PageHeader {
            id: header
            width: parent.width
            title: Texts.revision >= 0 ? Texts.t("coupons") : ""

            RefreshButton {
                objectName: "coupons.refresh"
                isLoading: coupons.loading
                onPressed: coupons.reload()
            }
        }

        Item {
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            LoadingIndicator {
                anchors.centerIn: parent
                width: 36
                height: 36
                lineWidth: 3
                color: Theme.primary
                visible: coupons.loading
            }

            GlassCard {
                anchors.centerIn: parent
                width: Math.min(parent.width, 420)
                visible: !coupons.loading && !coupons.showsList
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    VectorIcon {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 64
                        Layout.preferredHeight: 64
                        glyph: "shopping"
                        lineWidth: 1.5
                        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.5)
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: Texts.revision >= 0 ? Texts.t("noCouponsAvailable") : ""
                        font.pixelSize: 16
                        font.weight: Font.Medium
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: Texts.revision >= 0 ? Texts.t("stayTunedForMorePromotions") : ""
                        color: "#9E9E9E"
                        font.pixelSize: 13
                    }
                    Button {
                        objectName: "coupons.retry"
                        Layout.alignment: Qt.AlignHCenter
                        visible: coupons.error
                        flat: true
                        Material.foreground: Theme.primary
                        text: Texts.revision >= 0 ? Texts.t("retry") : ""
                        onClicked: coupons.reload()
                    }
                }
            }

            Flickable {
                objectName: "coupons.list"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                visible: coupons.showsList
                clip: true
                contentHeight: sections.implicitHeight + 40
                // Scrollable even when short, so that a pull reloads.
                boundsBehavior: Flickable.DragOverBounds
                onDragEnded: if (contentY < -70) coupons.reload()

                ColumnLayout {
                    id: sections
                    width: parent.width
                    spacing: 4

                    SectionHeading {
                        visible: coupons.usable.count > 0
                        Layout.topMargin: 8
                        title: Texts.revision >= 0 ? Texts.t("availableCoupons") : ""
                        count: coupons.usable.count
                    }
                    Repeater {
                        model: coupons.usable
                        delegate: CouponCard {
                            Layout.fillWidth: true
                            // qmllint disable unqualified
                            holder: coupons
                        }
                    }
                    SectionHeading {
                        visible: coupons.expired.count > 0
                        Layout.topMargin: 12
                        title: Texts.revision >= 0 ? Texts.t("expiredTab") : ""
                        count: coupons.expired.count
                    }
                    Repeater {
                        model: coupons.expired
                        delegate: CouponCard {
                            Layout.fillWidth: true
                            // qmllint disable unqualified
                            holder: coupons
                        }
                    }
                }
            }
        }
    }
}
