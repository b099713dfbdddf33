import QtQuick
import Tesmer.App

// One preset, filled with its primary colour.
ThemeChip {
    id: chip
    property color presetColor: "#4ADE80"
    glowColor: presetColor

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: chip.presetColor
    }
}
