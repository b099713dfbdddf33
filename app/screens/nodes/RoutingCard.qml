import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmer.App

// The node page's first card: the routing mode in force with its one-line
// description, the TUN interface name and switch, and the smart / global
// selector below.
Item {
    id: card
    property bool isDark: Theme.dark
    property string selectedMode: ""
    property string modeDescription: ""
    property color modeDescriptionColor: Theme.primary
    property TunControls tun: null
    readonly property alias interfaceButton: interfaceButton
    signal modeSelected(string mode)
    implicitHeight: content.implicitHeight + 24 + 16

    ShadowBox {
        id: surface
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        radius: 12
        color: card.isDark ? Qt.rgba(1, 1, 1, 0.08) : "#FFFFFF"
        borderWidth: card.isDark ? 1 : 0
        borderColor: Qt.rgba(1, 1, 1, 0.1)
        shadowColor: card.isDark ? "transparent" : Qt.rgba(0, 0, 0, 0.05)
        shadowBlur: 10
        shadowOffsetY: 4
    }

    Column {
        id: content
        anchors.fill: surface
        anchors.margins: 12
        spacing: 10

        RowLayout {
            width: parent.width
            height: Math.max(title.implicitHeight, 24)
            spacing: 0
            VectorIcon {
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                glyph: "routing"
                color: card.isDark ? Qt.rgba(1, 1, 1, 0.7) : "#616161"
            }
            Label {
                id: title
                Layout.leftMargin: 6
                text: Texts.revision >= 0 ? Texts.t("proxyMode") : ""
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: card.isDark ? "#FFFFFF" : "#424242"
            }
            Label {
                objectName: "nodes.modeDescription"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 12
                text: card.modeDescription
                color: card.modeDescriptionColor
                font.pixelSize: 11
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            TunInterfaceNameButton {
                id: interfaceButton
                tun: card.tun
                isDark: card.isDark
            }
            Label {
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                text: "TUN"
                font.pixelSize: 11
                color: card.isDark ? Qt.rgba(1, 1, 1, 0.54) : "#757575"
            }
            TunSwitch {
                tun: card.tun
                isDark: card.isDark
            }
        }

        ModeSegmentedSelector {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(280, parent.width)
            values: ["智能", "全局"]
            labels: Texts.revision >= 0 ? [Texts.t("smart"), Texts.t("global")] : []
            icons: ["modeSmart", "modeGlobal"]
            selectedMode: card.selectedMode
            isDark: card.isDark
            // The page's colour of the mode in force, as the description shows it.
            modeColor: card.modeDescriptionColor
            onModeSelected: mode => card.modeSelected(mode)
        }
    }
}
