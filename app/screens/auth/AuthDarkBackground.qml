import QtQuick
import QtQuick.Shapes
import Tesmer.App

// The sign-in pages' dark background: a diagonal gradient of the theme's dark
// surfaces under three orbs.
Item {
    id: background
    property size screenSize: Qt.size(width, height)
    clip: true

    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property var gradientColors: [themeColors.darkBackground, themeColors.darkSurface,
                                           themeColors.darkSurfaceVariant]
    readonly property real w: screenSize.width
    readonly property real h: screenSize.height
    // As GlowOrbs takes them: {side, x, y, colorA, colorB}.
    readonly property var orbs: [
        orb(400, -100, -100, themeColors.decorPurple, 0.3, themeColors.decorPurple, 0.1),
        orb(350, w - 350 + 150, 0.3 * h, themeColors.decorCyan, 0.25, themeColors.decorBlue, 0.1),
        orb(300, 0.2 * w, h - 300 + 100, themeColors.decorPink, 0.2, themeColors.decorPink, 0.1)
    ]

    function orb(side: real, x: real, y: real, a: color, aOpacity: real, b: color, bOpacity: real): var {
        return { side: side, x: x, y: y, colorA: Qt.rgba(a.r, a.g, a.b, a.a * aOpacity),
                 colorB: Qt.rgba(b.r, b.g, b.b, b.a * bOpacity) }
    }

    Shape {
        width: background.w
        height: background.h
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: background.w
                y2: background.h
                GradientStop { position: 0; color: background.gradientColors[0] }
                GradientStop { position: 0.5; color: background.gradientColors[1] }
                GradientStop { position: 1; color: background.gradientColors[2] }
            }
            PathLine { x: background.w; y: 0 }
            PathLine { x: background.w; y: background.h }
            PathLine { x: 0; y: background.h }
            PathLine { x: 0; y: 0 }
        }
    }

    GlowOrbs {
        anchors.fill: parent
        orbs: background.orbs
    }
}
