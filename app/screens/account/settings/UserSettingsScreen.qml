import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The panel's e-mail reminders and automatic renewal as switches, and the
// Telegram binding card with its bot link, commands and unbind.
Page {
    id: page
    objectName: "page.user-settings"
    background: null
    readonly property alias settingsState: settings
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    readonly property color textSecondary: Theme.dark ? Qt.rgba(1, 1, 1, 0.6) : Qt.rgba(0, 0, 0, 0.6)
    readonly property color telegramColor: "#2AABEE"

    UserSettingsState {
        id: settings
    }

    function rowOf(field: string): var {
        const rows = settings.rows
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].field === field)
                return rows[i]
        }
        return null
    }

    component SettingRow: RowLayout {
        id: row
        property string field: ""
        property string titleKey: ""
        property string hintKey: ""
        // Inline components see no ids of the page: it hands these in.
        property var entry: null
        property color primaryText
        property color secondaryText
        signal tapped()
        visible: row.entry !== null
        width: parent ? parent.width : 0
        spacing: 12

        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 10
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
            VectorIcon {
                anchors.centerIn: parent
                width: 20
                height: 20
                glyph: "bell"
                color: Theme.primary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: Texts.revision >= 0 ? Texts.t(row.titleKey) : ""
                color: row.primaryText
                font.pixelSize: 15
                font.weight: Font.Medium
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: Texts.revision >= 0 ? Texts.t(row.hintKey) : ""
                color: row.secondaryText
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
        Switch {
            objectName: "userSettings.switch." + row.field
            scale: 0.7
            checkable: false
            checked: row.entry !== null && row.entry.value
            onClicked: row.tapped()
            BusyIndicator {
                anchors.centerIn: parent
                width: 20
                height: 20
                running: row.entry !== null && row.entry.busy
                visible: running
            }
        }
    }

    component Heading: Label {
        width: parent ? parent.width : 0
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: 16
        font.bold: true
    }

    PageBackground {
        anchors.fill: parent

        WindowFrame {
            anchors.fill: parent

            PageHeader {
                id: header
                width: parent.width
                title: Texts.revision >= 0 ? Texts.t("notificationsAndSettings") : ""
            }

            Flickable {
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                contentHeight: column.implicitHeight + 40
                clip: true

                Column {
                    id: column
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 12

                    Heading {
                        color: page.textPrimary
                        text: Texts.revision >= 0 ? Texts.t("emailNotifications") : ""
                    }
                    GlassCard {
                        width: parent.width
                        height: notices.implicitHeight + 32
                        margin: ({ left: 0, top: 0, right: 0, bottom: 0 })
                        Column {
                            id: notices
                            width: parent.width
                            spacing: 12
                            SettingRow {
                                field: "remind_expire"
                                entry: page.rowOf("remind_expire")
                                primaryText: page.textPrimary
                                secondaryText: page.textSecondary
                                onTapped: settings.tapSwitch("remind_expire")
                                titleKey: "expiryReminder"
                                hintKey: "expiryReminderHint"
                            }
                            Rectangle {
                                width: parent.width
                                height: 1
                                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
                            }
                            SettingRow {
                                field: "remind_traffic"
                                entry: page.rowOf("remind_traffic")
                                primaryText: page.textPrimary
                                secondaryText: page.textSecondary
                                onTapped: settings.tapSwitch("remind_traffic")
                                titleKey: "trafficReminder"
                                hintKey: "trafficReminderHint"
                            }
                        }
                    }

                    Item {
                        width: 1
                        height: 16
                        visible: settings.telegramShown
                    }
                    Heading {
                        color: page.textPrimary
                        visible: settings.telegramShown
                        text: Texts.revision >= 0 ? Texts.t("telegramNotifications") : ""
                    }
                    GlassCard {
                        objectName: "userSettings.telegram"
                        visible: settings.telegramShown
                        width: parent.width
                        height: telegram.implicitHeight + 32
                        margin: ({ left: 0, top: 0, right: 0, bottom: 0 })
                        Column {
                            id: telegram
                            width: parent.width
                            spacing: 12
                            RowLayout {
                                width: parent.width
                                spacing: 12
                                Rectangle {
                                    Layout.preferredWidth: 48
                                    Layout.preferredHeight: 48
                                    radius: 12
                                    gradient: Gradient {
                                        GradientStop { position: 0; color: page.telegramColor }
                                        GradientStop { position: 1; color: Qt.darker(page.telegramColor, 1.2) }
                                    }
                                    VectorIcon {
                                        anchors.centerIn: parent
                                        width: 24
                                        height: 24
                                        glyph: "send"
                                        color: "#FFFFFF"
                                    }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        horizontalAlignment: Text.AlignLeft
                                        text: Texts.revision >= 0 ? Texts.t(settings.bound ? "telegramBound" : "telegramNotBound") : ""
                                        color: page.textPrimary
                                        font.pixelSize: 15
                                        font.weight: Font.Medium
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        horizontalAlignment: Text.AlignLeft
                                        text: "Telegram"
                                        color: page.textSecondary
                                        font.pixelSize: 12
                                    }
                                }
                                Label {
                                    id: statusChip
                                    readonly property color tint: settings.bound ? Theme.primary : "#FF9800"
                                    text: Texts.revision >= 0 ? Texts.t(settings.bound ? "bound" : "notBound") : ""
                                    color: tint
                                    font.pixelSize: 12
                                    leftPadding: 8
                                    rightPadding: 8
                                    topPadding: 3
                                    bottomPadding: 3
                                    background: Rectangle {
                                        radius: 10
                                        color: Qt.rgba(statusChip.tint.r, statusChip.tint.g, statusChip.tint.b, 0.12)
                                    }
                                }
                            }
                            Rectangle {
                                width: parent.width
                                height: 1
                                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
                            }
                            Button {
                                objectName: "userSettings.unbind"
                                visible: settings.unbindButton
                                width: parent.width
                                flat: true
                                text: Texts.revision >= 0 ? Texts.t("unbindTelegram") : ""
                                font.capitalization: Font.MixedCase
                                Material.foreground: "#F44336"
                                background: Rectangle {
                                    radius: 10
                                    color: "transparent"
                                    border.color: "#F44336"
                                }
                                onClicked: settings.tapUnbind()
                            }
                            Label {
                                visible: !settings.unbindButton && settings.bot.length === 0
                                width: parent.width
                                horizontalAlignment: Text.AlignLeft
                                wrapMode: Text.Wrap
                                text: Texts.revision >= 0 ? Texts.t("botNotAvailable") : ""
                                color: page.textSecondary
                            }
                            Column {
                                visible: settings.bot.length > 0
                                width: parent.width
                                spacing: 10
                                Label {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignLeft
                                    text: Texts.revision >= 0 ? Texts.t(settings.bound ? "unbindSteps" : "bindSteps") : ""
                                    color: page.textPrimary
                                    font.weight: Font.Medium
                                }
                                RowLayout {
                                    width: parent.width
                                    spacing: 8
                                    Label {
                                        text: "1"
                                        color: page.telegramColor
                                        font.bold: true
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        horizontalAlignment: Text.AlignLeft
                                        wrapMode: Text.Wrap
                                        text: Texts.revision >= 0 ? Texts.t("openTelegramAndSearch") : ""
                                        color: page.textSecondary
                                    }
                                    Button {
                                        objectName: "userSettings.openBot"
                                        flat: true
                                        text: settings.bot
                                        // The bot's name and the command as written, not in capitals.
                                        font.capitalization: Font.MixedCase
                                        Material.foreground: page.telegramColor
                                        onClicked: settings.tapOpenBot()
                                    }
                                }
                                RowLayout {
                                    width: parent.width
                                    spacing: 8
                                    Label {
                                        text: "2"
                                        color: page.telegramColor
                                        font.bold: true
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        horizontalAlignment: Text.AlignLeft
                                        wrapMode: Text.Wrap
                                        text: Texts.revision >= 0 ? Texts.t(settings.bound ? "sendUnbindToBot" : "sendCommandToBot") : ""
                                        color: page.textSecondary
                                    }
                                    Button {
                                        objectName: "userSettings.copyCommand"
                                        flat: true
                                        text: settings.command
                                        font.family: "monospace"
                                        font.capitalization: Font.MixedCase
                                        onClicked: settings.tapCopyCommand()
                                    }
                                }
                            }
                        }
                    }

                    Item {
                        width: 1
                        height: 16
                        visible: page.rowOf("auto_renewal") !== null
                    }
                    Heading {
                        color: page.textPrimary
                        visible: page.rowOf("auto_renewal") !== null
                        text: Texts.revision >= 0 ? Texts.t("renewalSettings") : ""
                    }
                    GlassCard {
                        visible: page.rowOf("auto_renewal") !== null
                        width: parent.width
                        height: renewal.implicitHeight + 32
                        margin: ({ left: 0, top: 0, right: 0, bottom: 0 })
                        SettingRow {
                            id: renewal
                            field: "auto_renewal"
                            entry: page.rowOf("auto_renewal")
                            primaryText: page.textPrimary
                            secondaryText: page.textSecondary
                            onTapped: settings.tapSwitch("auto_renewal")
                            titleKey: "autoRenewalTitle"
                            hintKey: "automaticallyRenewWhenPlanExpires"
                        }
                    }
                }
            }
        }
    }
}
