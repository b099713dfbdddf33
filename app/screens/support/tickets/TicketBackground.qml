import QtQuick
import QtQuick.Shapes
import Tesmer.App

// The ticket pages' full-page gradient from the top left to the bottom right
// corner, in the theme's background and surface colours.
Shape {
    id: background
    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property var gradientColors: Theme.dark
        ? [themeColors.darkBackground, themeColors.darkSurface, themeColors.darkSurfaceVariant]
        : [themeColors.lightBackground, themeColors.lightSurfaceVariant, themeColors.lightSurfaceVariant]

    ShapePath {
        strokeColor: "transparent"
        strokeWidth: 0
        fillGradient: LinearGradient {
            x1: 0
            y1: 0
            x2: background.width
            y2: background.height
            GradientStop { position: 0; color: background.gradientColors[0] }
            GradientStop { position: 0.5; color: background.gradientColors[1] }
            GradientStop { position: 1; color: background.gradientColors[2] }
        }
        startX: 0
        startY: 0
        PathLine { x: background.width; y: 0 }
        PathLine { x: background.width; y: background.height }
        PathLine { x: 0; y: background.height }
        PathLine { x: 0; y: 0 }
    }
}
