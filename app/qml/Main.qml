import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The root view. It stays hidden until start-up shows it.
ApplicationWindow {
    id: window
    title: "Tamsel"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 1280
    height: 720
    minimumWidth: 1280
    maximumWidth: 1280
    minimumHeight: 720
    maximumHeight: 720
    x: 10
    y: 10
    visible: false
    Material.theme: Material.Light

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: Navigator.routeUrl("/")
        Component.onCompleted: Navigator.attached = true
        Component.onDestruction: Navigator.attached = false
    }

    Connections {
        target: Navigator
        function onPushRequested(url, properties) {
            stack.push(url, properties)
        }
        function onPopRequested() {
            stack.pop()
        }
        function onReplaceAllRequested(url, properties) {
            stack.replace(null, url, properties)
        }
    }

    CoreWarningDialog {}
    ConfigNoticeDialog {}

    Component.onCompleted: AppRoot.viewCompleted()
    Component.onDestruction: AppRoot.viewDestroyed()
}
