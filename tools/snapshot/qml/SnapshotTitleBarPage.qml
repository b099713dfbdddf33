import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// ui_snapshot's page of the title bar, laid over the top of a page background
// as the start pages carry it.
Page {
    id: page
    objectName: "page.titlebar"
    background: null
    readonly property alias pageBackground: pageBackground

    PageBackground {
        id: pageBackground
        anchors.fill: parent

        WindowsTitleBar {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
        }
    }
}
