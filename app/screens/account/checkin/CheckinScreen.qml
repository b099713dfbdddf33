import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The daily check-in: the result and hint banners over the normal and the
// lucky check-in cards, or the prize wheel that plays out a lucky result.
// The header's back leaves the wheel first.
Page {
    id: page
    objectName: "page.checkin"
    background: null
    readonly property alias checkinState: checkin

    readonly property var themeColors: Theme.colors

    CheckinState {
        id: checkin
    }

    component Banner: Rectangle {
        id: banner
        property color tint: "#F59E0B"
        property string glyph: "info"
        property string message: ""
        width: parent ? parent.width - 32 : 0
        x: 16
        height: bannerText.implicitHeight + 24
        radius: 12
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
        border.color: tint

        VectorIcon {
            id: bannerIcon
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            glyph: banner.glyph
            color: banner.tint
        }

        Label {
            id: bannerText
            anchors.left: bannerIcon.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: banner.message
            color: banner.tint
            font.pixelSize: 14
        }
    }

    PageBackground {
        anchors.fill: parent

        WindowFrame {
            anchors.fill: parent

            PageHeader {
                id: header
                width: parent.width
                title: Texts.revision >= 0 ? Texts.t("dailyCheckIn") : ""
                hasBackAction: true
                onBack: checkin.back()
            }

            LuckyWheel {
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                visible: checkin.showWheel && checkin.wheel !== null
                wheel: checkin.wheel
                windowWidth: page.width
            }

            Flickable {
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                visible: !checkin.showWheel
                contentHeight: cards.implicitHeight + 24
                clip: true

                Column {
                    id: cards
                    width: parent.width
                    topPadding: 8
                    spacing: 8

                    Banner {
                        objectName: "checkin.banner"
                        visible: checkin.hasResult
                        tint: checkin.resultSuccess ? page.themeColors.primary : "#EF4444"
                        glyph: checkin.resultSuccess ? "check" : "error"
                        message: checkin.resultMessage
                    }

                    Banner {
                        objectName: "checkin.doneBanner"
                        visible: checkin.doneBanner
                        tint: "#F97316"
                        glyph: "check"
                        message: Texts.revision >= 0 ? Texts.t("alreadyCheckedInToday") : ""
                    }

                    Banner {
                        objectName: "checkin.luckyTip"
                        visible: checkin.luckyTip
                        tint: "#F59E0B"
                        glyph: "info"
                        message: Texts.revision >= 0 ? Texts.t("checkInOncePerDay") : ""
                    }

                    CheckinActionCard {
                        width: parent.width
                        checkedInToday: checkin.checkedInToday
                        normalBusy: checkin.normalBusy
                        luckyBusy: checkin.luckyBusy
                        metronPanel: checkin.metronPanel
                        onCheckin: checkin.normalCheckin()
                    }

                    LuckyCheckinCard {
                        width: parent.width
                        visible: checkin.luckyCard
                        checkedInToday: checkin.checkedInToday
                        normalBusy: checkin.normalBusy
                        luckyBusy: checkin.luckyBusy
                        remaining: checkin.remaining
                        stakeText: checkin.stakeText
                        stakeUnit: checkin.stakeUnit
                        highlightX: checkin.highlightX
                        onStakeEdited: text => checkin.stakeText = text
                        onUnitPicked: unit => checkin.onUnitChanged(unit)
                        onCheckin: checkin.luckyCheckin()
                    }
                }
            }
        }
    }
}
