import QtQuick
import QtQuick.Shapes
import Tesmer.App

// The full-page background of a routed page: the theme's diagonal gradient, the
// glow orbs of the current brightness scaled by `glowIntensity`, and the child
// on top, all clipped to the page.
Item {
    id: background
    // Clamped to 0 .. 1 where it is used; 0 or less leaves the gradient alone.
    property real glowIntensity: 1
    default property alias content: holder.data
    clip: true

    readonly property real intensity: Math.max(0, Math.min(1, glowIntensity))
    // Untyped copies: the maps' keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property var themeGradients: Theme.gradients
    readonly property var gradientColors: Theme.dark ? themeGradients.darkBackground : themeGradients.lightBackground

    // Each orb in paint order: its square in this item's coordinates and the
    // colours at its centre (A) and half-way out (B), opacity applied.
    readonly property var orbs: intensity <= 0 ? [] : Theme.dark ? darkOrbs : lightOrbs
    readonly property var darkOrbs: [
        orb(500, -150, -150, themeColors.decorPurple, 0.4, themeColors.decorPurpleLight, 0.15),
        orb(450, width - 450 + 180, 0.25 * height, themeColors.decorCyan, 0.35, themeColors.decorBlue, 0.15),
        orb(400, 0.15 * width, height - 400 + 150, themeColors.decorPink, 0.3, themeColors.decorPinkLight, 0.12),
        orb(300, 0.3 * width, 0.5 * height, themeColors.primary, 0.15, themeColors.primary, 0.05)
    ]
    readonly property var lightOrbs: [
        orb(400, width - 400 + 120, -120, themeColors.primary, 0.2, themeColors.primary, 0.08),
        orb(450, -150, height - 450 + 150, themeColors.decorBlue, 0.15, themeColors.decorBlueLight, 0.08),
        orb(250, width - 250 + 80, height - 250 - 0.2 * height, themeColors.decorPurpleLight, 0.1,
            themeColors.decorPurpleLight, 0.05)
    ]

    function faded(c: color, opacity: real): color {
        return Qt.rgba(c.r, c.g, c.b, c.a * opacity * background.intensity)
    }
    function orb(side: real, x: real, y: real, a: color, aOpacity: real, b: color, bOpacity: real): var {
        return { side: side, x: x, y: y, colorA: faded(a, aOpacity), colorB: faded(b, bOpacity) }
    }

    // The gradient's colours spread evenly from the top left to the bottom right
    // corner. Lists of up to eight colours are drawn exactly; a longer one keeps
    // eight of its colours, the first and the last among them.
    readonly property int stopCount: Math.min(8, gradientColors.length)
    function stopIndex(i: int): int {
        const n = gradientColors.length
        return n <= 8 ? Math.min(i, n - 1) : Math.round(i * (n - 1) / 7)
    }
    function stopPosition(i: int): real {
        return stopCount > 1 ? Math.min(i, stopCount - 1) / (stopCount - 1) : 0
    }
    function stopColor(i: int): color {
        return gradientColors.length > 0 ? gradientColors[stopIndex(i)] : Theme.scaffoldBackground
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
                GradientStop { position: background.stopPosition(0); color: background.stopColor(0) }
                GradientStop { position: background.stopPosition(1); color: background.stopColor(1) }
                GradientStop { position: background.stopPosition(2); color: background.stopColor(2) }
                GradientStop { position: background.stopPosition(3); color: background.stopColor(3) }
                GradientStop { position: background.stopPosition(4); color: background.stopColor(4) }
                GradientStop { position: background.stopPosition(5); color: background.stopColor(5) }
                GradientStop { position: background.stopPosition(6); color: background.stopColor(6) }
                GradientStop { position: background.stopPosition(7); color: background.stopColor(7) }
            }
            PathLine { x: background.width; y: 0 }
            PathLine { x: background.width; y: background.height }
            PathLine { x: 0; y: background.height }
            PathLine { x: 0; y: 0 }
        }
    }

    GlowOrbs {
        anchors.fill: parent
        orbs: background.orbs
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
