import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The root view. It stays hidden until start-up shows it.
ApplicationWindow {
    id: window
    title: "Tamsel"
    flags: Qt.Window | Qt.FramelessWindowHint
    // Its fixed size, centred on the available area: where the set-up puts it anyway.
    width: 400
    height: 700
    minimumWidth: 400
    maximumWidth: 400
    minimumHeight: 700
    maximumHeight: 700
    x: Screen.virtualX + (Screen.desktopAvailableWidth - width) / 2
    y: Screen.virtualY + (Screen.desktopAvailableHeight - height) / 2
    visible: false

    // Copies of the theme's colours that change over 200 ms: a Behavior
    // cannot sit on the attached Material properties themselves.
    property color themePrimary: Theme.primary
    property color themeBackground: Theme.scaffoldBackground
    property color themeForeground: Theme.onSurface
    Behavior on themePrimary { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on themeBackground { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on themeForeground { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    // ar and fa read right to left; the content and the popups mirror.
    readonly property bool mirrored: Texts.rightToLeft

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: themePrimary
    Material.accent: themePrimary
    Material.background: themeBackground
    Material.foreground: themeForeground
    color: themeBackground
    font.family: Theme.fontFamily
    // The toolkit's own texts and formats follow the locale.
    Binding {
        target: window
        property: "locale"
        value: Qt.locale(Texts.language)
    }

    // Bindings repaint and retranslate in place: the stack and its pages stay.
    Item {
        id: content
        objectName: "content"
        anchors.fill: parent
        LayoutMirroring.enabled: window.mirrored
        LayoutMirroring.childrenInherit: true

        StackView {
            id: stack
            objectName: "stack"
            anchors.fill: parent
            initialItem: Navigator.routeUrl("/")
            Component.onCompleted: Navigator.attached = true
            Component.onDestruction: Navigator.attached = false
        }
    }

    DialogHost {}
    ToastHost {}

    Connections {
        target: Navigator
        function onPushRequested(url, properties) {
            stack.push(url, properties)
        }
        function onPopRequested() {
            stack.pop()
        }
        function onPopToFirstRequested() {
            stack.pop(null)
        }
        function onReplaceRequested(url, properties) {
            stack.replace(url, properties)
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
