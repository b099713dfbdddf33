import QtQuick
import Tesmer.App

// A caption button of the frameless window: 46 x 32, its icon (a Glyphs role)
// centred, coloured by hover, theme and kind; close turns red under the pointer.
Item {
    id: button
    property string icon: ""
    property bool dark: Theme.dark
    property bool isClose: false
    // The title bar's buttons fade between their colours.
    property bool animated: false
    signal pressed()
    readonly property bool hovered: hover.hovered
    implicitWidth: 46
    implicitHeight: 32

    readonly property color background: !hovered ? "transparent"
                                        : isClose ? "#E81123"
                                        : dark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.05)
    readonly property color iconColor: hovered && (isClose || dark) ? "#FFFFFF"
                                       : hovered ? "#DD000000"
                                       : dark ? Qt.rgba(1, 1, 1, 0.8) : Qt.rgba(0, 0, 0, 0.6)

    Rectangle {
        anchors.fill: parent
        color: button.background
        Behavior on color {
            enabled: button.animated
            ColorAnimation { duration: 200 }
        }
    }

    VectorIcon {
        anchors.centerIn: parent
        width: 16
        height: 16
        glyph: button.icon
        color: button.iconColor
    }

    HoverHandler {
        id: hover
    }
    TapHandler {
        onTapped: button.pressed()
    }
}
