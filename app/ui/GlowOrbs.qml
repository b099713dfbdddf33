import QtQuick
import QtQuick.Shapes

// Soft coloured orbs over a background, in paint order. Each entry of `orbs` is
// {side, x, y, colorA, colorB}: a square box at x, y in this item's coordinates,
// filled with a radial gradient from colorA at the centre through colorB half-way
// out to fully transparent at the rim. The orbs keep their physical place
// whatever the reading direction.
Item {
    id: field
    property var orbs: []
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Repeater {
        model: field.orbs
        delegate: Shape {
            id: orbShape
            required property var modelData
            x: modelData.x
            y: modelData.y
            width: modelData.side
            height: modelData.side
            ShapePath {
                strokeColor: "transparent"
                fillGradient: RadialGradient {
                    centerX: orbShape.width / 2
                    centerY: orbShape.height / 2
                    centerRadius: orbShape.width / 2
                    focalX: centerX
                    focalY: centerY
                    GradientStop { position: 0; color: orbShape.modelData.colorA }
                    GradientStop { position: 0.5; color: orbShape.modelData.colorB }
                    GradientStop {
                        position: 1
                        color: Qt.rgba(orbShape.modelData.colorB.r, orbShape.modelData.colorB.g,
                                       orbShape.modelData.colorB.b, 0)
                    }
                }
                PathAngleArc {
                    centerX: orbShape.width / 2
                    centerY: orbShape.height / 2
                    radiusX: orbShape.width / 2
                    radiusY: orbShape.height / 2
                    startAngle: 0
                    sweepAngle: 360
                }
            }
        }
    }
}
