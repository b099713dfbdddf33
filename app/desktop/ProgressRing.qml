import QtQuick
import QtQuick.Shapes

// A ring that fills clockwise with the progress, round ends on a faint track.
Item {
    id: ring
    property real progress: 0
    property color color: "#0052D9"
    property real stroke: 4

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: Qt.rgba(ring.color.r, ring.color.g, ring.color.b, 0.15)
            strokeWidth: ring.stroke
            fillColor: "transparent"
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: ring.width / 2 - ring.stroke
                radiusY: ring.height / 2 - ring.stroke
                startAngle: 0
                sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: ring.color
            strokeWidth: ring.stroke
            capStyle: ShapePath.RoundCap
            fillColor: "transparent"
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: ring.width / 2 - ring.stroke
                radiusY: ring.height / 2 - ring.stroke
                startAngle: -90
                sweepAngle: 360 * Math.max(0, Math.min(1, ring.progress))
            }
        }
    }
}
