import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// A sign-in page's bottom line: a prompt and the link word; a tap anywhere on
// the line emits `tapped`.
Item {
    id: link
    property bool isDark: Theme.dark
    property string prompt: ""
    property string linkText: ""
    signal tapped()
    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight + 8

    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property color linkColor: isDark ? themeColors.primary : themeColors.primaryDark

    Row {
        id: line
        anchors.centerIn: parent
        spacing: 4

        Label {
            text: link.prompt
            color: link.isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
            font.pixelSize: 14
        }
        Label {
            text: link.linkText
            color: link.linkColor
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }

    TapHandler {
        onTapped: link.tapped()
    }
}
