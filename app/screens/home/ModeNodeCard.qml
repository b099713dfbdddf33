import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects
import Tesmer.App

// The card under the connect button: the routing mode as a coloured badge and
// the node in use, or why there is none. A tap works in every state; what it
// does is the owner's choice.
Item {
    id: card
    readonly property var themeColors: Theme.colors
    property bool isDark: Theme.dark
    property string modeLabel: ""
    property bool showsNode: false
    property string selectedNode: ""
    // "" while the automatic choice is not resolved.
    property string autoSelectedNode: ""
    property bool isLoading: false
    property bool isUserLoading: false
    property bool isFirstInit: false
    property bool hasValidSubscription: false
    // null or undefined without a plan.
    property var planId: null
    // The derived card, for its toJson().
    readonly property ModeNodeCardModel model: derived
    signal tapped()

    implicitWidth: 260
    implicitHeight: content.implicitHeight + 28

    ModeNodeCardModel {
        id: derived
        texts: Texts
        matcher: CountryMatcher
        modeLabel: card.modeLabel
        showsNode: card.showsNode
        selectedNode: card.selectedNode
        autoSelectedNode: card.autoSelectedNode
        isLoading: card.isLoading
        isUserLoading: card.isUserLoading
        isFirstInit: card.isFirstInit
        hasValidSubscription: card.hasValidSubscription
        planId: card.planId
    }

    readonly property color hint: isDark ? themeColors.darkTextHint : themeColors.lightTextHint
    readonly property color nodeColor: {
        if (derived.textColor === "primary")
            return isDark ? themeColors.darkTextPrimary : themeColors.lightTextPrimary
        if (derived.textColor === "warning")
            return themeColors.warning
        return isDark ? themeColors.darkTextSecondary : themeColors.lightTextSecondary
    }
    readonly property var badgeColors: {
        if (derived.badge === "global")
            return Theme.gradients.modeGlobal
        if (derived.badge === "direct")
            return Theme.gradients.modeDirect
        const p = themeColors.primary
        return [p, Qt.rgba(p.r * 0.85, p.g * 0.85, p.b * 0.85, p.a)]
    }

    Effects.RectangularGlow {
        anchors.fill: frame
        anchors.topMargin: 8
        anchors.bottomMargin: -8
        glowRadius: 10
        spread: 0
        cornerRadius: frame.radius + glowRadius
        color: Qt.rgba(0, 0, 0, card.isDark ? 0.3 : 0.08)
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 20
        color: card.isDark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(1, 1, 1, 0.9)
        border.width: 1
        border.color: card.isDark ? Qt.rgba(1, 1, 1, 0.15) : Qt.rgba(0x9E / 255, 0x9E / 255, 0x9E / 255, 0.2)

        Rectangle {
            id: pressHighlight
            anchors.fill: parent
            radius: parent.radius
            readonly property color p: card.themeColors.primary
            color: Qt.rgba(p.r, p.g, p.b, tapArea.pressed ? 0.1 : (tapArea.containsMouse ? 0.05 : 0))
        }
    }

    Row {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Shape {
            objectName: "modeNodeCard.badge"
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            ShapePath {
                strokeColor: "transparent"
                // Top-left to bottom-right.
                fillGradient: LinearGradient {
                    x1: 0; y1: 0; x2: 36; y2: 36
                    GradientStop { position: 0; color: card.badgeColors[0] }
                    GradientStop { position: 1; color: card.badgeColors[card.badgeColors.length - 1] }
                }
                PathSvg {
                    path: "M10 0 L26 0 A10 10 0 0 1 36 10 L36 26 A10 10 0 0 1 26 36 L10 36 A10 10 0 0 1 0 26"
                          + " L0 10 A10 10 0 0 1 10 0 Z"
                }
            }
            VectorIcon {
                anchors.centerIn: parent
                width: 20
                height: 20
                color: "#FFFFFF"
                glyph: derived.badge === "global" ? "modeGlobal" : (derived.badge === "direct" ? "modeDirect" : "modeSmart")
            }
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 36 - 22 - 2 * content.spacing
            spacing: 2
            Label {
                width: parent.width
                text: Texts.revision >= 0 ? Texts.t("currentNodeLabel") : ""
                color: card.hint
                font.pixelSize: 11
                horizontalAlignment: Text.AlignLeft
            }
            Row {
                width: parent.width
                spacing: 5
                CountryFlag {
                    id: flag
                    visible: derived.showsNode
                    anchors.verticalCenter: parent.verticalCenter
                    nodeName: derived.flagName
                    size: 18
                }
                Label {
                    objectName: "modeNodeCard.node"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - (flag.visible ? flag.width + parent.spacing : 0)
                    text: derived.nodeText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: card.nodeColor
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignLeft
                }
            }
        }

        VectorIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            glyph: "forward"
            color: card.hint
            mirror: Texts.rightToLeft
        }
    }

    MouseArea {
        id: tapArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: card.tapped()
    }
}
