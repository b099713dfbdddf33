import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The invitation links of one code: one card, or a pager of cards with dots.
// Qt 6.4 has no bound component behaviour: the delegates and inline components read the page's ids.
// qmllint disable unqualified
ColumnLayout {
    id: pager
    property InviteScreenState holder: null
    // The RowListModel of the code's links.
    property var links: null
    property int codeIndex: 0
    readonly property int count: pager.links ? pager.links.count : 0
    spacing: 8
    visible: pager.count > 0

    component LinkCard: Rectangle {
        id: card
        required property int index
        required property string label
        required property string link
        required property string position
        radius: 12
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.03)
        border.width: 1
        border.color: Theme.dark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.06)

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                VectorIcon {
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    glyph: "network"
                    color: Theme.primary
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: card.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.bold: true
                }
                Label {
                    visible: card.position !== ""
                    text: card.position
                    font.pixelSize: 12
                    opacity: 0.6
                }
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: card.link
                textFormat: Text.PlainText
                font.pixelSize: 11
                opacity: 0.7
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Button {
                    objectName: "invite.copyLink." + pager.codeIndex + "." + card.index
                    Layout.fillWidth: true
                    flat: true
                    text: Texts.revision >= 0 ? Texts.t("copyLink") : ""
                    onClicked: pager.holder.copyToClipboard(card.link)
                }
                Button {
                    objectName: "invite.share." + pager.codeIndex + "." + card.index
                    Layout.fillWidth: true
                    flat: true
                    text: Texts.revision >= 0 ? Texts.t("share") : ""
                    onClicked: pager.holder.share(card.link)
                }
            }
        }
    }

    // One entry: the card alone.
    Repeater {
        model: pager.count === 1 ? pager.links : null
        delegate: LinkCard {
            Layout.fillWidth: true
            Layout.preferredHeight: 120
        }
    }

    SwipeView {
        id: swipe
        Layout.fillWidth: true
        Layout.preferredHeight: 120
        visible: pager.count > 1
        clip: true
        Repeater {
            model: pager.count > 1 ? pager.links : null
            delegate: LinkCard {}
        }
    }

    Row {
        Layout.alignment: Qt.AlignHCenter
        visible: pager.count > 1
        spacing: 6
        Repeater {
            model: pager.count > 1 ? pager.count : 0
            delegate: Rectangle {
                id: dot
                required property int index
                readonly property bool current: swipe.currentIndex === dot.index
                objectName: "invite.dot." + pager.codeIndex + "." + dot.index
                width: dot.current ? 16 : 6
                height: 6
                radius: 3
                color: dot.current ? Theme.primary : "#9E9E9E"
                Behavior on width {
                    NumberAnimation { duration: 200 }
                }
                TapHandler {
                    onTapped: swipe.setCurrentIndex(dot.index)
                }
            }
        }
    }
}
