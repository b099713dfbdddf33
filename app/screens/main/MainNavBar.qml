import QtQuick
import Tesmer.App

// The floating tab bar: a pill along the bottom with one icon per tab and a
// sliding indicator behind the current one. Its width, slots and the
// indicator's place come from the main screen's state.
Item {
    id: bar
    // The tab names; each gets the icon of that role and the name main.nav.<tab>.
    property var items: []
    property int currentIndex: 0
    property real barWidth: 0
    property real slotWidth: 0
    property real indicatorX: 0
    signal tapped(int index)

    readonly property bool isDark: Theme.dark
    // Right to left the row runs from the right: so does the indicator.
    readonly property bool mirrored: LayoutMirroring.enabled
    readonly property color primary: Theme.primary
    readonly property color base: isDark ? "#1A1A2E" : "#FFFFFF"
    readonly property color inactive: isDark ? "#808080" : "#64748B"

    implicitHeight: 104

    ShadowBox {
        id: pill
        visible: bar.items.length > 0
        width: bar.barWidth
        height: 64
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        radius: 32
        shadowColor: Qt.rgba(0, 0, 0, bar.isDark ? 0.4 : 0.12)
        shadowBlur: 20
        shadowOffsetY: 4
        color: Qt.tint(bar.base, Qt.rgba(bar.primary.r, bar.primary.g, bar.primary.b, 0.08))

        Rectangle {
            objectName: "main.nav.indicator"
            x: bar.mirrored ? pill.width - 16 - bar.slotWidth - bar.indicatorX : 16 + bar.indicatorX
            y: 8
            width: bar.slotWidth
            height: 48
            radius: 24
            color: Qt.rgba(bar.primary.r, bar.primary.g, bar.primary.b, 0.15)
        }

        Row {
            x: 16
            height: parent.height
            // Qt 6.4 has no bound component behaviour: the delegate reads the bar's ids.
            // qmllint disable unqualified
            Repeater {
                model: bar.items
                delegate: Item {
                    id: slot
                    required property string modelData
                    required property int index
                    objectName: "main.nav." + modelData
                    width: bar.slotWidth
                    height: 64
                    VectorIcon {
                        anchors.centerIn: parent
                        width: 28
                        height: 28
                        glyph: slot.modelData === "shop" ? "shopping" : slot.modelData === "profile" ? "person" : "home"
                        color: slot.index === bar.currentIndex ? bar.primary : bar.inactive
                    }
                    TapHandler {
                        onTapped: bar.tapped(slot.index)
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}
