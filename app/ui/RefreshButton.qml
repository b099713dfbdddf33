import QtQuick
import Tesmer.App

// The reload action among a header's actions. Loading swaps the icon for a
// smaller spinner in the same box, so the header keeps its size, and ignores taps.
Item {
    id: button
    property bool isLoading: false
    signal pressed()
    implicitWidth: 24 + 2 * 8
    implicitHeight: 24 + 2 * 8
    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors

    LoadingIndicator {
        anchors.centerIn: parent
        width: 18
        height: 18
        lineWidth: 2
        color: button.themeColors.primary
        visible: button.isLoading
    }

    VectorIcon {
        anchors.centerIn: parent
        width: 24
        height: 24
        visible: !button.isLoading
        glyph: "refresh"
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.7) : "#616161"
    }

    TapHandler {
        enabled: !button.isLoading
        onTapped: button.pressed()
    }
}
