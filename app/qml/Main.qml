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

            // Whether the page coming or going slides along the bottom edge; one
            // flag per page above the first.
            property bool slideUp: false
            property var slides: []
            readonly property real side: (mirrored ? -0.5 : 0.5) * width

            pushEnter: Transition {
                NumberAnimation { property: "x"; from: stack.slideUp ? 0 : stack.side; to: 0; duration: stack.slideUp ? 0 : 200; easing.type: Easing.OutCubic }
                NumberAnimation { property: "y"; from: stack.slideUp ? stack.height : 0; to: 0; duration: stack.slideUp ? 300 : 0; easing.type: Easing.InOutCubic }
                NumberAnimation { property: "opacity"; from: stack.slideUp ? 1 : 0; to: 1; duration: stack.slideUp ? 0 : 200; easing.type: Easing.OutCubic }
            }
            pushExit: Transition {
                NumberAnimation { property: "x"; from: 0; to: stack.slideUp ? 0 : -stack.side; duration: stack.slideUp ? 300 : 200; easing.type: Easing.OutCubic }
                NumberAnimation { property: "opacity"; from: 1; to: stack.slideUp ? 1 : 0; duration: stack.slideUp ? 300 : 200; easing.type: Easing.OutCubic }
            }
            popEnter: Transition {
                NumberAnimation { property: "x"; from: stack.slideUp ? 0 : -stack.side; to: 0; duration: stack.slideUp ? 300 : 200; easing.type: Easing.OutCubic }
                NumberAnimation { property: "opacity"; from: stack.slideUp ? 1 : 0; to: 1; duration: stack.slideUp ? 300 : 200; easing.type: Easing.OutCubic }
            }
            popExit: Transition {
                NumberAnimation { property: "x"; from: 0; to: stack.slideUp ? 0 : stack.side; duration: stack.slideUp ? 0 : 200; easing.type: Easing.OutCubic }
                NumberAnimation { property: "y"; from: 0; to: stack.slideUp ? stack.height : 0; duration: stack.slideUp ? 300 : 0; easing.type: Easing.InOutCubic }
                NumberAnimation { property: "opacity"; from: 1; to: stack.slideUp ? 1 : 0; duration: stack.slideUp ? 0 : 200; easing.type: Easing.OutCubic }
            }
        }
    }

    DialogHost {}
    ToastHost {}

    Connections {
        target: Navigator
        function onPushRequested(url, properties) {
            stack.slideUp = Navigator.slidesUp(url)
            stack.slides.push(stack.slideUp)
            stack.push(url, properties)
        }
        function onPopRequested() {
            stack.slideUp = stack.slides.length > 0 && stack.slides.pop()
            stack.pop()
        }
        function onPopToFirstRequested() {
            stack.pop(null)
        }
        function onReplaceRequested(url, properties) {
            stack.slideUp = false
            if (stack.slides.length > 0)
                stack.slides[stack.slides.length - 1] = Navigator.slidesUp(url)
            stack.replace(url, properties)
        }
        function onReplaceAllRequested(url, properties) {
            stack.slideUp = false
            stack.slides = []
            stack.replace(null, url, properties)
        }
    }

    CoreWarningDialog {}
    ConfigNoticeDialog {}

    Component.onCompleted: AppRoot.viewCompleted()
    Component.onDestruction: AppRoot.viewDestroyed()
}
