import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The custom routing rules: the add-rule form with its type and policy
// pickers, the local rules and the remote rule lists.
Page {
    id: page
    objectName: "page.custom-rules"
    background: null
    readonly property CustomRulesScreenState rulesState: rules
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    readonly property color boxColor: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04)

    CustomRulesScreenState {
        id: rules
    }

    component Selector: Rectangle {
        id: selector
        property string glyph: ""
        property color glyphColor: "#9E9E9E"
        property string label: ""
        signal picked()
        implicitHeight: 44
        radius: 10
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04)
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 8
            spacing: 8
            VectorIcon {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                glyph: selector.glyph
                color: selector.glyphColor
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: selector.label
                elide: Text.ElideRight
                color: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
            }
            VectorIcon {
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
                glyph: "expand"
                color: "#9E9E9E"
            }
        }
        TapHandler {
            onTapped: selector.picked()
        }
    }

    component ErrorText: Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignLeft
        visible: text !== ""
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: "#EF5350"
    }

    PageBackground {
        anchors.fill: parent

        WindowFrame {
            anchors.fill: parent

            PageHeader {
                id: header
                width: parent.width
                title: Texts.revision >= 0 ? Texts.t("customRoutingRules") : ""
            }

            Flickable {
                objectName: "customRules.list"
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                contentHeight: cards.implicitHeight + 28
                clip: true

                Column {
                    id: cards
                    width: parent.width
                    topPadding: 8
                    spacing: 12

                    GlassCard {
                        id: addCard
                        width: parent.width
                        margin: ({ left: 16, top: 0, right: 16, bottom: 0 })
                        ColumnLayout {
                            width: addCard.width - 64
                            spacing: 10
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 10
                                Selector {
                                    objectName: "customRules.typeSelector"
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 3
                                    glyph: rules.typeIcon
                                    label: rules.typeLabel
                                    onPicked: rules.pickType()
                                }
                                Selector {
                                    objectName: "customRules.policySelector"
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 2
                                    glyph: rules.policyIcon
                                    glyphColor: rules.policyColor
                                    label: rules.policyLabel
                                    onPicked: rules.pickPolicy()
                                }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                TextField {
                                    objectName: "customRules.value"
                                    Layout.fillWidth: true
                                    placeholderText: rules.typeHint
                                    text: rules.value
                                    onTextEdited: rules.value = text
                                    onAccepted: rules.tapAddRule()
                                }
                                Rectangle {
                                    objectName: "customRules.addRule"
                                    Layout.preferredWidth: 44
                                    Layout.preferredHeight: 44
                                    radius: 10
                                    gradient: Gradient {
                                        orientation: Gradient.Horizontal
                                        GradientStop { position: 0; color: Theme.primary }
                                        GradientStop { position: 1; color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.8) }
                                    }
                                    VectorIcon {
                                        anchors.centerIn: parent
                                        width: 22
                                        height: 22
                                        glyph: "add"
                                        color: "#FFFFFF"
                                    }
                                    TapHandler {
                                        onTapped: rules.tapAddRule()
                                    }
                                }
                            }
                            ErrorText {
                                objectName: "customRules.valueError"
                                text: rules.valueError
                            }
                        }
                    }

                    GlassCard {
                        id: localCard
                        width: parent.width
                        visible: rules.local.count > 0
                        margin: ({ left: 16, top: 0, right: 16, bottom: 0 })
                        ColumnLayout {
                            width: localCard.width - 64
                            spacing: 10
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 12
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignLeft
                                    text: Texts.revision >= 0 ? Texts.t("localRulesTitle") : ""
                                    font.pixelSize: 15
                                    font.weight: Font.Medium
                                    color: page.textPrimary
                                }
                                Label {
                                    text: rules.localCountText
                                    font.pixelSize: 12
                                    color: "#9E9E9E"
                                }
                                Label {
                                    objectName: "customRules.clearLocal"
                                    text: Texts.revision >= 0 ? Texts.t("clearAll") : ""
                                    font.pixelSize: 13
                                    color: "#EF5350"
                                    TapHandler {
                                        onTapped: rules.tapClearLocal()
                                    }
                                }
                            }
                            Column {
                                Layout.fillWidth: true
                                // Qt 6.4 has no bound component behaviour: the rows read the page's ids.
                                // qmllint disable unqualified
                                Repeater {
                                    model: rules.local
                                    delegate: CustomRuleItem {
                                        required property int index
                                        required typeIcon
                                        required typeLabel
                                        required value
                                        required policyLabel
                                        required property string color
                                        width: parent ? parent.width : 0
                                        policyColor: color
                                        divider: index < rules.local.count - 1
                                        deleteName: "customRules.deleteLocal." + index
                                        onDeleted: rules.tapRemoveLocal(index)
                                    }
                                }
                                // qmllint enable unqualified
                            }
                        }
                    }

                    GlassCard {
                        id: remoteCard
                        width: parent.width
                        margin: ({ left: 16, top: 0, right: 16, bottom: 0 })
                        ColumnLayout {
                            width: remoteCard.width - 64
                            spacing: 10
                            RowLayout {
                                Layout.fillWidth: true
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignLeft
                                    text: Texts.revision >= 0 ? Texts.t("remoteRulesUrl") : ""
                                    font.pixelSize: 15
                                    font.weight: Font.Medium
                                    color: page.textPrimary
                                }
                                LoadingIndicator {
                                    Layout.preferredWidth: 16
                                    Layout.preferredHeight: 16
                                    visible: rules.isRefreshing
                                    color: Theme.primary
                                }
                                Item {
                                    objectName: "customRules.refresh"
                                    Layout.preferredWidth: 28
                                    Layout.preferredHeight: 28
                                    visible: rules.remote.count > 0 && !rules.isRefreshing
                                    VectorIcon {
                                        anchors.centerIn: parent
                                        width: 18
                                        height: 18
                                        glyph: "refresh"
                                        color: Theme.primary
                                    }
                                    TapHandler {
                                        onTapped: rules.tapRefresh()
                                    }
                                }
                            }
                            Column {
                                Layout.fillWidth: true
                                spacing: 8
                                // qmllint disable unqualified
                                Repeater {
                                    model: rules.remote
                                    delegate: Rectangle {
                                        id: remoteRow
                                        required property int index
                                        required property string url
                                        required property string label
                                        required property string countText
                                        objectName: "customRules.remote." + index
                                        width: parent ? parent.width : 0
                                        height: 52
                                        radius: 10
                                        color: page.boxColor
                                        MouseArea {
                                            anchors.fill: parent
                                            cursorShape: Qt.PointingHandCursor
                                            onClicked: rules.showPreview(remoteRow.url)
                                        }
                                        RowLayout {
                                            anchors.fill: parent
                                            anchors.leftMargin: 12
                                            anchors.rightMargin: 4
                                            spacing: 8
                                            VectorIcon {
                                                Layout.preferredWidth: 18
                                                Layout.preferredHeight: 18
                                                glyph: "network"
                                                color: Theme.primary
                                            }
                                            Label {
                                                Layout.fillWidth: true
                                                horizontalAlignment: Text.AlignLeft
                                                text: remoteRow.label
                                                textFormat: Text.PlainText
                                                elide: Text.ElideRight
                                                color: page.textPrimary
                                            }
                                            Label {
                                                text: remoteRow.countText
                                                font.pixelSize: 12
                                                color: "#9E9E9E"
                                            }
                                            VectorIcon {
                                                Layout.preferredWidth: 14
                                                Layout.preferredHeight: 14
                                                glyph: "forward"
                                                mirror: remoteRow.LayoutMirroring.enabled
                                                color: "#9E9E9E"
                                            }
                                            Item {
                                                objectName: "customRules.deleteRemote." + remoteRow.index
                                                Layout.preferredWidth: 32
                                                Layout.preferredHeight: 32
                                                VectorIcon {
                                                    anchors.centerIn: parent
                                                    width: 16
                                                    height: 16
                                                    glyph: "cross"
                                                    color: "#EF5350"
                                                }
                                                MouseArea {
                                                    anchors.fill: parent
                                                    onClicked: rules.tapRemoveUrl(remoteRow.url)
                                                }
                                            }
                                        }
                                    }
                                }
                                // qmllint enable unqualified
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 10
                                TextField {
                                    objectName: "customRules.url"
                                    Layout.fillWidth: true
                                    placeholderText: "https://example.com/rules.yaml"
                                    text: rules.url
                                    onTextEdited: rules.url = text
                                }
                                Button {
                                    objectName: "customRules.addUrl"
                                    enabled: !rules.isAddingUrl
                                    highlighted: true
                                    Material.accent: Theme.primary
                                    text: rules.isAddingUrl ? "" : (Texts.revision >= 0 ? Texts.t("add") : "")
                                    onClicked: rules.tapAddUrl()
                                    LoadingIndicator {
                                        anchors.centerIn: parent
                                        width: 20
                                        height: 20
                                        visible: rules.isAddingUrl
                                        color: "#FFFFFF"
                                    }
                                }
                            }
                            ErrorText {
                                objectName: "customRules.urlError"
                                text: rules.urlError
                            }
                        }
                    }
                }
            }
        }
    }
}
