import QtQuick
import QtQuick.Controls
import Tesmer.App

// The pill under the title: connected, not connected, connecting or
// disconnecting. A running toggle wins over the connection.
Item {
    id: chip
    readonly property var themeColors: Theme.colors
    property bool isDark: Theme.dark
    property bool isBusy: false
    property bool wasConnected: false
    property bool isConnected: false
    // "disconnecting", "connecting", "connected" or "disconnected"
    readonly property string chipState: model.state
    readonly property color tint: model.accented ? themeColors.primary
                                                 : (isDark ? themeColors.darkTextSecondary
                                                           : themeColors.lightTextSecondary)
    readonly property color fill: model.accented ? Qt.rgba(tint.r, tint.g, tint.b, 0.15)
                                                 : (isDark ? Qt.rgba(1, 1, 1, 0.08)
                                                           : Qt.rgba(0x9E / 255, 0x9E / 255, 0x9E / 255, 0.12))
    readonly property alias label: text.text
    implicitWidth: pill.width
    implicitHeight: pill.height

    ConnectionStatusChipModel {
        id: model
        busy: chip.isBusy
        wasConnected: chip.wasConnected
        connected: chip.isConnected
    }

    Rectangle {
        id: pill
        width: row.implicitWidth + 24
        height: row.implicitHeight + 8
        radius: 20
        color: chip.fill
        Behavior on color { ColorAnimation { duration: 300 } }

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Rectangle {
                id: dot
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                radius: 3
                color: chip.tint
                Behavior on color { ColorAnimation { duration: 300 } }
            }
            Label {
                id: text
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.revision >= 0 ? Texts.t(model.state) : ""
                color: chip.tint
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
    }
}
