import QtQuick
import Tesmer.App

// The daily bar chart: upload and download per day, oldest on the left, over
// the model's scale; a tap on a bar shows its tooltip.
// Qt 6.4 has no bound component behaviour: the delegates and inline components read the page's ids.
// qmllint disable unqualified
Item {
    id: chart
    // The TrafficChartModel.
    property var model: null
    readonly property color uploadColor: "#6366F1"
    readonly property color downloadColor: Theme.primary
    readonly property color faint: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.08)
    implicitHeight: chart.model && chart.model.count > 0 ? 200 : 0
    visible: chart.model !== null && chart.model.count > 0
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    onWidthChanged: if (chart.model) chart.model.width = chart.width
    Component.onCompleted: if (chart.model) chart.model.width = chart.width

    Repeater {
        model: chart.model ? chart.model.leftLabels : []
        delegate: Item {
            id: line
            required property var modelData
            width: chart.width
            height: 1
            y: line.modelData.y
            Rectangle {
                x: 36
                width: chart.width - 36
                height: 1
                color: chart.faint
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                horizontalAlignment: Text.AlignRight
                text: line.modelData.text
                font.pointSize: 9
                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
            }
        }
    }

    Rectangle {
        x: 36
        y: 200 - 24
        width: chart.width - 36
        height: 1
        color: chart.faint
    }

    component Bar: Item {
        id: bar
        property real barHeight: 0
        property color fill: "transparent"
        property bool upload: true
        property int day: 0
        y: 200 - 24 - bar.barHeight
        height: bar.barHeight
        Behavior on barHeight {
            NumberAnimation { duration: 150 }
        }
        // Rounded at the top only: the lower corners are covered.
        Rectangle {
            anchors.fill: parent
            radius: Math.min(3, bar.height / 2)
            color: bar.fill
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Math.min(3, bar.height / 2)
            color: bar.fill
        }
        TapHandler {
            onTapped: chart.model.touch(bar.day, bar.upload)
        }
    }

    Repeater {
        model: chart.model
        delegate: Item {
            id: group
            required property int index
            required property string day
            required property real center
            required property real upX
            required property real downX
            required property real upHeight
            required property real downHeight
            anchors.fill: parent

            Bar {
                objectName: "trafficLog.bar." + group.index + ".up"
                x: group.upX
                width: chart.model.barWidth
                barHeight: group.upHeight
                fill: chart.uploadColor
                upload: true
                day: group.index
            }
            Bar {
                objectName: "trafficLog.bar." + group.index + ".down"
                x: group.downX
                width: chart.model.barWidth
                barHeight: group.downHeight
                fill: chart.downloadColor
                upload: false
                day: group.index
            }
            Text {
                x: group.center - width / 2
                y: 200 - 24 + 4
                text: group.day
                font.pointSize: chart.model.labelSize
                rotation: chart.model.rotated ? -0.5 * 180 / Math.PI : 0
                color: Theme.dark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
            }
        }
    }

    Rectangle {
        objectName: "trafficLog.tooltip"
        visible: chart.model !== null && chart.model.tooltip !== ""
        width: tip.implicitWidth + 16
        height: tip.implicitHeight + 10
        radius: 6
        x: Math.max(0, Math.min(chart.width - width, chart.model ? chart.model.tooltipX - width / 2 : 0))
        y: Math.max(0, (chart.model ? chart.model.tooltipY : 0) - height - 4)
        color: Theme.dark ? "#2A2A3A" : "#FFFFFF"
        border.width: 1
        border.color: chart.faint
        Text {
            id: tip
            anchors.centerIn: parent
            horizontalAlignment: Text.AlignHCenter
            text: chart.model ? chart.model.tooltip : ""
            font.pixelSize: 12
            color: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
        }
        TapHandler {
            onTapped: chart.model.release()
        }
    }
}
