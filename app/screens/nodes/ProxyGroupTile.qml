import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material
import Tesmer.App

// One policy group: its name, its current member and, while open, its members
// in a box of at most 200 pixels. A tap on the header opens or closes the
// group; a tap on a member asks to switch to it, also when it is current.
Item {
    id: tile
    property bool isDark: Theme.dark
    property string name: ""
    property string now: ""
    property var members: []
    property bool isOpen: false
    // An empty name closes the open group.
    signal groupTap(string name)
    signal memberTapped(string group, string member)
    implicitHeight: header.height + (isOpen ? box.height + 4 : 0)

    readonly property color primary: Theme.primary

    Rectangle {
        id: header
        objectName: "nodes.group." + tile.name
        width: parent.width
        height: row.implicitHeight + 14
        radius: 8
        color: tap.pressed ? (tile.isDark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04)) : "transparent"

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            anchors.topMargin: 7
            anchors.bottomMargin: 7
            spacing: 0
            Label {
                Layout.fillWidth: true
                text: tile.name
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: tile.isDark ? "#FFFFFF" : "#424242"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Rectangle {
                Layout.leftMargin: 8
                Layout.preferredWidth: Math.min(nowLabel.implicitWidth, 140) + 16
                Layout.preferredHeight: nowLabel.implicitHeight + 4
                radius: 6
                color: Qt.rgba(tile.primary.r, tile.primary.g, tile.primary.b, 0.12)
                Label {
                    id: nowLabel
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, 140)
                    text: tile.now
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: tile.primary
                    elide: Text.ElideRight
                }
            }
            VectorIcon {
                Layout.leftMargin: 4
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                glyph: "expand"
                rotation: tile.isOpen ? 180 : 0
                color: tile.isDark ? Qt.rgba(1, 1, 1, 0.38) : "#BDBDBD"
            }
        }
        TapHandler {
            id: tap
            onTapped: tile.groupTap(tile.isOpen ? "" : tile.name)
        }
    }

    Rectangle {
        id: box
        visible: tile.isOpen
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: parent.right
        height: Math.min(list.contentHeight, 200)
        radius: 8
        color: tile.isDark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(0x9E / 255, 0x9E / 255, 0x9E / 255, 0.06)

        // Qt 6.4 has no bound component behaviour: the rows read the tile's ids.
        // qmllint disable unqualified
        ListView {
            id: list
            objectName: "nodes.members." + tile.name
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: tile.isOpen ? tile.members : []
            delegate: Rectangle {
                id: member
                required property string modelData
                readonly property bool current: modelData === tile.now
                objectName: "nodes.member." + tile.name + "." + modelData
                width: ListView.view.width
                height: memberLabel.implicitHeight + 16
                radius: 8
                color: memberTap.pressed ? (tile.isDark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04))
                                         : "transparent"
                Label {
                    id: memberLabel
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.right: check.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: member.modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    font.weight: member.current ? Font.DemiBold : Font.Normal
                    color: member.current ? tile.primary : (tile.isDark ? Qt.rgba(1, 1, 1, 0.7) : "#616161")
                }
                VectorIcon {
                    id: check
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: member.current ? 16 : 0
                    height: 16
                    visible: member.current
                    glyph: "check"
                    color: tile.primary
                }
                TapHandler {
                    id: memberTap
                    onTapped: tile.memberTapped(tile.name, member.modelData)
                }
            }
        }
    }
}
