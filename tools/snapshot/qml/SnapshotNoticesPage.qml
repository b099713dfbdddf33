import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// ui_snapshot's page of the notice bell: one bell where the home tab puts
// it, 16 px from the top and right edges, over the start route.
Page {
    id: page
    objectName: "page.notices"
    background: PageBackground {}

    NoticeButton {
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 16
    }
}
