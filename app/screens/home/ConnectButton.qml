import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects
import Tesmer.App

// The home tab's large round button: idle, busy (a turning arc) or connected
// (breathing glow and an expanding ring). Only the current state's animations
// run; idle costs no frames. A tap while busy is ignored entirely.
Item {
    id: button
    property bool isConnected: false
    property bool isBusy: false
    property string icon: "power"
    property color color: "#4ADE80"
    property real size: 90
    readonly property alias geometry: model
    // "idle", "busy" or "connected"
    readonly property string visualState: model.state
    readonly property real pressScale: face.scaleValue
    readonly property bool animating: breathing.running || spinner.running || ripple.running || press.running
    signal tapped()

    implicitWidth: model.boxSize
    implicitHeight: model.boxSize

    ConnectButtonModel {
        id: model
        connected: button.isConnected
        busy: button.isBusy
        size: button.size
        icon: button.icon
    }

    readonly property bool dark: Theme.dark
    readonly property bool active: model.state !== "idle"
    readonly property color idleRing: dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0x9E / 255, 0x9E / 255, 0x9E / 255, 0.25)
    readonly property color idleIcon: dark ? Qt.rgba(1, 1, 1, 0.35) : "#9E9E9E"
    readonly property color activeFace: dark ? Qt.hsla(color.hslHue, color.hslSaturation, 0.08, 1) : Theme.surface
    readonly property color idleFace: dark ? Qt.hsla(color.hslHue, color.hslSaturation, 0.18, 1)
                                           : Theme.surfaceContainerHighest
    function faded(c, alpha) {
        return Qt.rgba(c.r, c.g, c.b, c.a * alpha)
    }

    // Breathing (glow and connected ring), 3 s each way.
    property real b: 0
    SequentialAnimation {
        id: breathing
        running: model.state === "connected"
        loops: Animation.Infinite
        NumberAnimation {
            target: button; property: "b"; from: 0; to: 1; duration: 3000
            easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
        NumberAnimation {
            target: button; property: "b"; from: 1; to: 0; duration: 3000
            easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
        onRunningChanged: if (!running) button.b = 0
    }

    // Ripple: always outwards, 2.4 s.
    property real r: 0
    NumberAnimation {
        id: ripple
        target: button; property: "r"; from: 0; to: 1; duration: 2400
        easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        loops: Animation.Infinite
        running: model.state === "connected"
        onRunningChanged: if (!running) button.r = 0
    }

    Item {
        id: face
        anchors.fill: parent
        property real scaleValue: 1
        scale: scaleValue

        SequentialAnimation {
            id: press
            NumberAnimation {
                target: face; property: "scaleValue"; to: 0.93; duration: 120
                easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
            }
            NumberAnimation {
                target: face; property: "scaleValue"; to: 1; duration: 120
                easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 1, 1, 1, 1]
            }
        }

        // 1. Glow
        Shape {
            id: glow
            objectName: "connectButton.glow"
            visible: model.state === "connected"
            readonly property real d: model.ringSize + 36 + 20 * button.b
            readonly property real e: 0.15 + 0.12 * button.b
            width: d
            height: d
            anchors.centerIn: parent
            ShapePath {
                strokeColor: "transparent"
                fillGradient: RadialGradient {
                    centerX: glow.d / 2; centerY: glow.d / 2; centerRadius: glow.d / 2
                    focalX: glow.d / 2; focalY: glow.d / 2
                    GradientStop { position: 0.35; color: button.faded(button.color, glow.e) }
                    GradientStop { position: 0.7; color: button.faded(button.color, 0.4 * glow.e) }
                    GradientStop { position: 1.0; color: button.faded(button.color, 0) }
                }
                PathAngleArc {
                    centerX: glow.d / 2; centerY: glow.d / 2; radiusX: glow.d / 2; radiusY: glow.d / 2
                    startAngle: 0; sweepAngle: 360
                }
            }
        }

        // 2. Ripple
        Rectangle {
            objectName: "connectButton.ripple"
            visible: model.state === "connected"
            anchors.centerIn: parent
            width: model.ringSize * (1 + 0.45 * button.r)
            height: width
            radius: width / 2
            color: "transparent"
            border.width: 1.5
            border.color: button.faded(button.color, 0.5 * (1 - button.r))
        }

        // 3. Spinner: the rotation alone moves it.
        Shape {
            id: spinnerShape
            objectName: "connectButton.spinner"
            visible: model.state === "busy"
            anchors.centerIn: parent
            width: model.ringSize
            height: model.ringSize
            readonly property real radius: width / 2 - 0.75
            RotationAnimation on rotation {
                id: spinner
                from: 0; to: 360; duration: 1800
                loops: Animation.Infinite
                running: model.state === "busy"
                onRunningChanged: if (!running) spinnerShape.rotation = 0
            }
            ShapePath {
                strokeColor: button.faded(button.color, 0.12)
                strokeWidth: 1.5
                fillColor: "transparent"
                PathAngleArc {
                    centerX: spinnerShape.width / 2; centerY: spinnerShape.height / 2
                    radiusX: spinnerShape.radius; radiusY: spinnerShape.radius
                    startAngle: 0; sweepAngle: 360
                }
            }
            ShapePath {
                strokeColor: button.color
                strokeWidth: 1.5
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: spinnerShape.width / 2; centerY: spinnerShape.height / 2
                    radiusX: spinnerShape.radius; radiusY: spinnerShape.radius
                    startAngle: -90; sweepAngle: 216
                }
            }
        }

        // 4. Ring
        Effects.RectangularGlow {
            visible: model.state === "connected"
            anchors.centerIn: parent
            width: model.ringSize + 2 * (2 + 4 * button.b)
            height: width
            glowRadius: (16 + 10 * button.b) / 2
            spread: 0.2
            cornerRadius: width / 2 + glowRadius
            color: button.faded(button.color, 0.3 + 0.3 * button.b)
        }
        Rectangle {
            objectName: "connectButton.ring"
            visible: model.state !== "busy"
            anchors.centerIn: parent
            width: model.ringSize
            height: width
            radius: width / 2
            color: "transparent"
            border.width: 1.5
            border.color: model.state === "connected" ? button.faded(button.color, 0.8 + 0.2 * button.b)
                                                      : button.idleRing
        }

        // 5. Face with its shadow and the power icon.
        Effects.RectangularGlow {
            anchors.centerIn: parent
            width: model.faceSize + 2
            height: width
            glowRadius: 10
            spread: 0.1
            cornerRadius: width / 2 + glowRadius
            color: Qt.rgba(0, 0, 0, button.dark ? 0.5 : 0.1)
        }
        Rectangle {
            id: faceCircle
            objectName: "connectButton.face"
            anchors.centerIn: parent
            width: model.faceSize
            height: width
            radius: width / 2
            color: button.active ? button.activeFace : button.idleFace
            Behavior on color {
                ColorAnimation {
                    duration: 400
                    easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
                }
            }
        }

        // The icon cross-fades whenever its key changes; each copy keeps the
        // state it was shown for, so a theme change recolours both at once.
        Item {
            id: icons
            anchors.centerIn: parent
            width: model.iconSize
            height: width
            property bool frontIsA: true
            property bool activeA: false
            property bool activeB: false
            property string shownKey: ""
            Component.onCompleted: {
                activeA = button.active
                activeB = button.active
                shownKey = model.iconKey
            }
            Connections {
                target: model
                function onChanged() {
                    if (model.iconKey === icons.shownKey)
                        return
                    icons.shownKey = model.iconKey
                    if (icons.frontIsA)
                        icons.activeB = button.active
                    else
                        icons.activeA = button.active
                    icons.frontIsA = !icons.frontIsA
                }
            }
            VectorIcon {
                anchors.fill: parent
                glyph: "power"
                lineWidth: 2.2
                color: icons.activeA ? button.color : button.idleIcon
                opacity: icons.frontIsA ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 300 } }
            }
            VectorIcon {
                anchors.fill: parent
                glyph: "power"
                lineWidth: 2.2
                color: icons.activeB ? button.color : button.idleIcon
                opacity: icons.frontIsA ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 300 } }
            }
        }
    }

    MouseArea {
        anchors.centerIn: parent
        width: model.ringSize
        height: width
        cursorShape: button.isBusy ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: {
            if (!model.acceptsTap())
                return
            press.restart()
            button.tapped()
        }
    }
}
