import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// Stands for the node selection page: the node list over the home tab's
// subscription; a pick selects the node and closes the page, a pull-down
// reloads the subscription.
Page {
    id: page
    objectName: "page.nodes"
    background: null
    property HomeScreenProvider home: null

    NodePageState {
        id: nodes
        home: page.home
    }

    PageBackground {
        anchors.fill: parent

        WindowFrame {
            anchors.fill: parent

            PageHeader {
                id: header
                width: parent.width
                title: Texts.revision >= 0 ? Texts.t("nodeSelection") : ""
                hasBackAction: true
                onBack: Navigator.pop()
            }

            NodeList {
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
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
