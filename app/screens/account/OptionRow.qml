import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// One row of the settings and more-options cards: an icon tile, the title over
// the subtitle and, at the end, a chevron or a switch. A destructive row is red.
Item {
    id: row
    property string glyph: "info"
    property string title: ""
    property string subtitle: ""
    property bool destructive: false
    property bool hasSwitch: false
    property bool checked: false
    property bool divider: false
    signal tapped()
    signal toggled(bool on)

    readonly property color accent: destructive ? "#EF5350" : Theme.primary
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    implicitHeight: 68

    Rectangle {
        visible: row.divider
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        height: 1
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : "#EEEEEE"
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            if (row.hasSwitch)
                row.toggled(!row.checked)
            else
                row.tapped()
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 10
            color: Qt.rgba(row.accent.r, row.accent.g, row.accent.b, 0.15)
            VectorIcon {
                anchors.centerIn: parent
                width: 20
                height: 20
                glyph: row.glyph
                color: row.accent
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: row.title
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.Medium
                color: row.destructive ? row.accent : row.textPrimary
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                visible: text !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: "#9E9E9E"
                elide: Text.ElideRight
            }
        }
        Switch {
            id: toggle
            objectName: row.objectName + ".switch"
            visible: row.hasSwitch
            checked: row.checked
            Material.accent: Theme.primary
            onToggled: row.toggled(toggle.checked)
        }
        VectorIcon {
            visible: !row.hasSwitch
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            glyph: "forward"
            mirror: row.LayoutMirroring.enabled
            color: "#9E9E9E"
        }
    }
}
