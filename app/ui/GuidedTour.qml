import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// A first-use tour step: the window dims except for a cut-out around the
// target, and a callout beside it holds the step's title and description. A
// tap anywhere moves on.
Item {
    id: tour
    property Item target: null
    property string title: ""
    property string description: ""
    property string nextText: ""
    property string nextName: "tour.next"
    signal next()

    anchors.fill: parent
    visible: target !== null
    z: 1000

    readonly property var themeColors: Theme.colors
    readonly property color calloutColor: themeColors.primary !== undefined ? themeColors.primary : "#4ADE80"
    readonly property rect hole: {
        if (!target || !visible)
            return Qt.rect(0, 0, 0, 0)
        // Read again when the target moves or the window changes size.
        void target.x; void target.y; void target.width; void target.height; void tour.width; void tour.height
        const p = target.mapToItem(tour, 0, 0)
        return Qt.rect(p.x - 6, p.y - 6, target.width + 12, target.height + 12)
    }
    readonly property color shade: Qt.rgba(0, 0, 0, 0.6)

    Rectangle { x: 0; y: 0; width: tour.width; height: Math.max(0, tour.hole.y); color: tour.shade }
    Rectangle {
        x: 0; y: tour.hole.y + tour.hole.height
        width: tour.width; height: Math.max(0, tour.height - y); color: tour.shade
    }
    Rectangle { x: 0; y: tour.hole.y; width: Math.max(0, tour.hole.x); height: tour.hole.height; color: tour.shade }
    Rectangle {
        x: tour.hole.x + tour.hole.width; y: tour.hole.y
        width: Math.max(0, tour.width - x); height: tour.hole.height; color: tour.shade
    }
    Rectangle {
        x: tour.hole.x; y: tour.hole.y; width: tour.hole.width; height: tour.hole.height
        radius: 12
        color: "transparent"
        border.color: "white"
        border.width: 2
    }

    MouseArea {
        anchors.fill: parent
        onClicked: tour.next()
    }

    Rectangle {
        id: callout
        width: Math.min(300, tour.width - 32)
        height: calloutColumn.implicitHeight + 28
        radius: 12
        color: tour.calloutColor
        // Below the target when there is room, else above it; kept inside the window.
        x: Math.max(16, Math.min(tour.width - width - 16, tour.hole.x + tour.hole.width / 2 - width / 2))
        y: tour.hole.y + tour.hole.height + 12 + height < tour.height ? tour.hole.y + tour.hole.height + 12
                                                                        : Math.max(16, tour.hole.y - height - 12)

        Column {
            id: calloutColumn
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 6
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignLeft
                text: tour.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 16
                font.weight: Font.Bold
                color: "white"
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignLeft
                text: tour.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: "white"
            }
            Label {
                objectName: tour.nextName
                anchors.right: parent.right
                text: tour.nextText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: "white"
                TapHandler {
                    onTapped: tour.next()
                }
            }
        }
    }
}
