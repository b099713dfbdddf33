import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tesmer.App

// The node selection page the home tab's card opens: the node in use as the
// title, the routing card, the policy groups while there are any, and the
// node list. A pick closes the page with the choice, the close button with
// the subscription; system back closes it with nothing.
Page {
    id: page
    objectName: "page.nodes"
    background: null
    property HomeScreenProvider home: null
    readonly property alias nodesState: nodes
    readonly property alias routingCard: routing
    readonly property bool isDark: Theme.dark

    NodeSelectionState {
        id: nodes
        home: page.home
        theme: Theme
        onMessage: (text, ms) => Toasts.show(text, ms, "text")
    }

    PageBackground {
        anchors.fill: parent

        WindowFrame {
            anchors.fill: parent

            PageHeader {
                id: header
                width: parent.width
                title: nodes.title
                hasBackAction: true
                backGlyph: "cross"
                backName: "nodes.close"
                onBack: nodes.close()

                RefreshButton {
                    objectName: "nodes.refresh"
                    isLoading: nodes.refreshing
                    onPressed: nodes.refresh()
                }

                Item {
                    objectName: "nodes.delayTest"
                    visible: nodes.delayTestEnabled
                    enabled: nodes.hasValidSubscription
                    width: 40
                    height: 40

                    LoadingIndicator {
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        lineWidth: 2
                        color: "#FFA726"
                        visible: nodes.delayTesting
                    }
                    VectorIcon {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        visible: !nodes.delayTesting
                        glyph: "speed"
                        color: !parent.enabled ? (page.isDark ? Qt.rgba(1, 1, 1, 0.24) : "#BDBDBD")
                                               : (page.isDark ? Qt.rgba(1, 1, 1, 0.7) : "#616161")
                    }
                    TapHandler {
                        onTapped: nodes.testDelays()
                    }
                }
            }

            RoutingCard {
                id: routing
                anchors.top: header.bottom
                width: parent.width
                isDark: page.isDark
                selectedMode: nodes.mode
                modeDescription: nodes.modeDescription
                modeDescriptionColor: nodes.modeColor
                tun: nodes.tun
                onModeSelected: mode => nodes.chooseMode(mode)
            }

            ProxyGroupPanel {
                id: groups
                anchors.top: routing.bottom
                width: parent.width
                height: visible ? implicitHeight : 0
                visible: nodes.groupPanelShown
                isDark: page.isDark
                groups: nodes.groups
                isExpanded: nodes.groupPanelExpanded
                isLoadingGroups: nodes.isLoadingGroups
                onToggle: nodes.togglePanel()
                onGroupTap: name => nodes.tapGroup(name)
                onMemberTapped: (group, member) => nodes.chooseMember(group, member)
            }

            NodeList {
                anchors.top: groups.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                isDark: page.isDark
                proxyService: nodes.proxyService
                subscription: nodes.subscription
                selectedNode: nodes.selectedNode
                autoSelectedNode: nodes.autoSelectedNode
                hasValidSubscription: nodes.hasValidSubscription
                refreshing: nodes.refreshing
                onNodePicked: name => nodes.pick(name)
                onRefreshRequested: nodes.refresh()
            }
        }
    }
}
