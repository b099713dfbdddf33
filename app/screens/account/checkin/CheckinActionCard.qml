import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The normal check-in: a title row and one button, enabled only before today's
// check-in while none runs.
GlassCard {
    id: card
    property bool isDark: Theme.dark
    property bool checkedInToday: false
    property bool normalBusy: false
    property bool luckyBusy: false
    property bool metronPanel: false
    signal checkin()

    readonly property var themeColors: Theme.colors
    readonly property color accent: themeColors.primary
    readonly property bool usable: !checkedInToday && !normalBusy && !luckyBusy
    readonly property color textColor: isDark ? "#FFFFFF" : "#1F2937"

    Column {
        width: parent.width
        spacing: 16

        Row {
            width: parent.width
            spacing: 12

            Rectangle {
                width: 44
                height: 44
                radius: 12
                color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.15)

                VectorIcon {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    glyph: "checkin"
                    color: card.accent
                }
            }

            Column {
                width: parent.width - 56
                spacing: 4

                Label {
                    width: parent.width
                    text: Texts.revision >= 0 ? Texts.t("checkIn") : ""
                    color: card.textColor
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }

                Label {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: Texts.revision >= 0
                          ? Texts.t(card.metronPanel ? "dailyCheckInRandomTraffic" : "checkInRewardRange") : ""
                    color: card.isDark ? "#9CA3AF" : "#6B7280"
                    font.pixelSize: 13
                }
            }
        }

        Rectangle {
            objectName: "checkin.normal"
            width: parent.width
            height: 48
            radius: 12
            enabled: card.usable
            color: enabled || card.normalBusy ? card.accent : "#9E9E9E"

            LoadingIndicator {
                anchors.centerIn: parent
                width: 22
                height: 22
                lineWidth: 2.5
                visible: card.normalBusy
            }

            Label {
                anchors.centerIn: parent
                visible: !card.normalBusy
                text: Texts.revision >= 0 ? Texts.t(card.checkedInToday ? "checkedInToday" : "checkInNow") : ""
                color: "#FFFFFF"
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }

            TapHandler {
                onTapped: card.checkin()
            }
        }
    }
}
