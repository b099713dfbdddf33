import QtQuick
import QtQuick.Shapes

// The white circular spinner; buttons size it and set its stroke. With a
// progress from 0 to 1 it stands still and its ring shows that fraction.
Item {
    id: spinner
    property color color: "#FFFFFF"
    property real lineWidth: 4
    // Below 0: no known fraction, the ring turns.
    property real progress: -1
    readonly property bool determinate: spinner.progress >= 0
    implicitWidth: 36
    implicitHeight: 36

    Shape {
        id: ring
        anchors.centerIn: parent
        width: Math.min(spinner.width, spinner.height)
        height: width
        readonly property real radius: (width - spinner.lineWidth) / 2
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: spinner.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: ring.radius
                radiusY: ring.radius
                startAngle: -90
                sweepAngle: spinner.determinate ? 360 * Math.min(spinner.progress, 1) : 270
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.visible && !spinner.determinate
        }
    }
    // A fraction is read from the top.
    onDeterminateChanged: if (spinner.determinate) ring.rotation = 0
}
