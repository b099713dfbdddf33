import QtQuick
import QtQuick.Shapes
import Tesmer.App

// The shared full-page background: a diagonal gradient of the theme, soft
// decorative shapes scaled by `decorationStrength`, and the child on top.
Item {
    id: background
    property bool decorations: true
    // 0 .. 1
    property real decorationStrength: 1
    default property alias content: holder.data
    // Untyped copies: the maps' keys are the theme's field names.
    readonly property var gradients: Theme.gradients
    readonly property var themeColors: Theme.colors
    readonly property var stops: Theme.dark ? gradients.darkBackground : gradients.lightBackground

    function stop(position: real): color {
        const list = background.stops
        if (!list || list.length === 0)
            return Theme.scaffoldBackground
        return list[Math.min(list.length - 1, Math.round(position * (list.length - 1)))]
    }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: background.width
                y2: background.height
                GradientStop { position: 0; color: background.stop(0) }
                GradientStop { position: 0.5; color: background.stop(0.5) }
                GradientStop { position: 1; color: background.stop(1) }
            }
            PathLine { x: background.width; y: 0 }
            PathLine { x: background.width; y: background.height }
            PathLine { x: 0; y: background.height }
            PathLine { x: 0; y: 0 }
        }
    }

    Item {
        anchors.fill: parent
        visible: background.decorations && background.decorationStrength > 0
        opacity: Math.max(0, Math.min(1, background.decorationStrength))
        clip: true
        Rectangle {
            width: 420
            height: 420
            radius: 210
            x: -140
            y: -160
            color: background.themeColors.decorPurple
            opacity: Theme.dark ? 0.16 : 0.10
        }
        Rectangle {
            width: 360
            height: 360
            radius: 180
            x: background.width - 220
            y: background.height - 240
            color: background.themeColors.decorCyan
            opacity: Theme.dark ? 0.14 : 0.10
        }
        Rectangle {
            width: 220
            height: 220
            radius: 110
            x: background.width * 0.6
            y: -80
            color: background.themeColors.decorPink
            opacity: Theme.dark ? 0.10 : 0.07
        }
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
