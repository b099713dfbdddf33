import QtQuick
import QtQuick.Shapes
import Tesmer.App

// The custom colour: filled with it when selected, else a faint rainbow.
ThemeChip {
    id: chip
    objectName: "custom"
    property color customColor: "#9E9E9E"
    label: Texts.revision >= 0 ? Texts.t("customLabel") : ""
    glowColor: customColor

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        visible: chip.selected
        color: chip.customColor
    }
    Shape {
        anchors.fill: parent
        visible: !chip.selected
        opacity: 0.45
        ShapePath {
            strokeColor: "transparent"
            fillGradient: ConicalGradient {
                centerX: 23
                centerY: 23
                GradientStop { position: 0.0; color: "#FF0000" }
                GradientStop { position: 0.17; color: "#FFFF00" }
                GradientStop { position: 0.33; color: "#00FF00" }
                GradientStop { position: 0.5; color: "#00FFFF" }
                GradientStop { position: 0.67; color: "#0000FF" }
                GradientStop { position: 0.83; color: "#FF00FF" }
                GradientStop { position: 1.0; color: "#FF0000" }
            }
            PathAngleArc { centerX: 23; centerY: 23; radiusX: 23; radiusY: 23; startAngle: 0; sweepAngle: 360 }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        visible: !chip.selected
        color: "transparent"
        border.color: "#9E9E9E"
        border.width: 2
    }
    VectorIcon {
        anchors.centerIn: parent
        width: 22
        height: 22
        visible: !chip.selected
        color: "#757575"
        path: "M12 6 L12 18 M6 12 L18 12"
    }
}
