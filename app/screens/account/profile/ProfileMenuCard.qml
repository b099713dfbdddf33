import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The menu card: theme mode, orders, traffic log, invite, user settings and
// more options, each a row with its icon, title, subtitle and a chevron.
GlassCard {
    id: card
    required property ProfileState holder
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    contentInsets: ({ left: 0, top: 4, right: 0, bottom: 4 })

    Column {
        width: card.width - card.margin.left - card.margin.right

        // Qt 6.4 has no bound component behaviour: the delegate reads the file's ids.
        // qmllint disable unqualified
        Repeater {
            model: card.holder.menu
            delegate: Item {
                id: rowItem
                required property int index
                required property string row
                required property string title
                required property string subtitle
                required property string icon
                objectName: "profile.menu." + row
                width: parent.width
                height: 64

                Rectangle {
                    visible: rowItem.index > 0
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    height: 1
                    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : "#EEEEEE"
                }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 12
                    Rectangle {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        radius: 10
                        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
                        VectorIcon {
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            glyph: rowItem.icon
                            color: Theme.primary
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
                            text: rowItem.title
                            font.pixelSize: 15
                            font.weight: Font.Medium
                            color: card.textPrimary
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
                            text: rowItem.subtitle
                            font.pixelSize: 13
                            color: "#9E9E9E"
                            elide: Text.ElideRight
                        }
                    }
                    VectorIcon {
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                        glyph: "forward"
                        mirror: rowItem.LayoutMirroring.enabled
                        color: "#9E9E9E"
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.holder.tapMenuRow(rowItem.row)
                }
            }
        }
        // qmllint enable unqualified
    }
}
