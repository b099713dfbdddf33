import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The proxy settings: the local port (edited in a dialog), the address copied
// on tap, the custom rules entry with its summary and three switches.
Page {
    id: page
    objectName: "page.settings"
    background: null
    readonly property SettingsScreenState settingsState: settings

    SettingsScreenState {
        id: settings
    }

    PageBackground {
        anchors.fill: parent

        WindowFrame {
            anchors.fill: parent

            PageHeader {
                id: header
                width: parent.width
                title: Texts.revision >= 0 ? Texts.t("settings") : ""
            }

            Flickable {
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                contentHeight: card.implicitHeight + 40
                clip: true

                GlassCard {
                    id: card
                    y: 20
                    width: parent.width
                    margin: ({ left: 20, top: 0, right: 20, bottom: 0 })
                    contentInsets: ({ left: 0, top: 4, right: 0, bottom: 4 })

                    Column {
                        width: card.width - card.margin.left - card.margin.right

                        OptionRow {
                            objectName: "settings.portRow"
                            width: parent.width
                            glyph: "power"
                            title: Texts.revision >= 0 ? Texts.t("proxyPort") : ""
                            subtitle: Texts.revision >= 0 ? Texts.f("currentPort", [settings.port]) : ""
                            onTapped: settings.editProxyPort()
                        }
                        OptionRow {
                            objectName: "settings.addressRow"
                            width: parent.width
                            divider: true
                            glyph: "network"
                            title: Texts.revision >= 0 ? Texts.t("copyProxyAddress") : ""
                            subtitle: settings.address
                            onTapped: settings.copyProxyAddress()
                        }
                        OptionRow {
                            objectName: "settings.rulesRow"
                            width: parent.width
                            divider: true
                            glyph: "routing"
                            title: Texts.revision >= 0 ? Texts.t("customRoutingRules") : ""
                            subtitle: settings.rulesSummary
                            onTapped: settings.openCustomRules()
                        }
                        OptionRow {
                            objectName: "settings.fetchViaProxy"
                            width: parent.width
                            divider: true
                            hasSwitch: true
                            glyph: "refresh"
                            title: Texts.revision >= 0 ? Texts.t("updateSubscriptionViaProxy") : ""
                            subtitle: Texts.revision >= 0 ? Texts.t("updateViaProxyHint") : ""
                            checked: settings.fetchViaProxy
                            onToggled: on => settings.toggleFetchViaProxy(on)
                        }
                        OptionRow {
                            objectName: "settings.rememberLastNode"
                            width: parent.width
                            divider: true
                            hasSwitch: true
                            glyph: "check"
                            title: Texts.revision >= 0 ? Texts.t("rememberLastNodeTitle") : ""
                            subtitle: Texts.revision >= 0 ? Texts.t("rememberLastNodeHint") : ""
                            checked: settings.rememberLastNode
                            onToggled: on => settings.toggleRememberLastNode(on)
                        }
                        OptionRow {
                            objectName: "settings.ipv6"
                            width: parent.width
                            divider: true
                            hasSwitch: true
                            glyph: "networkAuto"
                            title: Texts.revision >= 0 ? Texts.t("ipv6FullStackSupport") : ""
                            subtitle: Texts.revision >= 0 ? Texts.t("ipv6OffHint") : ""
                            checked: settings.ipv6
                            onToggled: on => settings.toggleIpv6(on)
                        }
                    }
                }
            }
        }
    }
}
