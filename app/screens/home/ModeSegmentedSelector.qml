import QtQuick
import QtQuick.Controls
import Tesmer.App

// The two routing modes side by side under a highlight that slides to the one
// in force; a mode that is not among `values` (direct) highlights neither. A
// tap on a segment reports its mode, also when it is already selected.
Item {
    id: selector
    property var values: []
    property var labels: []
    property var icons: []
    property string selectedMode: ""
    property bool isDark: Theme.dark
    // The colour of the mode in force.
    property color modeColor: Theme.primary
    signal modeSelected(string mode)

    readonly property int selectedIndex: values.indexOf(selectedMode)
    readonly property real innerWidth: track.width - 8
    implicitWidth: 280
    implicitHeight: 14 + 16 + 8

    Rectangle {
        id: track
        anchors.fill: parent
        radius: 10
        color: selector.isDark ? Qt.rgba(1, 1, 1, 0.05) : "#F5F5F5"

        Item {
            id: inner
            anchors.fill: parent
            anchors.margins: 4
            clip: true

            Rectangle {
                objectName: "nodes.mode.highlight"
                width: inner.width / 2 - 8
                height: inner.height
                // Right to left the segments run the other way; a mode outside them stays clipped away.
                x: (inner.LayoutMirroring.enabled ? 1 - selector.selectedIndex : selector.selectedIndex)
                   * (inner.width / 2) + 4
                radius: 6
                color: Qt.rgba(selector.modeColor.r, selector.modeColor.g, selector.modeColor.b,
                               selector.isDark ? 0.3 : 0.15)
                border.width: 1
                border.color: Qt.rgba(selector.modeColor.r, selector.modeColor.g, selector.modeColor.b, 0.5)
                Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            }

            // Qt 6.4 has no bound component behaviour: the segments read the selector's ids.
            // qmllint disable unqualified
            Row {
                anchors.fill: parent
                Repeater {
                    model: selector.values
                    delegate: Item {
                        id: segment
                        required property int index
                        required property string modelData
                        readonly property bool selected: index === selector.selectedIndex
                        readonly property color tint: selected ? selector.modeColor
                            : (selector.isDark ? Qt.rgba(1, 1, 1, 0.38) : "#BDBDBD")
                        readonly property color labelTint: selected ? selector.modeColor
                            : (selector.isDark ? Qt.rgba(1, 1, 1, 0.54) : "#757575")
                        objectName: "nodes.mode." + modelData
                        width: inner.width / 2
                        height: inner.height

                        Row {
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, segment.width - 8)
                            spacing: 4
                            VectorIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 14
                                height: 14
                                glyph: selector.icons[segment.index] || ""
                                color: segment.tint
                                Behavior on color { ColorAnimation { duration: 150 } }
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, segment.width - 26)
                                text: segment.index < selector.labels.length ? selector.labels[segment.index]
                                                                             : segment.modelData
                                font.family: "Noto Sans SC"
                                font.pixelSize: 12
                                font.weight: segment.selected ? Font.DemiBold : Font.Normal
                                color: segment.labelTint
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                Behavior on color { ColorAnimation { duration: 150 } }
                            }
                        }
                        TapHandler {
                            onTapped: selector.modeSelected(segment.modelData)
                        }
                    }
                }
            }
        }
    }
}
