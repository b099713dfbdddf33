import QtQuick
import Tesmer.App

// The frame of each sign-in page, back to front: the dark or light orb
// background, the corner buttons, the page's centred scrolling column (at most
// 400 wide) with its bottom link below it, the page's floating views, and the
// title bar across the top.
//
//     AuthPageLayout { objectPrefix: "login"; showLanguage: state.languageButton
//                      Column { ... }               // the scrolling column's content
//                      bottomLink: [AuthBottomLink { ... }]
//                      floating: [Item { ... }] }
Item {
    id: layout
    property bool isDark: Theme.dark
    property bool showLanguage: false
    property string objectPrefix: ""
    default property alias content: column.data
    property alias bottomLink: bottomHolder.data
    property alias floating: floatingHolder.data
    // The background shown, for the tools that read its orbs.
    readonly property Item background: isDark ? darkBackground : lightBackground

    AuthDarkBackground {
        id: darkBackground
        anchors.fill: parent
        visible: layout.isDark
    }
    AuthLightBackground {
        id: lightBackground
        anchors.fill: parent
        visible: !layout.isDark
    }

    Item {
        id: body
        anchors.fill: parent
        anchors.topMargin: 28

        AuthCornerButtons {
            id: corner
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 16
            anchors.rightMargin: 16
            isDark: layout.isDark
            showLanguage: layout.showLanguage
            objectPrefix: layout.objectPrefix
        }

        Flickable {
            id: scroller
            anchors.top: corner.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: bottomHolder.top
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: width
            contentHeight: Math.max(height, column.implicitHeight)

            Column {
                id: column
                width: Math.min(400, scroller.width - 48)
                x: (scroller.width - width) / 2
                // Centred while it fits.
                y: Math.max(0, (scroller.height - implicitHeight) / 2)
            }
        }

        Item {
            id: bottomHolder
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 40
            height: childrenRect.height
        }
    }

    Item {
        id: floatingHolder
        anchors.fill: parent
    }

    WindowsTitleBar {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
    }
}
