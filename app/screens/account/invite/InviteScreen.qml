import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The page of "/invite": statistics, commission, how it works and the codes
// with their invitation links. The header's button and a pull-down reload.
// Qt 6.4 has no bound component behaviour: the delegates and inline components read the page's ids.
// qmllint disable unqualified
Page {
    id: page
    objectName: "page.invite"
    background: null
    readonly property InviteScreenState inviteState: invite
    readonly property color foreground: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    readonly property color muted: Theme.dark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    InviteScreenState {
        id: invite
    }

    PageBackground {
        anchors.fill: parent
    }

    component Figure: ColumnLayout {
        id: figure
        property string glyph: ""
        property string value: ""
        property string caption: ""
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 4
        VectorIcon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            glyph: figure.glyph
            color: Theme.primary
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: figure.value
            font.bold: true
            font.pixelSize: 16
            elide: Text.ElideRight
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: figure.caption
            font.pixelSize: 12
            color: page.muted
            elide: Text.ElideRight
        }
    }

    component ActionTile: Rectangle {
        id: tile
        property string glyph: ""
        property string label: ""
        property string note: ""
        property bool busy: false
        property bool active: false
        signal activated()
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.preferredHeight: 96
        radius: 12
        color: tile.active ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
                           : (Theme.dark ? Qt.rgba(1, 1, 1, 0.03) : Qt.rgba(0, 0, 0, 0.03))
        border.width: 1
        border.color: tile.active ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.3) : "transparent"
        opacity: tile.active ? 1 : 0.6
        // Inert tiles take no taps and say so to a driver.
        enabled: tile.active
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 4
            Item {
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                VectorIcon {
                    anchors.fill: parent
                    visible: !tile.busy
                    glyph: tile.glyph
                    color: Theme.primary
                }
                LoadingIndicator {
                    anchors.fill: parent
                    visible: tile.busy
                    color: Theme.primary
                }
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: tile.label
                font.bold: true
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: tile.note
                font.pixelSize: 12
                color: page.muted
                elide: Text.ElideRight
            }
        }
        TapHandler {
            onTapped: tile.activated()
        }
    }

    WindowFrame {
        anchors.fill: parent

        PageHeader {
            id: header
            width: parent.width
            title: Texts.revision >= 0 ? Texts.t("inviteAndEarn") : ""

            RefreshButton {
                objectName: "invite.refresh"
                isLoading: invite.loading
                onPressed: invite.reload()
            }
        }

        Item {
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            LoadingIndicator {
                anchors.centerIn: parent
                width: 36
                height: 36
                lineWidth: 3
                color: Theme.primary
                visible: invite.loading
            }

            Flickable {
                id: list
                objectName: "invite.list"
                anchors.fill: parent
                visible: !invite.loading
                clip: true
                contentHeight: column.implicitHeight + 40
                // A pull past the top reloads.
                onDragEnded: if (contentY < -70 && !invite.loading) invite.reload()

                ColumnLayout {
                    id: column
                    x: 4
                    y: 4
                    width: list.width - 8
                    spacing: 0

                    GlassCard {
                        Layout.fillWidth: true
                        ColumnLayout {
                            width: parent.width
                            spacing: 12
                            RowLayout {
                                Layout.fillWidth: true
                                VectorIcon {
                                    Layout.preferredWidth: 20
                                    Layout.preferredHeight: 20
                                    glyph: "trendUp"
                                    color: Theme.primary
                                }
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignLeft
                                    text: Texts.revision >= 0 ? Texts.t("myCommissionRate") : ""
                                    font.bold: true
                                }
                                Label {
                                    objectName: "invite.rate"
                                    text: invite.rate
                                    font.pixelSize: 24
                                    font.bold: true
                                    color: Theme.primary
                                }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                Figure {
                                    glyph: "person"
                                    value: invite.invited
                                    caption: invite.invitedLabel
                                }
                                Rectangle {
                                    Layout.preferredWidth: 1
                                    Layout.preferredHeight: 40
                                    color: page.muted
                                    opacity: 0.3
                                }
                                Figure {
                                    glyph: "info"
                                    value: invite.pending
                                    caption: Texts.revision >= 0 ? Texts.t("pending") : ""
                                }
                                Rectangle {
                                    Layout.preferredWidth: 1
                                    Layout.preferredHeight: 40
                                    color: page.muted
                                    opacity: 0.3
                                }
                                Figure {
                                    glyph: "check"
                                    value: invite.total
                                    caption: Texts.revision >= 0 ? Texts.t("totalCommission") : ""
                                }
                            }
                        }
                    }

                    GlassCard {
                        Layout.fillWidth: true
                        visible: invite.commissionShown
                        ColumnLayout {
                            width: parent.width
                            spacing: 12
                            RowLayout {
                                Layout.fillWidth: true
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignLeft
                                    text: Texts.revision >= 0 ? Texts.t("commissionActions") : ""
                                    font.bold: true
                                }
                                Label {
                                    text: invite.available
                                    color: Theme.primary
                                    font.bold: true
                                }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 12
                                ActionTile {
                                    objectName: "invite.transferTile"
                                    glyph: "forward"
                                    label: Texts.revision >= 0 ? Texts.t("transferToBalance") : ""
                                    note: Texts.revision >= 0 ? Texts.t("canBeUsedToPurchasePlans") : ""
                                    busy: invite.transferring
                                    active: invite.transferEnabled
                                    onActivated: invite.openTransfer()
                                }
                                ActionTile {
                                    objectName: "invite.withdrawTile"
                                    glyph: "send"
                                    label: Texts.revision >= 0 ? Texts.t("withdraw") : ""
                                    note: invite.withdrawNote
                                    busy: invite.withdrawing
                                    active: invite.withdrawEnabled
                                    onActivated: invite.openWithdraw()
                                }
                            }
                        }
                    }

                    GlassCard {
                        Layout.fillWidth: true
                        ColumnLayout {
                            width: parent.width
                            spacing: 10
                            RowLayout {
                                VectorIcon {
                                    Layout.preferredWidth: 20
                                    Layout.preferredHeight: 20
                                    glyph: "info"
                                    color: Theme.primary
                                }
                                Label {
                                    horizontalAlignment: Text.AlignLeft
                                    text: Texts.revision >= 0 ? Texts.t("referralRules") : ""
                                    font.bold: true
                                }
                            }
                            Repeater {
                                model: invite.steps
                                delegate: RowLayout {
                                    id: step
                                    required property var modelData
                                    Layout.fillWidth: true
                                    spacing: 10
                                    Rectangle {
                                        Layout.alignment: Qt.AlignTop
                                        Layout.preferredWidth: 22
                                        Layout.preferredHeight: 22
                                        radius: 11
                                        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
                                        Label {
                                            anchors.centerIn: parent
                                            text: step.modelData.n
                                            font.pixelSize: 12
                                            font.bold: true
                                            color: Theme.primary
                                        }
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        horizontalAlignment: Text.AlignLeft
                                        wrapMode: Text.Wrap
                                        text: step.modelData.text
                                    }
                                }
                            }
                        }
                    }

                    GlassCard {
                        Layout.fillWidth: true
                        ColumnLayout {
                            width: parent.width
                            spacing: 12
                            RowLayout {
                                Layout.fillWidth: true
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignLeft
                                    text: Texts.revision >= 0 ? Texts.t("myInviteCodes") : ""
                                    font.bold: true
                                }
                                Rectangle {
                                    objectName: "invite.generate"
                                    visible: invite.generateShown
                                    enabled: !invite.generating
                                    implicitWidth: generateRow.implicitWidth + 20
                                    implicitHeight: 30
                                    radius: 15
                                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                                    Row {
                                        id: generateRow
                                        anchors.centerIn: parent
                                        spacing: 4
                                        Item {
                                            width: 14
                                            height: 14
                                            anchors.verticalCenter: parent.verticalCenter
                                            VectorIcon {
                                                anchors.fill: parent
                                                visible: !invite.generating
                                                glyph: "add"
                                                color: Theme.primary
                                            }
                                            LoadingIndicator {
                                                anchors.fill: parent
                                                visible: invite.generating
                                                color: Theme.primary
                                            }
                                        }
                                        Label {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: Texts.revision >= 0 ? Texts.t("generateInviteCode") : ""
                                            font.pixelSize: 12
                                            color: Theme.primary
                                        }
                                    }
                                    TapHandler {
                                        onTapped: invite.generate()
                                    }
                                }
                            }

                            ColumnLayout {
                                Layout.fillWidth: true
                                visible: invite.codes.count === 0
                                spacing: 6
                                VectorIcon {
                                    Layout.alignment: Qt.AlignHCenter
                                    Layout.preferredWidth: 48
                                    Layout.preferredHeight: 48
                                    glyph: "person"
                                    color: page.muted
                                }
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignHCenter
                                    text: Texts.revision >= 0 ? Texts.t("noInviteCodes") : ""
                                    font.bold: true
                                }
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignHCenter
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    color: page.muted
                                    text: Texts.revision >= 0 ? Texts.t("generateInviteCodeHint") : ""
                                }
                            }

                            Repeater {
                                model: invite.codes
                                delegate: ColumnLayout {
                                    id: codeItem
                                    required property int index
                                    required property string code
                                    required property string countText
                                    required property var links
                                    Layout.fillWidth: true
                                    spacing: 8
                                    Label {
                                        horizontalAlignment: Text.AlignLeft
                                        text: Texts.revision >= 0 ? Texts.t("inviteCode") : ""
                                        font.pixelSize: 12
                                        color: page.muted
                                    }
                                    RowLayout {
                                        Layout.fillWidth: true
                                        spacing: 8
                                        Label {
                                            text: codeItem.code
                                            textFormat: Text.PlainText
                                            font.pixelSize: 22
                                            font.bold: true
                                            font.letterSpacing: 1
                                        }
                                        Rectangle {
                                            objectName: "invite.copyCode." + codeItem.index
                                            width: 28
                                            height: 28
                                            radius: 8
                                            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                                            VectorIcon {
                                                anchors.centerIn: parent
                                                width: 16
                                                height: 16
                                                glyph: "copy"
                                                color: Theme.primary
                                            }
                                            TapHandler {
                                                onTapped: invite.copyCode(codeItem.code)
                                            }
                                        }
                                        Item {
                                            Layout.fillWidth: true
                                        }
                                        Rectangle {
                                            visible: codeItem.countText !== ""
                                            implicitWidth: countLabel.implicitWidth + 16
                                            implicitHeight: 24
                                            radius: 12
                                            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.05)
                                            Label {
                                                id: countLabel
                                                anchors.centerIn: parent
                                                text: codeItem.countText
                                                font.pixelSize: 12
                                            }
                                        }
                                    }
                                    InviteLinkPager {
                                        Layout.fillWidth: true
                                        holder: invite
                                        links: codeItem.links
                                        codeIndex: codeItem.index
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
