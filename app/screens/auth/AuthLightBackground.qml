import QtQuick
import Tesmer.App

// The sign-in pages' light background: a top-to-bottom gradient of the theme's
// light surfaces under two orbs.
Item {
    id: background
    property size screenSize: Qt.size(width, height)
    clip: true

    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property var gradientColors: [themeColors.lightBackground, themeColors.lightSurfaceVariant,
                                           themeColors.lightSurface]
    readonly property real w: screenSize.width
    readonly property real h: screenSize.height
    // As GlowOrbs takes them: {side, x, y, colorA, colorB}.
    readonly property var orbs: [
        orb(300, w - 300 + 80, -80, themeColors.primary, 0.15, themeColors.primary, 0.05),
        orb(350, -100, h - 350 + 100, themeColors.decorBlue, 0.1, themeColors.decorBlue, 0.05)
    ]

    function orb(side: real, x: real, y: real, a: color, aOpacity: real, b: color, bOpacity: real): var {
        return { side: side, x: x, y: y, colorA: Qt.rgba(a.r, a.g, a.b, a.a * aOpacity),
                 colorB: Qt.rgba(b.r, b.g, b.b, b.a * bOpacity) }
    }

    Rectangle {
        width: background.w
        height: background.h
        gradient: Gradient {
            GradientStop { position: 0; color: background.gradientColors[0] }
            GradientStop { position: 0.5; color: background.gradientColors[1] }
            GradientStop { position: 1; color: background.gradientColors[2] }
        }
    }

    GlowOrbs {
        anchors.fill: parent
        orbs: background.orbs
    }
}
