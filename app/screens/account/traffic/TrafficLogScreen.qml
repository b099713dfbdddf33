import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The page of "/traffic-log": the daily summary, chart and rows on the
// v2board family, the node-usage entries on SSPanel-Metron.
// Qt 6.4 has no bound component behaviour: the delegates and inline components read the page's ids.
// qmllint disable unqualified
Page {
    id: page
    objectName: "page.traffic-log"
    background: null
    readonly property TrafficLogState trafficState: traffic
    readonly property color muted: Theme.dark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    TrafficLogState {
        id: traffic
    }

    PageBackground {
        anchors.fill: parent
    }

    // A card that a quiet refresh veils, still readable beneath.
    component VeiledCard: GlassCard {
        id: veiled
        Rectangle {
            parent: veiled
            anchors.fill: parent
            anchors.leftMargin: veiled.margin.left
            anchors.topMargin: veiled.margin.top
            anchors.rightMargin: veiled.margin.right
            anchors.bottomMargin: veiled.margin.bottom
            z: 10
            radius: 16
            visible: traffic.isRefreshing
            color: Theme.dark ? Qt.rgba(0, 0, 0, 0.25) : Qt.rgba(1, 1, 1, 0.45)
            LoadingIndicator {
                anchors.centerIn: parent
                width: 24
                height: 24
                color: Theme.primary
            }
        }
    }

    component Tile: ColumnLayout {
        id: tile
        property string value: ""
        property string caption: ""
        property color tint: Theme.primary
        property string glyph: ""
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 4
        VectorIcon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            glyph: tile.glyph
            color: tile.tint
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: tile.value
            font.bold: true
            font.pixelSize: 16
            elide: Text.ElideRight
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: tile.caption
            font.pixelSize: 12
            color: page.muted
            elide: Text.ElideRight
        }
    }

    WindowFrame {
        anchors.fill: parent

        PageHeader {
            id: header
            width: parent.width
            title: Texts.revision >= 0 ? Texts.t("trafficDetails") : ""

            RefreshButton {
                objectName: "trafficLog.refresh"
                isLoading: traffic.isLoading || traffic.isRefreshing
                onPressed: traffic.refresh()
            }
        }

        Item {
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            LoadingIndicator {
                anchors.centerIn: parent
                width: 36
                height: 36
                lineWidth: 3
                color: Theme.primary
                visible: traffic.isLoading
            }

            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 12
                visible: !traffic.isLoading && traffic.errorMessage !== ""
                VectorIcon {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 56
                    Layout.preferredHeight: 56
                    glyph: "error"
                    color: "#EF4444"
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: traffic.errorMessage
                    textFormat: Text.PlainText
                }
                Button {
                    objectName: "trafficLog.retry"
                    Layout.alignment: Qt.AlignHCenter
                    highlighted: true
                    Material.accent: Theme.primary
                    text: Texts.revision >= 0 ? Texts.t("retry") : ""
                    onClicked: traffic.retry()
                }
            }

            ColumnLayout {
                anchors.centerIn: parent
                spacing: 12
                visible: !traffic.isLoading && traffic.errorMessage === "" && traffic.empty
                VectorIcon {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 64
                    Layout.preferredHeight: 64
                    glyph: "speed"
                    color: page.muted
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: Texts.revision >= 0 ? Texts.t("noTrafficRecords") : ""
                    color: page.muted
                }
            }

            Flickable {
                id: list
                objectName: "trafficLog.list"
                anchors.fill: parent
                visible: !traffic.isLoading && traffic.errorMessage === "" && !traffic.empty
                clip: true
                contentHeight: column.implicitHeight + 80

                ColumnLayout {
                    id: column
                    x: 4
                    width: list.width - 8
                    spacing: 0

                    VeiledCard {
                        Layout.fillWidth: true
                        visible: !traffic.metron
                        ColumnLayout {
                            width: parent.width
                            spacing: 12
                            Label {
                                horizontalAlignment: Text.AlignLeft
                                text: Texts.revision >= 0 ? Texts.t("trafficStatistics") : ""
                                font.bold: true
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                Tile {
                                    glyph: "trendUp"
                                    tint: "#6366F1"
                                    value: traffic.uploadTotal
                                    caption: Texts.revision >= 0 ? Texts.t("upload") : ""
                                }
                                Tile {
                                    glyph: "trendDown"
                                    tint: Theme.primary
                                    value: traffic.downloadTotal
                                    caption: Texts.revision >= 0 ? Texts.t("download") : ""
                                }
                                Tile {
                                    glyph: "speed"
                                    tint: "#F97316"
                                    value: traffic.total
                                    caption: Texts.revision >= 0 ? Texts.t("total") : ""
                                }
                            }
                        }
                    }

                    VeiledCard {
                        Layout.fillWidth: true
                        visible: !traffic.metron
                        ColumnLayout {
                            width: parent.width
                            spacing: 12
                            RowLayout {
                                Layout.fillWidth: true
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignLeft
                                    text: Texts.revision >= 0 ? Texts.f("thisMonthDays", [traffic.chart.count]) : ""
                                    font.bold: true
                                }
                                Repeater {
                                    model: [
                                        { color: "#6366F1", key: "upload" },
                                        { color: Theme.primary, key: "download" }
                                    ]
                                    delegate: Row {
                                        id: legend
                                        required property var modelData
                                        spacing: 4
                                        Rectangle {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: 10
                                            height: 10
                                            radius: 3
                                            color: legend.modelData.color
                                        }
                                        Label {
                                            text: Texts.revision >= 0 ? Texts.t(legend.modelData.key) : ""
                                            font.pixelSize: 12
                                        }
                                    }
                                }
                            }
                            TrafficChart {
                                Layout.fillWidth: true
                                Layout.preferredHeight: 200
                                model: traffic.chart
                            }
                        }
                    }

                    Label {
                        Layout.leftMargin: 20
                        Layout.topMargin: 8
                        visible: !traffic.metron
                        horizontalAlignment: Text.AlignLeft
                        text: Texts.revision >= 0 ? Texts.t("dailyDetails") : ""
                        font.bold: true
                    }

                    Repeater {
                        model: traffic.metron ? null : traffic.days
                        delegate: VeiledCard {
                            id: dayRow
                            required property string date
                            required property string upload
                            required property string download
                            required property string total
                            Layout.fillWidth: true
                            RowLayout {
                                width: parent.width
                                spacing: 12
                                Rectangle {
                                    Layout.preferredWidth: 44
                                    Layout.preferredHeight: 64
                                    radius: 10
                                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                                    Label {
                                        anchors.fill: parent
                                        anchors.margins: 2
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                        wrapMode: Text.Wrap
                                        text: dayRow.date
                                        font.pixelSize: 12
                                        font.bold: true
                                        color: Theme.primary
                                    }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 6
                                    RowLayout {
                                        spacing: 16
                                        Label {
                                            horizontalAlignment: Text.AlignLeft
                                            text: "↑ " + dayRow.upload
                                            color: "#6366F1"
                                        }
                                        Label {
                                            text: "↓ " + dayRow.download
                                            color: Theme.primary
                                        }
                                    }
                                    Label {
                                        horizontalAlignment: Text.AlignLeft
                                        text: dayRow.total
                                        font.pixelSize: 12
                                        color: page.muted
                                    }
                                }
                            }
                        }
                    }

                    VeiledCard {
                        Layout.fillWidth: true
                        visible: traffic.metron
                        ColumnLayout {
                            width: parent.width
                            spacing: 12
                            Label {
                                horizontalAlignment: Text.AlignLeft
                                text: Texts.revision >= 0 ? Texts.t("trafficStatistics") : ""
                                font.bold: true
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                Tile {
                                    glyph: "speed"
                                    value: traffic.metronTotal
                                    caption: Texts.revision >= 0 ? Texts.t("totalUsedTraffic") : ""
                                }
                                Tile {
                                    glyph: "info"
                                    tint: "#6366F1"
                                    value: String(traffic.count)
                                    caption: Texts.revision >= 0 ? Texts.t("usageRecords") : ""
                                }
                            }
                        }
                    }

                    Label {
                        Layout.leftMargin: 20
                        Layout.topMargin: 8
                        visible: traffic.metron
                        horizontalAlignment: Text.AlignLeft
                        text: Texts.revision >= 0 ? Texts.f("usageRecordsCount", [traffic.count]) : ""
                        font.bold: true
                    }

                    VeiledCard {
                        Layout.fillWidth: true
                        visible: traffic.metron
                        ColumnLayout {
                            width: parent.width
                            spacing: 10
                            Repeater {
                                model: traffic.metron ? traffic.entries : null
                                delegate: RowLayout {
                                    id: entry
                                    required property string node
                                    required property string time
                                    required property string traffic
                                    Layout.fillWidth: true
                                    spacing: 12
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 2
                                        Label {
                                            Layout.fillWidth: true
                                            horizontalAlignment: Text.AlignLeft
                                            text: entry.node
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                        }
                                        Label {
                                            horizontalAlignment: Text.AlignLeft
                                            text: entry.time
                                            font.pixelSize: 12
                                            color: page.muted
                                        }
                                    }
                                    Rectangle {
                                        implicitWidth: chipText.implicitWidth + 16
                                        implicitHeight: 26
                                        radius: 13
                                        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                                        Label {
                                            id: chipText
                                            anchors.centerIn: parent
                                            text: entry.traffic
                                            textFormat: Text.PlainText
                                            color: Theme.primary
                                            font.pixelSize: 12
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
