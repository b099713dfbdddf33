import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The page of "/main": the tabs (home, shop, profile; the shop only when it is
// switched on) with the floating bar, the title bar across the top and the
// banner of incoming customer-service messages.
Page {
    id: page
    objectName: "page.main"
    background: null
    focus: true
    readonly property alias mainState: main

    MainState {
        id: main
        windowWidth: page.width
        onMessage: (text, ms) => Toasts.show(text, ms, "text")
        onIndicatorSlideRequested: slide.restart()
    }

    NumberAnimation {
        id: slide
        target: main
        property: "indicatorProgress"
        from: 0
        to: 1
        duration: 150
        easing.type: Easing.OutCubic
    }

    // The back key reaches the page that is shown.
    Component.onCompleted: forceActiveFocus()
    StackView.onActivated: forceActiveFocus()

    // The back key: a hint first, a second one within 2 s closes the application.
    Keys.onReleased: event => {
        if (event.key === Qt.Key_Back) {
            event.accepted = true
            main.requestBack()
        }
    }

    PageBackground {
        anchors.fill: parent
    }

    StackLayout {
        id: tabs
        objectName: "main.tabs"
        anchors.fill: parent
        anchors.topMargin: 28
        currentIndex: main.currentIndex

        // Qt 6.4 has no bound component behaviour: the delegate reads the page's ids.
        // qmllint disable unqualified
        Repeater {
            model: main.tabs
            delegate: Loader {
                id: tab
                required property string modelData
                objectName: "main.tab." + modelData
                sourceComponent: modelData === "home" ? homeTab : modelData === "shop" ? shopTab : profileTab
            }
        }
        // qmllint enable unqualified
    }

    Component {
        id: homeTab
        // qmllint disable unqualified
        HomeScreen {
            mainState: main
        }
        // qmllint enable unqualified
    }

    Component {
        id: shopTab
        // qmllint disable unqualified
        ShopScreen {
            mainState: main
        }
        // qmllint enable unqualified
    }

    Component {
        id: profileTab
        // qmllint disable unqualified
        ProfileScreen {
            mainState: main
        }
        // qmllint enable unqualified
    }

    MainNavBar {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        items: main.tabs
        currentIndex: main.currentIndex
        barWidth: main.barWidth
        slotWidth: main.slotWidth
        indicatorX: main.indicatorX
        onTapped: index => main.tapTab(index)
    }

    WindowsTitleBar {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
    }

    MessageBanner {
        objectName: "main.banner"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        z: 10
        shown: main.hasBanner
        sender: main.bannerSender
        text: main.bannerText
        serial: main.bannerSerial
        onTapped: main.openBanner()
        onDismissed: main.dismissBanner()
    }
}
