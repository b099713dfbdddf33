import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The profile tab: header with refresh and customer service, the user, the
// subscription, the renewal banner, the menu, sign-out and the version line.
// Its state lives in ProfileState.
Item {
    id: profile
    objectName: "page.profile"
    property MainState mainState: null
    readonly property alias holder: profileState
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    readonly property bool shown: mainState !== null && mainState.currentTab === "profile"

    readonly property var themeColors: Theme.colors
    readonly property color serviceColor: themeColors.brandCustomerServiceIcon !== undefined
                                          ? themeColors.brandCustomerServiceIcon : "#FF0000"
    // The renewal banner's amber.
    readonly property color renewalColor: themeColors.warning !== undefined ? themeColors.warning : "#F59E0B"

    ProfileState {
        id: profileState
        mainState: profile.mainState
        dark: Theme.dark
    }

    onShownChanged: if (shown) profileState.pageVisible()

    // After the first frame: a missing user loads, the tour may start. A tab
    // opened by its tap is shown from the start; its check follows the frame.
    Timer {
        interval: 0
        running: true
        onTriggered: {
            profileState.firstFrameShown()
            if (profile.shown)
                profileState.pageVisible()
        }
    }

    Flickable {
        id: flick
        objectName: "profile.list"
        anchors.fill: parent
        anchors.bottomMargin: 80
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        // Pull to refresh.
        onDragEnded: if (contentY < -60) profileState.tapRefresh()

        ColumnLayout {
            id: column
            width: flick.width
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.topMargin: 12
                Label {
                    objectName: "profile.title"
                    Layout.fillWidth: true
                    text: Texts.revision >= 0 ? Texts.t("profileTitle") : ""
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    color: profile.textPrimary
                }
                RefreshButton {
                    objectName: "profile.refresh"
                    isLoading: profileState.isLoading
                    onPressed: profileState.tapRefresh()
                }
                // Always in the row, collapsed when there is no customer service: a row
                // laid out while the tab is hidden misses a child that turns visible.
                Item {
                    id: serviceEntry
                    objectName: "profile.customerService"
                    Layout.preferredWidth: profileState.customerServiceShown ? 40 : 0
                    Layout.preferredHeight: 40
                    clip: true
                    enabled: profileState.customerServiceShown
                    Image {
                        objectName: "profile.customerService.icon"
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        sourceSize.width: 48
                        sourceSize.height: 48
                        source: profileState.customerServiceIcon(profile.serviceColor)
                    }
                    Rectangle {
                        objectName: "profile.customerService.dot"
                        visible: profileState.unreadCount > 0
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 1
                        width: 10
                        height: 10
                        radius: 5
                        color: profile.serviceColor
                        border.color: "white"
                        border.width: 1
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: profileState.tapCustomerService()
                    }
                }
            }

            UserHeaderCard {
                Layout.fillWidth: true
                holder: profileState
            }

            QuickLinksBar {
                id: quickLinksBar
                objectName: "profile.quickLinks"
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                Layout.bottomMargin: count > 0 ? 8 : 0
                links: profileState.quickLinks
                isDark: Theme.dark
                onOpen: index => profileState.openQuickLink(index)
            }

            Label {
                Layout.leftMargin: 20
                Layout.topMargin: 8
                text: Texts.revision >= 0 ? Texts.t("mySubscription") : ""
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: "#9E9E9E"
            }
            SubscriptionCard {
                Layout.fillWidth: true
                holder: profileState
            }

            Rectangle {
                objectName: "profile.renewal"
                visible: profileState.renewalBanner
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 4
                Layout.preferredHeight: bannerColumn.implicitHeight + 24
                radius: 14
                color: Qt.rgba(profile.renewalColor.r, profile.renewalColor.g, profile.renewalColor.b, 0.15)
                border.width: 1
                border.color: Qt.rgba(profile.renewalColor.r, profile.renewalColor.g, profile.renewalColor.b, 0.3)
                ColumnLayout {
                    id: bannerColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 4
                    Label {
                        text: Texts.revision >= 0 ? Texts.t("trafficRenewal") : ""
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: profile.renewalColor
                    }
                    Label {
                        Layout.fillWidth: true
                        text: Texts.revision >= 0 ? Texts.t("renewTrafficBannerHint") : ""
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: profile.textPrimary
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: profileState.tapRenewal()
                }
            }

            Label {
                Layout.leftMargin: 20
                Layout.topMargin: 12
                text: Texts.revision >= 0 ? Texts.t("settings") : ""
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: "#9E9E9E"
            }
            ProfileMenuCard {
                Layout.fillWidth: true
                holder: profileState
            }

            Rectangle {
                objectName: "profile.signOut"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 8
                Layout.preferredHeight: 52
                radius: 14
                opacity: profileState.isLoggingOut ? 0.6 : 1
                color: Qt.rgba(0xEF / 255, 0x44 / 255, 0x44 / 255, 0.1)
                Label {
                    anchors.centerIn: parent
                    text: Texts.revision >= 0 ? Texts.t("logout") : ""
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    color: "#EF4444"
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: profileState.tapLogout()
                }
            }

            Label {
                objectName: "profile.version"
                horizontalAlignment: Text.AlignHCenter
                visible: profileState.versionLine.length > 0
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 16
                text: profileState.versionLine
                font.pixelSize: 12
                color: "#9E9E9E"
            }
        }
    }

    Rectangle {
        id: snackBar
        objectName: "profile.snackBar"
        visible: profileState.snackBar.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 96
        width: Math.min(parent.width - 32, snackText.implicitWidth + 32)
        height: snackText.implicitHeight + 24
        radius: 8
        color: "#323232"
        Label {
            id: snackText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, profile.width - 64)
            text: profileState.snackBar
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "white"
            font.pixelSize: 14
        }
    }
    Connections {
        target: profileState
        // A second snack bar starts its own four seconds.
        function onSnackBarShown() {
            snackTimer.restart()
        }
    }
    Timer {
        id: snackTimer
        interval: 4000
        onTriggered: profileState.hideSnackBar()
    }

    GuidedTour {
        target: !profileState.isGuideReady ? null
              : profileState.tourStep === "customerService" ? serviceEntry
              : profileState.tourStep === "quickLinks" ? quickLinksBar : null
        title: Texts.revision < 0 ? ""
             : profileState.tourStep === "customerService" ? Texts.t("customerService") : Texts.t("quickLinks")
        description: Texts.revision < 0 ? ""
                   : profileState.tourStep === "customerService" ? Texts.t("customerServiceGuide")
                                                                 : Texts.t("quickLinksGuide")
        nextText: Texts.revision < 0 ? "" : profileState.tourLastStep ? Texts.t("gotIt") : Texts.t("next")
        nextName: "profile.tour.next"
        onNext: profileState.nextTourStep()
    }
}
