import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The provider's community channels and official websites; a tap opens one
// outside the application.
Page {
    id: page
    objectName: "page.contact-links"
    background: null
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : "#1A1A1A"
    readonly property color divider: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : "#EEEEEE"

    ContactLinksState {
        id: holder
        dark: Theme.dark
    }

    PageBackground {
        anchors.fill: parent
    }

    WindowFrame {
        anchors.fill: parent

        PageHeader {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 28
            title: Texts.revision >= 0 ? Texts.t("communityAndWebsite") : ""
        }

        Label {
            objectName: "contactLinks.empty"
            visible: holder.empty
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: header.bottom
            anchors.topMargin: 60
            text: Texts.revision >= 0 ? Texts.t("noCommunityOrWebsite") : ""
            color: "#9E9E9E"
        }

        // Qt 6.4 has no bound component behaviour: the delegate reads the file's ids.
        // qmllint disable unqualified
        component LinkCard: Rectangle {
            id: linkCard
            required property var links
            required property string kind
            Layout.fillWidth: true
            Layout.preferredHeight: rows.implicitHeight
            radius: 14
            clip: true
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : "#FFFFFF"

            Column {
                id: rows
                width: parent.width
                Repeater {
                    model: linkCard.links
                    delegate: Item {
                        id: row
                        required property int index
                        required property string name
                        required property string address
                        required property string url
                        required property string icon
                        required property string color
                        objectName: "contactLinks." + linkCard.kind + "." + index
                        width: rows.width
                        height: 68
                        readonly property color tint: linkCard.kind === "community" ? row.color : Theme.primary

                        Rectangle {
                            visible: row.index > 0
                            x: 68
                            width: parent.width - 68
                            height: 1
                            color: page.divider
                        }
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.rightMargin: 16
                            spacing: 14
                            Rectangle {
                                Layout.preferredWidth: 40
                                Layout.preferredHeight: 40
                                radius: 10
                                color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.12)
                                Image {
                                    anchors.centerIn: parent
                                    visible: row.icon.length > 0
                                    source: row.icon
                                    sourceSize.width: 22
                                    sourceSize.height: 22
                                    width: 22
                                    height: 22
                                }
                                VectorIcon {
                                    anchors.centerIn: parent
                                    visible: row.icon.length === 0
                                    width: 20
                                    height: 20
                                    glyph: linkCard.kind === "community" ? "person" : "language"
                                    color: row.tint
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: row.name
                                    textFormat: Text.PlainText
                                    font.pixelSize: 15
                                    font.weight: Font.Medium
                                    color: page.textPrimary
                                    elide: Text.ElideRight
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: row.address
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: "#9E9E9E"
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                            }
                            VectorIcon {
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                                glyph: "forward"
                                mirror: row.LayoutMirroring.enabled
                                color: "#9E9E9E"
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: holder.open(row.url)
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified

        Flickable {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            contentHeight: column.implicitHeight + 40
            clip: true
            visible: !holder.empty

            ColumnLayout {
                id: column
                x: 20
                y: 8
                width: parent.width - 40
                spacing: 0

                Label {
                    visible: holder.communityCount > 0
                    Layout.leftMargin: 4
                    text: Texts.revision >= 0 ? Texts.t("community") : ""
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: "#9E9E9E"
                }
                Item {
                    visible: holder.communityCount > 0
                    Layout.preferredHeight: 8
                }
                LinkCard {
                    visible: holder.communityCount > 0
                    links: holder.community
                    kind: "community"
                }
                Item {
                    visible: holder.communityCount > 0
                    Layout.preferredHeight: 20
                }
                Label {
                    visible: holder.websiteCount > 0
                    Layout.leftMargin: 4
                    text: Texts.revision >= 0 ? Texts.t("website") : ""
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: "#9E9E9E"
                }
                Item {
                    visible: holder.websiteCount > 0
                    Layout.preferredHeight: 8
                }
                LinkCard {
                    visible: holder.websiteCount > 0
                    links: holder.websites
                    kind: "website"
                }
            }
        }
    }
}
