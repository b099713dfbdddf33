import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Tesmer.App

// The red strip across the home tab when the traffic is used up. Only a
// tappable banner shows its chevron and answers a tap.
Item {
    id: banner
    property string text: ""
    property bool tappable: false
    signal tapped()

    implicitHeight: row.implicitHeight + 24

    RectangularGlow {
        anchors.fill: box
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        glowRadius: 4
        spread: 0
        cornerRadius: box.radius + glowRadius
        color: Qt.rgba(0xF4 / 255, 0x43 / 255, 0x36 / 255, 0.3)
    }

    Rectangle {
        id: box
        anchors.fill: parent
        radius: 12
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#EF5350" }
            GradientStop { position: 1; color: "#FF7043" }
        }
    }

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        VectorIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            glyph: "warning"
            color: "#FFFFFF"
        }
        Label {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 22 - row.spacing - (chevron.visible ? chevron.width + row.spacing : 0)
            text: banner.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#FFFFFF"
            font.pixelSize: 14
            font.weight: Font.Medium
            horizontalAlignment: Text.AlignLeft
        }
        VectorIcon {
            id: chevron
            objectName: "homeWarning.chevron"
            visible: banner.tappable
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            glyph: "forward"
            color: "#FFFFFF"
            mirror: Texts.rightToLeft
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: banner.tappable
        cursorShape: banner.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: banner.tapped()
    }
}
