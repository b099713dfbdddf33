import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The language page: one row per configured locale code; a tap switches the
// locale without waiting and the page stays, rebuilt in the new language.
Page {
    id: page
    objectName: "languageScreen"
    background: null
    readonly property color checkColor: Theme.primary
    readonly property alias languages: languages

    LanguageListModel {
        id: languages
    }

    WindowFrame {
        anchors.fill: parent

        PageBackground {
            anchors.fill: parent

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                PageHeader {
                    Layout.fillWidth: true
                    title: Texts.revision >= 0 ? Texts.t("language") : ""
                }

                Flickable {
                    id: scroller
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentHeight: card.height + 16
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}

                    GlassCard {
                        id: card
                        x: 8
                        width: scroller.width - 16
                        // The rows bring their own padding.
                        contentInsets: ({ left: 0, top: 0, right: 0, bottom: 0 })

                        Column {
                            id: rows
                            width: parent.width

                            // Qt 6.4 has no bound component behaviour: the delegate reads the page's ids.
                            // qmllint disable unqualified
                            Repeater {
                                model: languages
                                delegate: Column {
                                    id: entry
                                    required property int index
                                    required property string code
                                    required property string name
                                    required property string flagSource
                                    required property bool selected
                                    width: rows.width

                                    Rectangle {
                                        visible: entry.index > 0
                                        width: parent.width - 32
                                        x: 16
                                        height: 1
                                        color: Theme.divider
                                        opacity: 0.6
                                    }

                                    ItemDelegate {
                                        objectName: "languageRow_" + entry.code
                                        width: parent.width
                                        height: 64
                                        onClicked: Toasts.show(languages.choose(entry.code), 3000, "text")

                                        contentItem: RowLayout {
                                            spacing: 14
                                            FlagIcon {
                                                objectName: "flag_" + entry.code
                                                Layout.preferredWidth: 36
                                                Layout.preferredHeight: 36
                                                source: entry.flagSource
                                                tint: page.checkColor
                                            }
                                            ColumnLayout {
                                                Layout.fillWidth: true
                                                spacing: 2
                                                Label {
                                                    Layout.fillWidth: true
                                                    text: entry.name
                                                    color: Theme.onSurface
                                                    font.pixelSize: 16
                                                    font.weight: Font.Medium
                                                    horizontalAlignment: Text.AlignLeft
                                                }
                                                Label {
                                                    Layout.fillWidth: true
                                                    text: entry.code
                                                    color: Theme.onSurfaceVariant
                                                    opacity: 0.7
                                                    font.pixelSize: 12
                                                    horizontalAlignment: Text.AlignLeft
                                                }
                                            }
                                            VectorIcon {
                                                objectName: "check_" + entry.code
                                                visible: entry.selected
                                                Layout.preferredWidth: 24
                                                Layout.preferredHeight: 24
                                                color: page.checkColor
                                                lineWidth: 2.4
                                                path: "M5 12.5 L10 17.5 L19 7"
                                            }
                                        }
                                    }
                                }
                            }
                            // qmllint enable unqualified
                        }
                    }
                }
            }
        }
    }
}
