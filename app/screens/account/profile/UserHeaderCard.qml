import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The profile tab's first card: avatar, name, e-mail and the check-in chip.
GlassCard {
    id: card
    required property ProfileState holder
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)

    RowLayout {
        width: card.width - card.margin.left - card.margin.right - card.contentInsets.left - card.contentInsets.right
        spacing: 12

        Rectangle {
            Layout.preferredWidth: 50
            Layout.preferredHeight: 50
            radius: 25
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.2)
            VectorIcon {
                anchors.centerIn: parent
                width: 26
                height: 26
                glyph: "person"
                color: Theme.primary
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "profile.name"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: card.holder.name
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: card.textPrimary
                maximumLineCount: 2
                elide: Text.ElideRight
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "profile.subtitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: card.holder.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: "#9E9E9E"
                maximumLineCount: 2
                elide: Text.ElideRight
                wrapMode: Text.Wrap
            }
        }

        Rectangle {
            id: chip
            objectName: "profile.checkin"
            visible: card.holder.checkin.length > 0
            readonly property bool done: card.holder.checkin === "done"
            readonly property color tint: done ? "#9E9E9E" : Theme.primary
            Layout.preferredHeight: 30
            Layout.preferredWidth: chipRow.implicitWidth + 20
            radius: 15
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 4
                VectorIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    glyph: chip.done ? "check" : "bell"
                    color: chip.tint
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.revision >= 0 ? Texts.t(chip.done ? "checkedIn" : "checkIn") : ""
                    font.pixelSize: 13
                    color: chip.tint
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: card.holder.tapCheckin()
            }
        }
    }
}
