import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmer.App

// The node page's card of the subscription's secondary policy groups: a
// header that opens and closes it and, while open, the groups in a list of at
// most 280 pixels, with a spinner while they load. It keeps no state: the
// page holds the open panel, the open group and the groups.
Item {
    id: panel
    property bool isDark: Theme.dark
    property ProxyGroupListModel groups: null
    property bool isExpanded: false
    property bool isLoadingGroups: false
    signal toggle()
    signal groupTap(string name)
    signal memberTapped(string group, string member)
    readonly property int count: groups ? groups.count : 0
    implicitHeight: column.implicitHeight + 8

    ShadowBox {
        id: surface
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        radius: 12
        color: panel.isDark ? Qt.rgba(1, 1, 1, 0.06) : "#FFFFFF"
        borderWidth: panel.isDark ? 1 : 0
        borderColor: Qt.rgba(1, 1, 1, 0.08)
        shadowColor: panel.isDark ? "transparent" : Qt.rgba(0, 0, 0, 0.04)
        shadowBlur: 8
        shadowOffsetY: 2
    }

    Column {
        id: column
        anchors.left: surface.left
        anchors.right: surface.right
        anchors.top: surface.top

        Rectangle {
            objectName: "nodes.groups"
            width: parent.width
            height: headerRow.implicitHeight + 20
            radius: 12
            color: headerTap.pressed ? (panel.isDark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04))
                                     : "transparent"
            RowLayout {
                id: headerRow
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.topMargin: 10
                anchors.bottomMargin: 10
                spacing: 0
                VectorIcon {
                    Layout.preferredWidth: 14
                    Layout.preferredHeight: 14
                    glyph: "groups"
                    color: panel.isDark ? Qt.rgba(1, 1, 1, 0.54) : "#616161"
                }
                Label {
                    Layout.leftMargin: 5
                    text: Texts.revision >= 0 ? Texts.t("proxyGroups") : ""
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: panel.isDark ? Qt.rgba(1, 1, 1, 0.7) : "#616161"
                }
                Label {
                    Layout.leftMargin: 6
                    Layout.fillWidth: true
                    text: String(panel.count)
                    font.pixelSize: 11
                    color: panel.isDark ? Qt.rgba(1, 1, 1, 0.3) : "#BDBDBD"
                }
                VectorIcon {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    glyph: "expand"
                    rotation: panel.isExpanded ? 180 : 0
                    color: panel.isDark ? Qt.rgba(1, 1, 1, 0.38) : "#BDBDBD"
                }
            }
            TapHandler {
                id: headerTap
                onTapped: panel.toggle()
            }
        }

        // Qt 6.4 has no bound component behaviour: the tiles read the panel's ids.
        // qmllint disable unqualified
        ListView {
            id: list
            objectName: "nodes.groupList"
            visible: panel.isExpanded && panel.count > 0
            x: 10
            width: parent.width - 20
            height: visible ? Math.min(contentHeight, 280) + 8 : 0
            bottomMargin: 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: panel.isExpanded ? panel.groups : null
            delegate: ProxyGroupTile {
                required property var model
                width: ListView.view.width
                isDark: panel.isDark
                name: model.name
                now: model.now
                members: model.members
                isOpen: model.isOpen
                onGroupTap: name => panel.groupTap(name)
                onMemberTapped: (group, member) => panel.memberTapped(group, member)
            }
        }

        Item {
            visible: panel.isExpanded && panel.isLoadingGroups
            width: parent.width
            height: visible ? 16 + 12 : 0
            LoadingIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                width: 16
                height: 16
                lineWidth: 2
                color: panel.isDark ? Qt.rgba(1, 1, 1, 0.3) : "#E0E0E0"
            }
        }
    }
}
