import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The subscription card: plan and status, the usage bar, the used and
// remaining traffic, the usage warning, expiry and balance, and the shop buttons.
GlassCard {
    id: card
    required property ProfileState holder
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    readonly property color textSecondary: Theme.dark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
    // The subscription's state colours: not valid, used up; nearly used up.
    readonly property color stateRed: "#F44336"
    readonly property color stateOrange: "#FF9800"
    readonly property real innerWidth: card.width - card.margin.left - card.margin.right - card.contentInsets.left
                                       - card.contentInsets.right

    Item {
        width: card.innerWidth
        height: 60
        visible: card.holder.card !== "user"
        LoadingIndicator {
            anchors.centerIn: parent
            width: 24
            height: 24
            color: Theme.primary
            visible: card.holder.card === "loading"
        }
        Label {
            anchors.centerIn: parent
            visible: card.holder.card === "empty"
            text: Texts.revision >= 0 ? Texts.t("noSubscriptionInfo") : ""
            color: "#9E9E9E"
        }
    }

    ColumnLayout {
        width: card.innerWidth
        visible: card.holder.card === "user"
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "profile.plan"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: card.holder.plan
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: card.textPrimary
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            Rectangle {
                readonly property color tint: card.holder.status === "valid" ? Theme.primary : card.stateRed
                Layout.preferredWidth: statusText.implicitWidth + 16
                Layout.preferredHeight: statusText.implicitHeight + 8
                radius: 8
                color: Qt.rgba(tint.r, tint.g, tint.b, 0.2)
                Label {
                    id: statusText
                    anchors.centerIn: parent
                    text: card.holder.statusLabel
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: parent.tint
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 6
            radius: 3
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.1) : "#E0E0E0"
            Rectangle {
                objectName: "profile.usageBar"
                width: parent.width * card.holder.ratio
                height: parent.height
                radius: 3
                color: Theme.primary
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: card.holder.used
                font.pixelSize: 13
                color: card.textSecondary
            }
            Label {
                text: card.holder.remaining
                font.pixelSize: 13
                color: card.textSecondary
            }
        }

        Rectangle {
            id: warningStrip
            objectName: "profile.warning"
            visible: card.holder.warningLevel.length > 0
            readonly property color tint: card.holder.warningLevel === "red" ? card.stateRed : card.stateOrange
            Layout.fillWidth: true
            Layout.preferredHeight: warningRow.implicitHeight + 16
            radius: 8
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
            RowLayout {
                id: warningRow
                anchors.fill: parent
                anchors.margins: 8
                spacing: 8
                VectorIcon {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    glyph: card.holder.warningLevel === "red" ? "warning" : "info"
                    color: warningStrip.tint
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: card.holder.warningText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: warningStrip.tint
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "profile.expiry"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: card.holder.expiry
                font.pixelSize: 13
                color: card.textSecondary
            }
            Label {
                objectName: "profile.balance"
                text: card.holder.balance
                font.pixelSize: 13
                color: card.textSecondary
            }
        }

        // Qt 6.4 has no bound component behaviour: the delegate reads the file's ids.
        // qmllint disable unqualified
        Repeater {
            model: card.holder.buttons
            delegate: Button {
                required property string modelData
                objectName: "profile." + modelData
                Layout.fillWidth: true
                text: Texts.revision >= 0 ? Texts.t(modelData === "reset" ? "resetTraffic"
                                                    : modelData === "renew" ? "renew" : "buySubscription") : ""
                highlighted: true
                Material.accent: modelData === "reset" ? card.stateOrange : Theme.primary
                onClicked: card.holder.tapButton(modelData)
            }
        }
        // qmllint enable unqualified
    }
}
