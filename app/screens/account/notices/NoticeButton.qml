import QtQuick
import Tesmer.App

// The notice bell: its unread dot, the list panel under it and the notice
// dialog. Its state lives in NoticeButtonState.
Item {
    id: bell
    objectName: "notices.bell"
    implicitWidth: 24
    implicitHeight: 24
    readonly property alias holder: bellState
    readonly property alias panel: panel
    readonly property alias dialog: dialog

    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property color errorColor: themeColors.error
    readonly property color secondaryText: Theme.dark ? themeColors.darkTextSecondary : themeColors.lightTextSecondary

    NoticeButtonState {
        id: bellState
        bellVisible: bell.visible
    }

    // The tappable surface around the icon.
    Rectangle {
        anchors.centerIn: parent
        width: 40
        height: 40
        radius: 20
        color: tap.pressed ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12) : "transparent"
    }

    VectorIcon {
        anchors.fill: parent
        glyph: bellState.panelOpen ? "bellOpen" : "bell"
        color: bellState.hasUnread ? Theme.primary : bell.secondaryText
    }

    Item {
        objectName: "notices.dot"
        visible: bellState.dot
        x: bell.width - 8
        y: -2
        width: 10
        height: 10
        // A soft glow of the dot's colour.
        Rectangle {
            anchors.centerIn: parent
            width: 16
            height: 16
            radius: 8
            color: bell.errorColor
            opacity: 0.25
        }
        Rectangle {
            anchors.fill: parent
            radius: 5
            color: bell.errorColor
        }
        SequentialAnimation on scale {
            loops: Animation.Infinite
            running: bellState.dot
            NumberAnimation {
                from: 0.9
                to: 1.1
                duration: 1500
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
            }
            NumberAnimation {
                from: 1.1
                to: 0.9
                duration: 1500
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
            }
        }
    }

    TapHandler {
        id: tap
        margin: 8
        onTapped: {
            const corner = bell.mapToItem(null, 0, 0)
            bellState.togglePanel(corner.x, corner.y, bell.Window.width)
        }
    }

    NoticeListPanel {
        id: panel
        holder: bellState
    }

    NoticeDetailDialog {
        id: dialog
        pager: bellState.dialog
    }
}
