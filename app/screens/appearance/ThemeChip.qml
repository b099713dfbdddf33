import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The look the sheet's chips share: a circle (filled by the chip) with a label
// under it; selection brings a white ring, a glow and a check mark.
Item {
    id: chip
    property bool selected: false
    property string label: ""
    property color glowColor: Theme.primary
    // What fills the circle.
    default property alias circle: fill.data
    signal tapped()

    width: 76
    height: column.height
    readonly property real ringLevel: selected ? 1 : 0
    property real shownLevel: ringLevel
    Behavior on shownLevel { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

    Column {
        id: column
        width: parent.width
        spacing: 8

        Item {
            width: 56
            height: 56
            anchors.horizontalCenter: parent.horizontalCenter

            Rectangle {
                anchors.centerIn: parent
                width: 56 + 12 * chip.shownLevel
                height: width
                radius: width / 2
                color: chip.glowColor
                opacity: 0.35 * chip.shownLevel
            }
            Rectangle {
                anchors.centerIn: parent
                width: 56
                height: 56
                radius: 28
                color: "transparent"
                border.color: "#FFFFFF"
                border.width: 3
                opacity: chip.shownLevel
            }
            Item {
                id: fill
                anchors.centerIn: parent
                width: 46
                height: 46
            }
            VectorIcon {
                anchors.centerIn: parent
                width: 24
                height: 24
                color: "#FFFFFF"
                lineWidth: 2.6
                opacity: chip.shownLevel
                visible: opacity > 0
                path: "M5 12.5 L10 17.5 L19 7"
            }
        }

        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: chip.label
            font.pixelSize: 12
            font.bold: chip.selected
            color: chip.selected ? Theme.primary : Theme.onSurfaceVariant
            Behavior on color { ColorAnimation { duration: 200 } }
        }
    }

    TapHandler {
        onTapped: chip.tapped()
    }
}
