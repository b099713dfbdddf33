import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tesmer.App

// The home tab: the product's name, the notice button, the connection status,
// the connect button, the mode and node card and, when the traffic is used up,
// the warning banner. Its state lives in HomeScreenProvider.
Item {
    id: home
    objectName: "page.home"
    property MainState mainState: null
    readonly property alias provider: provider
    readonly property alias card: card
    readonly property bool isDark: Theme.dark
    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property color textPrimary: isDark ? themeColors.darkTextPrimary : themeColors.lightTextPrimary

    HomeScreenProvider {
        id: provider
        mainState: home.mainState
        onMessage: (text, ms) => Toasts.show(text, ms, "text")
        onProxyFetchOffered: offer.open()
    }

    // After the first frame: the user refresh and, when connected, the automatic node.
    Timer {
        interval: 0
        running: true
        onTriggered: provider.firstFrameShown()
    }

    Label {
        objectName: "home.title"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 16
        text: "Tamsel"
        font.bold: true
        font.weight: Font.Bold
        font.pixelSize: 20
        font.letterSpacing: 1.2
        color: home.textPrimary
    }

    NoticeButton {
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 16
    }

    ConnectionStatusChip {
        objectName: "home.chip"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 58
        isDark: home.isDark
        isBusy: provider.isBusy
        wasConnected: provider.wasConnected
        isConnected: provider.isConnected
    }

    ConnectButton {
        objectName: "home.connect"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 110
        isConnected: provider.isConnected
        isBusy: provider.isBusy
        icon: "power"
        color: Theme.primary
        size: 90
        onTapped: provider.tapConnect()
    }

    ModeNodeCard {
        id: card
        objectName: "home.card"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 260
        y: 360
        isDark: home.isDark
        modeLabel: provider.modeLabel
        showsNode: provider.showsNode
        selectedNode: provider.selectedNode
        autoSelectedNode: provider.autoSelectedNode
        isLoading: provider.isLoading
        isUserLoading: provider.isUserLoading
        isFirstInit: provider.isFirstInit
        hasValidSubscription: provider.hasValidSubscription
        planId: provider.planId
        onTapped: provider.openNodeSelection()
    }

    HomeWarningBanner {
        objectName: "home.warning"
        visible: provider.warningText.length > 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        y: 50
        text: provider.warningText
        tappable: provider.warningTappable
        onTapped: provider.tapWarning()
    }

    Dialog {
        id: offer
        objectName: "home.offer"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 320
        title: Texts.revision >= 0 ? Texts.t("updateSubscriptionViaProxy") : ""
        Label {
            width: offer.availableWidth
            text: Texts.revision >= 0 ? Texts.t("nodeLoadingFailedUseProxyPrompt") : ""
            wrapMode: Text.Wrap
        }
        footer: Item {
            implicitHeight: offerButtons.implicitHeight + 16
            Row {
                id: offerButtons
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Button {
                    objectName: "home.offer.cancel"
                    text: Texts.revision >= 0 ? Texts.t("cancel") : ""
                    flat: true
                    onClicked: offer.reject()
                }
                Button {
                    objectName: "home.offer.confirm"
                    text: Texts.revision >= 0 ? Texts.t("confirm") : ""
                    flat: true
                    onClicked: offer.accept()
                }
            }
        }
        onAccepted: provider.acceptProxyFetch()
    }
}
