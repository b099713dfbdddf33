import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// Stands for the node selection page: the home tab's nodes and the automatic
// choice; a pick selects the node and closes the page, a pull-down reloads.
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

            // Qt 6.4 has no bound component behaviour: the delegates read the page's ids.
            // qmllint disable unqualified
            ListView {
                objectName: "nodes.list"
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                clip: true
                model: nodes.nodeNames
                header: ItemDelegate {
                    objectName: "nodes.auto"
                    width: ListView.view.width
                    text: Texts.revision >= 0 ? Texts.t("autoSelect") : ""
                    onClicked: nodes.pick("自动选择")
                }
                delegate: ItemDelegate {
                    id: row
                    required property string modelData
                    objectName: "nodes.row." + modelData
                    width: ListView.view.width
                    contentItem: Label {
                        text: row.modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                    onClicked: nodes.pick(row.modelData)
                }
                onDragEnded: if (contentY < -60) nodes.refresh()
            }
            // qmllint enable unqualified
        }
    }
}
