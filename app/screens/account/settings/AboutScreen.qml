import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmer.App

// The application's identity, its versions with the update check, the log
// export (with file logging on), the GeoIP database and the feature lines.
Page {
    id: page
    objectName: "page.about"
    background: null
    readonly property alias aboutState: aboutHolder
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    readonly property color textSecondary: Theme.dark ? Qt.rgba(1, 1, 1, 0.6) : Qt.rgba(0, 0, 0, 0.6)

    AboutState {
        id: aboutHolder
    }

    PageBackground {
        anchors.fill: parent

        WindowFrame {
            anchors.fill: parent

            PageHeader {
                id: header
                width: parent.width
                title: Texts.revision >= 0 ? Texts.t("about") : ""
            }

            Flickable {
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                contentHeight: column.implicitHeight + 24
                clip: true

                Column {
                    id: column
                    width: parent.width
                    topPadding: 8

                    GlassCard {
                        width: parent.width
                        height: identity.implicitHeight + 48
                        Column {
                            id: identity
                            width: parent.width
                            spacing: 8
                            Image {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 64
                                height: 64
                                sourceSize.width: 128
                                sourceSize.height: 128
                                source: "qrc:/assets/images/icon/app_icon.png"
                            }
                            Label {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: "Tamsel"
                                font.pixelSize: 24
                                font.bold: true
                                color: page.textPrimary
                            }
                            Label {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: Texts.revision >= 0 ? Texts.t("multiPlatformProxyApp") : ""
                                color: page.textSecondary
                            }
                        }
                    }

                    CoreVersionCard {
                        width: parent.width
                        about: aboutHolder
                    }

                    GlassCard {
                        visible: aboutHolder.exportCard
                        width: parent.width
                        height: visible ? exportRows.implicitHeight + 48 : 0
                        Column {
                            id: exportRows
                            width: parent.width
                            spacing: 8
                            RowLayout {
                                width: parent.width
                                spacing: 8
                                VectorIcon {
                                    Layout.preferredWidth: 20
                                    Layout.preferredHeight: 20
                                    glyph: "file"
                                    color: Theme.primary
                                }
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignLeft
                                    text: Texts.revision >= 0 ? Texts.t("exportLogFile") : ""
                                    color: page.textPrimary
                                    font.bold: true
                                    font.pixelSize: 16
                                }
                            }
                            Label {
                                width: parent.width
                                horizontalAlignment: Text.AlignLeft
                                wrapMode: Text.Wrap
                                text: Texts.revision >= 0 ? Texts.t("logPrivacyNotice") : ""
                                color: page.textSecondary
                                font.pixelSize: 12
                            }
                            AboutActionButton {
                                objectName: "about.exportLogs"
                                width: parent.width
                                enabled: aboutHolder.exportEnabled
                                glyph: "download"
                                busy: aboutHolder.exportingLogs
                                accent: aboutHolder.exportEnabled || aboutHolder.exportingLogs ? Theme.primary : "#9E9E9E"
                                label: Texts.revision >= 0 ? Texts.t("exportLogFile") : ""
                                onClicked: aboutHolder.tapExportLogs()
                            }
                        }
                    }

                    GeodataCard {
                        width: parent.width
                        about: aboutHolder
                    }

                    FeatureHighlights {
                        width: parent.width
                    }

                    Label {
                        width: parent.width
                        topPadding: 12
                        horizontalAlignment: Text.AlignHCenter
                        text: "© " + aboutHolder.year + " Tamsel"
                        color: page.textSecondary
                        font.pixelSize: 12
                    }
                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: Texts.revision >= 0 ? Texts.t("allRightsReserved") : ""
                        color: page.textSecondary
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
