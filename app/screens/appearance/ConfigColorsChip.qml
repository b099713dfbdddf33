import QtQuick
import QtQuick.Shapes
import Tesmer.App

// The configuration's own colours (advanced mode).
ThemeChip {
    id: chip
    objectName: "config"
    label: Texts.revision >= 0 ? Texts.t("systemPreset") : ""

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: 46
                y2: 46
                GradientStop { position: 0; color: Theme.primary }
                GradientStop {
                    position: 1
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.7)
                }
            }
            PathAngleArc { centerX: 23; centerY: 23; radiusX: 23; radiusY: 23; startAngle: 0; sweepAngle: 360 }
        }
    }
    VectorIcon {
        anchors.centerIn: parent
        width: 22
        height: 22
        visible: !chip.selected
        color: "#FFFFFF"
        path: "M12 4 L13.8 10.2 L20 12 L13.8 13.8 L12 20 L10.2 13.8 L4 12 L10.2 10.2 Z"
    }
}
