import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The floating list of notices under the bell. A tap anywhere outside it
// closes it; it grows in from its top-right corner, fades in and slides down.
// Panel texts are shown as plain text.
Popup {
    id: panel
    objectName: "notices.panel"
    required property NoticeButtonState holder

    parent: Overlay.overlay
    x: holder.panelRect.x
    y: holder.panelRect.y
    width: holder.panelRect.width
    height: Math.min(400, implicitHeight)
    padding: 0
    modal: true
    dim: false
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    transformOrigin: Popup.TopRight

    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property color textPrimary: Theme.dark ? themeColors.darkTextPrimary : themeColors.lightTextPrimary
    readonly property color textSecondary: Theme.dark ? themeColors.darkTextSecondary : themeColors.lightTextSecondary
    readonly property color hint: Theme.dark ? themeColors.darkTextHint : themeColors.lightTextHint
    readonly property color errorColor: themeColors.error
    readonly property color dividerColor: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
    // The slide of the panel animation, as an offset from its place.
    property real slideY: 0

    enter: Transition {
        NumberAnimation {
            property: "scale"
            from: 0.95
            to: 1
            duration: 250
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.215, 0.61, 0.355, 1, 1, 1]
        }
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 250
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
        NumberAnimation {
            target: panel
            property: "slideY"
            from: -0.1 * panel.height
            to: 0
            duration: 250
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.215, 0.61, 0.355, 1, 1, 1]
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "scale"
            from: 1
            to: 0.95
            duration: 250
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.215, 0.61, 0.355, 1, 1, 1]
        }
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 0
            duration: 250
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
        NumberAnimation {
            target: panel
            property: "slideY"
            from: 0
            to: -0.1 * panel.height
            duration: 250
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.215, 0.61, 0.355, 1, 1, 1]
        }
    }

    onAboutToHide: holder.closePanel()
    onClosed: holder.removeOverlay()

    Connections {
        target: panel.holder
        function onPanelChanged() {
            if (panel.holder.panelOpen && !panel.holder.panelClosing && !panel.visible)
                panel.open()
            else if (panel.holder.panelClosing && panel.visible)
                panel.close()
        }
    }

    background: Rectangle {
        transform: Translate { y: panel.slideY }
        radius: 16
        color: Theme.dark ? "#1E1E2E" : "#FFFFFF"
        border.width: 1
        border.color: Theme.dark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.08)
    }

    // The list's id is needed by its rows: the content is built at once.
    // qmllint disable deferred-property-id
    contentItem: ColumnLayout {
        objectName: "notices.panel"
        spacing: 0
        transform: Translate { y: panel.slideY }

        Item {
            Layout.fillWidth: true
            implicitHeight: 48
            clip: true
            // Rounded at the top only: the lower corners lie outside.
            Rectangle {
                width: parent.width
                height: parent.height + 16
                radius: 16
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
            }
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                VectorIcon {
                    width: 20
                    height: 20
                    glyph: "notices"
                    color: Theme.primary
                }
                Label {
                    text: Texts.revision >= 0 ? Texts.t("systemNotice") : ""
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: panel.textPrimary
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: panel.dividerColor
        }

        LoadingIndicator {
            visible: panel.holder.loading
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 24
            implicitWidth: 24
            implicitHeight: 24
            lineWidth: 2
            color: Theme.primary
        }

        Column {
            visible: !panel.holder.loading && panel.holder.rows.count === 0
            Layout.fillWidth: true
            Layout.margins: 32
            spacing: 8
            VectorIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 40
                glyph: "noNotices"
                color: panel.hint
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Texts.revision >= 0 ? Texts.t("noNotices") : ""
                font.pixelSize: 14
                color: panel.textSecondary
            }
        }

        ListView {
            id: list
            objectName: "notices.list"
            visible: !panel.holder.loading && panel.holder.rows.count > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 400 - 49)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: panel.holder.rows
            // Qt 6.4 has no bound component behaviour: the rows read the panel's ids.
            // qmllint disable unqualified
            delegate: Item {
                id: row
                required property int index
                required property int noticeId
                required property string title
                required property string preview
                required property string date
                required property bool unread
                required property bool important
                objectName: "notices.row." + noticeId
                width: ListView.view.width
                implicitHeight: rowContent.implicitHeight + 24

                Rectangle {
                    anchors.fill: parent
                    color: rowTap.pressed ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.06)
                                          : "transparent"
                }

                RowLayout {
                    id: rowContent
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 16
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12

                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 6
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        color: row.unread ? Theme.primary : "transparent"
                        border.width: row.unread ? 0 : 1
                        border.color: panel.hint
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Label {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignLeft
                                text: row.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 14
                                font.weight: row.unread ? Font.DemiBold : Font.Normal
                                color: panel.textPrimary
                            }
                            Rectangle {
                                visible: row.important
                                implicitWidth: badge.implicitWidth + 10
                                implicitHeight: badge.implicitHeight + 4
                                radius: 4
                                color: Qt.rgba(panel.errorColor.r, panel.errorColor.g, panel.errorColor.b, 0.15)
                                Label {
                                    id: badge
                                    anchors.centerIn: parent
                                    text: Texts.revision >= 0 ? Texts.t("important") : ""
                                    font.pixelSize: 10
                                    font.weight: Font.Medium
                                    color: panel.errorColor
                                }
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
                            text: row.preview
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 12
                            color: panel.textSecondary
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
                            text: row.date
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: panel.hint
                        }
                    }
                    VectorIcon {
                        implicitWidth: 16
                        implicitHeight: 16
                        glyph: "forward"
                        mirror: row.LayoutMirroring.enabled
                        color: panel.hint
                    }
                }

                Rectangle {
                    visible: row.index < list.count - 1
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    height: 1
                    color: panel.dividerColor
                }

                TapHandler {
                    id: rowTap
                    onTapped: panel.holder.openNotice(row.noticeId)
                }
            }
            footer: Item {
                objectName: "notices.loadMore"
                visible: panel.holder.hasMore
                width: ListView.view ? ListView.view.width : 0
                height: visible ? 44 : 0

                LoadingIndicator {
                    visible: panel.holder.loadingMore
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    lineWidth: 2
                    color: Theme.primary
                }
                Label {
                    visible: !panel.holder.loadingMore
                    anchors.centerIn: parent
                    text: Texts.revision >= 0 ? Texts.t("loadMore") : ""
                    font.pixelSize: 13
                    color: Theme.primary
                }
                TapHandler {
                    enabled: !panel.holder.loadingMore
                    onTapped: panel.holder.loadMore()
                }
            }
            // qmllint enable unqualified
        }
    }
}
