import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The shop tab: the title with the coupon entry, then a spinner, the plan
// list (with the periodic and one-time tabs and the traffic-reset card), or
// the empty state with a retry after a failed load.
Item {
    id: screen
    objectName: "shop.screen"
    property MainState mainState: null
    readonly property alias shopState: shop

    ShopState {
        id: shop
        mainTabs: screen.mainState
    }

    RowLayout {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            text: Texts.revision >= 0 ? Texts.t("shop") : ""
            font.pixelSize: 28
            font.bold: true
        }
        ItemDelegate {
            id: couponEntry
            objectName: "shop.coupons"
            visible: shop.couponEntry
            text: Texts.revision >= 0 ? Texts.t("coupons") : ""
            Material.foreground: "#FF9800"
            background: Rectangle {
                radius: 16
                color: Qt.rgba(1, 0.6, 0, 0.12)
            }
            contentItem: RowLayout {
                spacing: 6
                VectorIcon {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    glyph: "coupon"
                    color: "#FF9800"
                    lineWidth: 1.8
                }
                Label {
                    text: couponEntry.text
                    color: "#FF9800"
                }
            }
            onClicked: shop.openCoupons()
            Rectangle {
                objectName: "shop.coupons.dot"
                visible: shop.couponDot
                width: 8
                height: 8
                radius: 4
                color: "#F44336"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 4
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: shop.loading
        visible: shop.loading
    }

    GlassCard {
        anchors.centerIn: parent
        width: Math.min(360, parent.width - 32)
        visible: shop.empty
        ColumnLayout {
            width: parent.width
            spacing: 12
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "🛒"
                font.pixelSize: 48
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: Texts.revision >= 0 ? Texts.t("noPlansAvailable") : ""
            }
            Button {
                objectName: "shop.retry"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                visible: shop.error
                text: Texts.revision >= 0 ? Texts.t("retry") : ""
                onClicked: shop.reload()
            }
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 8
        visible: !shop.loading && !shop.empty
        spacing: 16

        // Qt 6.4 has no bound component behaviour: the delegates read the screen's ids.
        // qmllint disable unqualified
        // The segments are as wide as the label with the most characters
        // (the later one on a tie) in the tabs' font, plus 28.
        Item {
            id: tabs
            Layout.alignment: Qt.AlignHCenter
            visible: shop.tabs.length > 0
            readonly property real segment: metrics.advanceWidth + 28
            implicitWidth: segment * shop.tabs.length
            implicitHeight: 28

            TextMetrics {
                id: metrics
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 13
                font.weight: Font.Medium
                text: shop.widestTab
            }
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.05)
            }
            Rectangle {
                width: tabs.segment
                height: tabs.height
                radius: 14
                color: Theme.primary
                x: shop.category * tabs.segment
                Behavior on x {
                    NumberAnimation {
                        duration: 150
                        easing.type: Easing.InOutQuad
                    }
                }
            }
            Row {
                Repeater {
                    model: shop.tabs
                    delegate: Item {
                        id: tabButton
                        required property int index
                        required property string modelData
                        objectName: "shop.category." + tabButton.index
                        width: tabs.segment
                        height: tabs.height
                        Label {
                            anchors.centerIn: parent
                            text: tabButton.modelData
                            font.family: metrics.font.family
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: shop.category === tabButton.index ? "white" : Theme.onSurfaceVariant
                        }
                        TapHandler {
                            onTapped: shop.selectCategory(tabButton.index)
                        }
                    }
                }
            }
        }

        ListView {
            id: list
            objectName: "shop.list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 16
            model: shop.plans
            header: Item {
                width: list.width
                height: shop.hasResetCard ? resetCard.height + 16 : 0
                ItemDelegate {
                    id: resetCard
                    objectName: "shop.resetCard"
                    visible: shop.hasResetCard
                    x: 16
                    width: parent.width - 32
                    height: 72
                    background: Rectangle {
                        radius: 16
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: "#FF9800" }
                            GradientStop { position: 1; color: "#FF5722" }
                        }
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        Rectangle {
                            Layout.preferredWidth: 44
                            Layout.preferredHeight: 44
                            radius: 12
                            color: Qt.rgba(1, 1, 1, 0.2)
                            VectorIcon {
                                anchors.centerIn: parent
                                width: 24
                                height: 24
                                glyph: "resetTraffic"
                                color: "white"
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Label {
                                text: Texts.revision >= 0 ? Texts.t("resetTraffic") : ""
                                font.bold: true
                                color: "white"
                            }
                            Label {
                                text: Texts.revision >= 0 ? Texts.f("trafficUsedPercentPurchaseReset", [shop.resetPercent]) : ""
                                color: "white"
                                font.pixelSize: 12
                            }
                        }
                        Label {
                            text: shop.resetPrice
                            color: "#FF5722"
                            padding: 6
                            background: Rectangle { radius: 12; color: "white" }
                        }
                    }
                    onClicked: shop.showResetTrafficDetail()
                }
            }
            footer: Item { width: list.width; height: 80 }
            delegate: ItemDelegate {
                id: row
                required property var planId
                required property string name
                required property string subtitle
                required property string price
                objectName: "shop.plan." + planId
                x: 16
                width: list.width - 32
                height: 76
                background: Rectangle {
                    radius: 16
                    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.8)
                    border.color: Theme.outline
                    border.width: 0.5
                }
                contentItem: RowLayout {
                    ColumnLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
                            text: row.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.bold: true
                        }
                        Label {
                            text: row.subtitle
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            opacity: 0.7
                        }
                    }
                    Label {
                        text: row.price
                        color: Theme.primary
                        padding: 8
                        background: Rectangle {
                            radius: 14
                            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                        }
                    }
                }
                onClicked: shop.openPlan(row.planId)
            }
        }
        // qmllint enable unqualified
    }
}
