import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// What both customer-service web pages show: the header, and below it the
// browser view once it has started, under a loading view while a page loads.
Item {
    id: frame
    required property WebPageState holder
    property string loadingText: ""
    property bool localPage: false
    // The theme's dark surface; #1A1A2E when the theme leaves it unset.
    readonly property var themeColors: Theme.colors

    // The view starts once the page knows its address.
    function startView() {
        if (frame.holder.url.length > 0 && view.status === Loader.Null)
            view.setSource("WebEngineFrame.qml", { holder: frame.holder, localPage: frame.localPage })
    }
    Component.onCompleted: startView()
    Connections {
        target: frame.holder
        function onChanged() { frame.startView() }
    }

    PageBackground {
        anchors.fill: parent
    }

    WindowFrame {
        anchors.fill: parent

        PageHeader {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 28
            title: frame.holder.title
        }

        Item {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.bottom: parent.bottom

            Loader {
                id: view
                anchors.fill: parent
                visible: frame.holder.initialized
                onStatusChanged: {
                    if (view.status === Loader.Ready)
                        frame.holder.viewStarted()
                    else if (view.status === Loader.Error)
                        frame.holder.viewFailed("the web view cannot start")
                }
            }

            Rectangle {
                objectName: "webPage.loading"
                anchors.fill: parent
                visible: !frame.holder.initialized || frame.holder.isLoading
                color: Theme.dark ? frame.themeColors.darkSurface : "#FFFFFF"
                Column {
                    anchors.centerIn: parent
                    spacing: 12
                    LoadingIndicator {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 32
                        height: 32
                        color: Theme.primary
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: frame.loadingText
                        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.7) : "#616161"
                    }
                }
            }
        }
    }
}
