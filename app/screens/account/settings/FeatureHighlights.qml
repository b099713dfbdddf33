import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmer.App

// Three fixed lines about what the application does.
GlassCard {
    id: card
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    readonly property var items: [
        { glyph: "groups", key: "multiPlatformSupport" },
        { glyph: "routing", key: "multipleProxyProtocols" },
        { glyph: "network", key: "ipv6FullStackSupport" }
    ]
    height: rows.implicitHeight + 48

    Column {
        id: rows
        width: parent.width
        spacing: 12
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            text: Texts.revision >= 0 ? Texts.t("features") : ""
            color: card.textPrimary
            font.bold: true
            font.pixelSize: 16
        }
        // Qt 6.4 has no bound component behaviour: the delegate reads the file's ids.
        // qmllint disable unqualified
        Repeater {
            model: card.items
            delegate: RowLayout {
                id: feature
                required property var modelData
                width: rows.width
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    radius: 8
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                    VectorIcon {
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        glyph: feature.modelData.glyph
                        color: Theme.primary
                    }
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: Texts.revision >= 0 ? Texts.t(feature.modelData.key) : ""
                    color: card.textPrimary
                }
            }
        }
    }
}
