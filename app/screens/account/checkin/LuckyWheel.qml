import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The prize wheel of a lucky check-in over its state: a title pill, the phase
// text, the wheel (glow, ring, rim lights, the turning segments, the fixed hub)
// and below it the hint while it spins, then the result.
Item {
    id: view
    property LuckyWheelState wheel: null
    property bool isDark: Theme.dark
    property real windowWidth: width

    readonly property var themeColors: Theme.colors
    readonly property bool ready: wheel !== null
    readonly property real size: ready ? wheel.diameter : 260
    readonly property var phaseKeys: ["wheelStarting", "wheelSpinningFast", "aboutToReveal", "congratulations"]

    Binding {
        target: view.wheel
        property: "windowWidth"
        value: view.windowWidth
        when: view.ready
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: view.isDark ? view.themeColors.darkSurface : "#F8F9FF" }
            GradientStop { position: 1; color: view.isDark ? view.themeColors.darkSurfaceVariant : "#EEF2FF" }
        }
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(0, (view.height - implicitHeight) / 2)

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: pillText.implicitWidth + 40
            height: 40
            radius: 20
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "#6366F1" }
                GradientStop { position: 1; color: "#8B5CF6" }
            }

            Label {
                id: pillText
                anchors.centerIn: parent
                text: "🎰 " + (Texts.revision >= 0 ? Texts.t("luckyCheckIn") : "")
                color: "#FFFFFF"
                font.pixelSize: 16
                font.bold: true
                font.letterSpacing: 2
            }
        }

        Item { width: 1; height: 12 }

        Label {
            objectName: "checkin.wheel.status"
            anchors.horizontalCenter: parent.horizontalCenter
            text: Texts.revision >= 0 && view.ready ? Texts.t(view.phaseKeys[view.wheel.statusPhase]) : ""
            color: view.isDark ? "#E5E7EB" : "#4B5563"
            font.pixelSize: 15
        }

        Item { width: 1; height: 24 }

        Item {
            id: stage
            anchors.horizontalCenter: parent.horizontalCenter
            width: view.size + 48
            height: view.size + 48

            Rectangle {
                anchors.centerIn: parent
                width: view.size + 20 + 40
                height: width
                radius: width / 2
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(0.55, 0.36, 0.96, 0.0) }
                    GradientStop { position: 0.5; color: Qt.rgba(0.55, 0.36, 0.96, 0.25) }
                    GradientStop { position: 1; color: Qt.rgba(0.55, 0.36, 0.96, 0.0) }
                }
            }

            Rectangle {
                anchors.centerIn: parent
                width: view.size + 48
                height: width
                radius: width / 2
                rotation: -45
                gradient: Gradient {
                    GradientStop { position: 0; color: "#6366F1" }
                    GradientStop { position: 0.5; color: "#8B5CF6" }
                    GradientStop { position: 1; color: "#A855F7" }
                }
            }

            Rectangle {
                anchors.centerIn: parent
                width: view.size + 40
                height: width
                radius: width / 2
                color: view.isDark ? view.themeColors.darkSurface : "#2D2D3D"
            }

            WheelRimLightsPainter {
                anchors.centerIn: parent
                width: view.size + 28
                height: width
                phase: view.ready ? view.wheel.rimPhase : 0
            }

            LuckyWheelPainter {
                objectName: "checkin.wheel.segments"
                anchors.centerIn: parent
                width: view.size
                height: width
                segments: view.ready ? view.wheel.segments : []
                dark: view.isDark
                decorPurple: view.themeColors.decorPurple
                rotation: view.ready ? view.wheel.rotationDegrees : 0
            }

            WheelHubPainter {
                anchors.centerIn: parent
                width: 80
                height: 80
                decorPurple: view.themeColors.decorPurple
            }
        }

        Item { width: 1; height: 28 }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            visible: view.ready && !view.wheel.finished

            VectorIcon {
                width: 20
                height: 20
                glyph: "modeSmart"
                color: view.themeColors.decorPurple
            }

            Label {
                text: Texts.revision >= 0 ? Texts.t("goodLuck") : ""
                color: view.isDark ? "#E5E7EB" : "#4B5563"
                font.pixelSize: 14
            }
        }

        Rectangle {
            id: resultChip
            objectName: "checkin.wheel.result"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: view.ready && view.wheel.finished && view.wheel.hasTraffic
            readonly property color tint: view.ready ? view.wheel.resultColor : "#4CAF50"
            width: resultRow.implicitWidth + 32
            height: 48
            radius: 24
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
            border.color: tint

            Row {
                id: resultRow
                anchors.centerIn: parent
                spacing: 8

                VectorIcon {
                    width: 22
                    height: 22
                    glyph: view.ready && view.wheel.gain ? "trendUp" : "trendDown"
                    color: resultChip.tint
                }

                Label {
                    text: view.ready ? view.wheel.resultText : ""
                    color: resultChip.tint
                    font.pixelSize: 20
                    font.bold: true
                }
            }
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: view.ready && view.wheel.finished && !view.wheel.hasTraffic && view.wheel.wonMessage.length > 0
            width: Math.min(view.width - 48, messageText.implicitWidth + 32)
            height: messageText.implicitHeight + 24
            radius: 12
            color: view.isDark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.05)

            Label {
                id: messageText
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: view.ready ? view.wheel.wonMessage : ""
                color: view.isDark ? "#E5E7EB" : "#374151"
            }
        }
    }
}
