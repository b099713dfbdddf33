import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The full-width main action of a page. While loading it shows a spinner and
// takes no taps, with no disabled look; without an onPressed a tap does nothing.
Item {
    id: button
    property string label: ""
    property bool isLoading: false
    property bool isDark: Theme.dark
    signal pressed()
    // Callers give it the full width.
    implicitHeight: 52

    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property color fill: themeColors.primary

    ShadowBox {
        anchors.fill: parent
        radius: 14
        color: button.fill
        shadowColor: Qt.rgba(button.fill.r, button.fill.g, button.fill.b, 0.3)
        shadowBlur: 12
        shadowOffsetY: 4
        shadowVisible: !button.isDark
    }

    LoadingIndicator {
        anchors.centerIn: parent
        width: 24
        height: 24
        lineWidth: 2.5
        visible: button.isLoading
    }

    Label {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        visible: !button.isLoading
        text: button.label
        color: "#FFFFFF"
        font.pixelSize: 17
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    TapHandler {
        enabled: !button.isLoading
        onTapped: button.pressed()
    }
}
