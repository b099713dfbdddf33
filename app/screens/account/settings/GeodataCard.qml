import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmer.App

// The GeoIP database: its file line (or the download's progress) and the update button.
GlassCard {
    id: card
    required property AboutState about
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    readonly property color textSecondary: Theme.dark ? Qt.rgba(1, 1, 1, 0.6) : Qt.rgba(0, 0, 0, 0.6)
    height: rows.implicitHeight + 48

    Column {
        id: rows
        width: parent.width
        spacing: 12
        RowLayout {
            width: parent.width
            spacing: 8
            VectorIcon {
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                glyph: "network"
                color: Theme.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: Texts.revision >= 0 ? Texts.t("geodata") : ""
                    color: card.textPrimary
                    font.bold: true
                    font.pixelSize: 16
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    text: Texts.revision >= 0 ? Texts.t("geodataHint") : ""
                    color: card.textSecondary
                    font.pixelSize: 12
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 40
            radius: 10
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
            Label {
                objectName: "about.geoLine"
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignLeft
                text: card.about.geoLine
                textFormat: Text.PlainText
                color: card.textPrimary
            }
        }
        AboutActionButton {
            objectName: "about.updateGeo"
            width: parent.width
            enabled: !card.about.geodataUpdating
            glyph: "download"
            busy: card.about.geodataUpdating
            label: Texts.revision >= 0 ? Texts.t(card.about.geodataUpdating ? "updating" : "updateGeodata") : ""
            onClicked: card.about.tapUpdateGeodata()
        }
    }
}
