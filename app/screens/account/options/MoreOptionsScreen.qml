import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The entries the profile tab has no room for, in one card; which rows show
// follows the panel and the configuration.
Page {
    id: page
    objectName: "page.more-options"
    background: null
    readonly property MoreOptionsState moreOptionsState: options

    MoreOptionsState {
        id: options
    }

    PageBackground {
        anchors.fill: parent

        WindowFrame {
            anchors.fill: parent

            PageHeader {
                id: header
                width: parent.width
                title: Texts.revision >= 0 ? Texts.t("moreOptions") : ""
            }

            Flickable {
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                contentHeight: card.implicitHeight + 24
                clip: true

                GlassCard {
                    id: card
                    width: parent.width
                    contentInsets: ({ left: 0, top: 4, right: 0, bottom: 4 })

                    Column {
                        width: card.width - card.margin.left - card.margin.right

                        // Qt 6.4 has no bound component behaviour: the rows read the page's ids.
                        // qmllint disable unqualified
                        Repeater {
                            model: options.rows
                            delegate: OptionRow {
                                required property int index
                                required property string name
                                required property string icon
                                required title
                                required subtitle
                                required destructive
                                objectName: "moreOptions.row." + name
                                width: parent ? parent.width : 0
                                glyph: icon
                                divider: index > 0
                                onTapped: options.tapRow(name)
                            }
                        }
                        // qmllint enable unqualified
                    }
                }
            }
        }
    }
}
