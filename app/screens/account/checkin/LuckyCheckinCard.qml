import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The lucky check-in: a risk note, the remaining traffic, the stake with its
// GB | MB switch and the button; all of it works only before today's check-in
// while none runs.
GlassCard {
    id: card
    property bool isDark: Theme.dark
    property bool checkedInToday: false
    property bool normalBusy: false
    property bool luckyBusy: false
    property string remaining: ""
    property string stakeText: ""
    property string stakeUnit: "GB"
    property real highlightX: 0
    signal stakeEdited(string text)
    signal unitPicked(string unit)
    signal checkin()

    readonly property var themeColors: Theme.colors
    readonly property color purple: themeColors.decorPurple
    readonly property bool usable: !checkedInToday && !normalBusy && !luckyBusy
    readonly property color textColor: isDark ? "#FFFFFF" : "#1F2937"
    readonly property color subtleColor: isDark ? "#9CA3AF" : "#6B7280"

    // One option of the unit switch; the highlight slides under it.
    component UnitOption: Item {
        id: option
        property string unit: ""
        property bool selected: false
        property color idleColor: "#6B7280"
        signal picked(string unit)
        objectName: "checkin.unit" + unit
        width: 48
        height: 36

        Label {
            anchors.centerIn: parent
            text: option.unit
            color: option.selected ? "#FFFFFF" : option.idleColor
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }

        TapHandler {
            onTapped: option.picked(option.unit)
        }
    }

    Column {
        width: parent.width
        spacing: 14

        Row {
            width: parent.width
            spacing: 12

            Rectangle {
                width: 44
                height: 44
                radius: 12
                color: Qt.rgba(card.purple.r, card.purple.g, card.purple.b, 0.15)

                Label {
                    anchors.centerIn: parent
                    text: "🎰"
                    font.pixelSize: 22
                }
            }

            Column {
                width: parent.width - 56
                spacing: 4

                Label {
                    width: parent.width
                    text: Texts.revision >= 0 ? Texts.t("luckyCheckIn") : ""
                    color: card.textColor
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }

                Label {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: Texts.revision >= 0 ? Texts.t("luckyCheckInRange") : ""
                    color: card.subtleColor
                    font.pixelSize: 13
                }
            }
        }

        Row {
            width: parent.width
            spacing: 8

            VectorIcon {
                width: 18
                height: 18
                glyph: "warning"
                color: "#F59E0B"
            }

            Label {
                width: parent.width - 26
                wrapMode: Text.Wrap
                text: Texts.revision >= 0 ? Texts.t("luckyCheckInWarning") : ""
                color: "#F59E0B"
                font.pixelSize: 12
            }
        }

        Label {
            width: parent.width
            text: Texts.revision >= 0 ? Texts.f("currentRemainingTraffic", [card.remaining]) : ""
            color: card.subtleColor
            font.pixelSize: 13
        }

        Row {
            width: parent.width
            spacing: 12

            TextField {
                id: stake
                objectName: "checkin.stake"
                width: parent.width - unitSwitch.width - 12
                enabled: card.usable
                text: card.stakeText
                placeholderText: Texts.revision >= 0 ? Texts.t("enterTrafficValue") : ""
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onTextEdited: card.stakeEdited(text)
            }

            Rectangle {
                id: unitSwitch
                width: 96
                height: 36
                anchors.verticalCenter: stake.verticalCenter
                radius: 10
                color: card.isDark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.05)
                opacity: card.usable ? 1 : 0.5

                Rectangle {
                    x: card.highlightX
                    width: 48
                    height: parent.height
                    radius: 10
                    color: card.purple
                }

                Row {
                    UnitOption {
                        unit: "GB"
                        enabled: card.usable
                        selected: card.stakeUnit === unit
                        idleColor: card.subtleColor
                        onPicked: unit => card.unitPicked(unit)
                    }

                    UnitOption {
                        unit: "MB"
                        enabled: card.usable
                        selected: card.stakeUnit === unit
                        idleColor: card.subtleColor
                        onPicked: unit => card.unitPicked(unit)
                    }
                }
            }
        }

        Rectangle {
            objectName: "checkin.lucky"
            width: parent.width
            height: 48
            radius: 12
            enabled: card.usable
            color: enabled || card.luckyBusy ? card.purple : "#9E9E9E"

            LoadingIndicator {
                anchors.centerIn: parent
                width: 22
                height: 22
                lineWidth: 2.5
                visible: card.luckyBusy
            }

            Label {
                anchors.centerIn: parent
                visible: !card.luckyBusy
                text: Texts.revision >= 0 ? Texts.t(card.checkedInToday ? "checkedInToday" : "startLuckyCheckIn") : ""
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
