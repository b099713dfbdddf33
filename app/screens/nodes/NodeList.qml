import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tesmer.App

// The node page's list: the subscription's information entries in a section
// that opens on a tap, the automatic choice, then every real node with its
// flag, its delay and a check mark when chosen. A tap picks a node; a long
// press or a right click measures it; pulling the list down asks for a
// refresh, and the owner holds `refreshing` while it runs.
Item {
    id: list
    readonly property var themeColors: Theme.colors
    property ProxyService proxyService: null
    // The subscription as the home tab's holder hands it on.
    property var subscription: undefined
    property string selectedNode: ""
    // "" while the automatic choice is not resolved.
    property string autoSelectedNode: ""
    property bool hasValidSubscription: false
    property bool refreshing: false
    property bool isDark: Theme.dark
    readonly property NodeListModel model: nodes
    signal nodePicked(string name)
    signal refreshRequested()

    readonly property color textColor: isDark ? themeColors.darkTextPrimary : themeColors.lightTextPrimary
    readonly property color secondaryColor: isDark ? themeColors.darkTextSecondary : themeColors.lightTextSecondary
    readonly property color primary: themeColors.primary
    readonly property color highlight: Qt.rgba(primary.r, primary.g, primary.b, 0.1)

    NodeListModel {
        id: nodes
        proxyService: list.proxyService
        theme: Theme
        texts: Texts
        matcher: CountryMatcher
        subscription: list.subscription
        selectedNode: list.selectedNode
        autoSelectedNode: list.autoSelectedNode
        hasValidSubscription: list.hasValidSubscription
        refreshing: list.refreshing
    }

    // A delay badge whose old and new text cross-fade.
    component DelayText: Item {
        id: badge
        property string text: ""
        property color color: "#9E9E9E"
        property bool frontIsA: true
        property string textA: ""
        property string textB: ""
        implicitWidth: Math.max(a.implicitWidth, b.implicitWidth)
        implicitHeight: a.implicitHeight
        Component.onCompleted: textA = text
        onTextChanged: {
            if (frontIsA)
                textB = text
            else
                textA = text
            frontIsA = !frontIsA
        }
        Label {
            id: a
            anchors.right: parent.right
            text: badge.textA
            color: badge.color
            font.pixelSize: 12
            font.weight: Font.Medium
            opacity: badge.frontIsA ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 250 } }
        }
        Label {
            id: b
            anchors.right: parent.right
            text: badge.textB
            color: badge.color
            font.pixelSize: 12
            font.weight: Font.Medium
            opacity: badge.frontIsA ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: 250 } }
        }
    }

    BusyIndicator {
        objectName: "nodes.refreshing"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 4
        z: 2
        width: 32
        height: 32
        visible: running
        running: list.refreshing
        Material.accent: list.primary
    }

    // Qt 6.4 has no bound component behaviour: the header and the rows read the list's ids.
    // qmllint disable unqualified
    ListView {
        id: view
        objectName: "nodes.list"
        anchors.fill: parent
        model: nodes
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        topMargin: list.refreshing ? 40 : 0
        Behavior on topMargin { NumberAnimation { duration: 150 } }
        // Pulled down far enough and let go: the owner refreshes.
        onDragEnded: {
            if (verticalOvershoot < -64 && !list.refreshing)
                list.refreshRequested()
        }

        header: Column {
            width: view.width

            Item {
                id: info
                objectName: "nodes.info"
                visible: nodes.infoRows.length > 0
                width: parent.width
                height: visible ? infoHeader.height + infoBody.height + 8 : 0

                Rectangle {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    anchors.bottomMargin: 8
                    radius: 12
                    color: list.isDark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.03)
                }

                Item {
                    id: infoHeader
                    width: parent.width
                    height: 44
                    Row {
                        anchors.left: parent.left
                        anchors.leftMargin: 24
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        VectorIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 18
                            glyph: "info"
                            color: list.primary
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Texts.revision >= 0 ? Texts.t("subscriptionInfo") : ""
                            color: list.textColor
                            font.pixelSize: 14
                            font.weight: Font.Medium
                        }
                    }
                    VectorIcon {
                        anchors.right: parent.right
                        anchors.rightMargin: 24
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        glyph: "expand"
                        color: list.secondaryColor
                        rotation: nodes.infoExpanded ? 180 : 0
                        Behavior on rotation { NumberAnimation { duration: 180 } }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: nodes.infoExpanded = !nodes.infoExpanded
                    }
                }

                Item {
                    id: infoBody
                    anchors.top: infoHeader.bottom
                    width: parent.width
                    clip: true
                    height: nodes.infoExpanded ? infoLines.implicitHeight : 0
                    Behavior on height { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
                    Column {
                        id: infoLines
                        width: parent.width
                        bottomPadding: 8
                        spacing: 6
                        Rectangle {
                            x: 24
                            width: parent.width - 48
                            height: 1
                            color: Theme.divider
                            opacity: 0.6
                        }
                        Repeater {
                            model: nodes.infoRows
                            delegate: Row {
                                id: infoLine
                                required property string modelData
                                x: 24
                                width: infoLines.width - 48
                                spacing: 8
                                Rectangle {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 4
                                    height: 4
                                    radius: 2
                                    color: list.secondaryColor
                                }
                                Label {
                                    width: parent.width - 12
                                    text: infoLine.modelData
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: list.secondaryColor
                                    font.pixelSize: 12
                                    horizontalAlignment: Text.AlignLeft
                                }
                            }
                        }
                    }
                }
            }

            Item {
                id: autoRow
                objectName: "nodes.auto"
                width: parent.width
                height: 56
                Rectangle {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    radius: 12
                    color: nodes.autoSelected ? list.highlight : "transparent"
                }
                Row {
                    anchors.left: parent.left
                    anchors.right: autoTrailing.left
                    anchors.leftMargin: 24
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    VectorIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        glyph: "modeSmart"
                        color: nodes.autoSelected ? list.primary : list.secondaryColor
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 34 - (autoBadge.visible ? autoBadge.width + 10 : 0)
                        text: nodes.autoLabel
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: nodes.autoSelected ? list.primary : list.textColor
                        font.pixelSize: 14
                        font.bold: nodes.autoSelected
                        horizontalAlignment: Text.AlignLeft
                    }
                    DelayText {
                        id: autoBadge
                        anchors.verticalCenter: parent.verticalCenter
                        visible: nodes.autoBadge !== ""
                        text: nodes.autoBadge
                        color: nodes.autoBadgeColor
                    }
                }
                Row {
                    id: autoTrailing
                    anchors.right: parent.right
                    anchors.rightMargin: 24
                    anchors.verticalCenter: parent.verticalCenter
                    VectorIcon {
                        visible: nodes.autoSelected
                        width: 18
                        height: 18
                        glyph: "check"
                        color: list.primary
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: list.nodePicked(nodes.autoNodeName)
                }
            }
        }

        delegate: Item {
            id: row
            required property string name
            required property string display
            required property bool selected
            required property string trailing
            required property string badge
            required property color badgeColor
            objectName: "nodes.row." + name
            width: ListView.view.width
            height: 52

            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                radius: 12
                color: row.selected ? list.highlight : (rowArea.containsMouse ? Qt.rgba(list.primary.r, list.primary.g,
                                                                                        list.primary.b, 0.04)
                                                                              : "transparent")
            }
            Row {
                anchors.left: parent.left
                anchors.right: rowTrailing.left
                anchors.leftMargin: 24
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                CountryFlag {
                    anchors.verticalCenter: parent.verticalCenter
                    nodeName: row.name
                    size: 24
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 34
                    text: row.display
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: row.selected ? list.primary : list.textColor
                    font.pixelSize: 14
                    font.bold: row.selected
                    horizontalAlignment: Text.AlignLeft
                }
            }
            Row {
                id: rowTrailing
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                BusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.trailing === "testing" || row.trailing === "waiting"
                    running: visible
                    width: 18
                    height: 18
                    Material.accent: row.trailing === "testing" ? "#FF9800" : "#9E9E9E"
                }
                DelayText {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.trailing === "badge"
                    text: row.badge
                    color: row.badgeColor
                }
                VectorIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.selected
                    width: 18
                    height: 18
                    glyph: "check"
                    color: list.primary
                }
            }
            MouseArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: Qt.PointingHandCursor
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton)
                        nodes.testNode(row.name)
                    else
                        list.nodePicked(row.name)
                }
                onPressAndHold: mouse => {
                    if (mouse.button === Qt.LeftButton)
                        nodes.testNode(row.name)
                }
            }
        }
    }
}
