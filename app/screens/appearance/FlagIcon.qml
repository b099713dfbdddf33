import QtQuick
import Tesmer.App

// A flag clipped to a circle; while it cannot be drawn, a faint circle with a
// globe in `tint`. Without a flag the placeholder is a rounded square.
Item {
    id: flag
    // Empty for a code that has no flag.
    property string source: ""
    property color tint: "#4ADE80"
    readonly property bool drawn: canvas.loaded
    implicitWidth: 36
    implicitHeight: 36

    Canvas {
        id: canvas
        objectName: "flagImage"
        anchors.fill: parent
        visible: flag.source !== "" && loaded
        property bool loaded: false

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (!loaded)
                return
            const r = Math.min(width, height) / 2
            ctx.save()
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.closePath()
            ctx.clip()
            ctx.drawImage(flag.source, width / 2 - r, height / 2 - r, 2 * r, 2 * r)
            ctx.restore()
        }
        onImageLoaded: {
            loaded = flag.source !== "" && isImageLoaded(flag.source)
            requestPaint()
        }
        function reload() {
            loaded = flag.source !== "" && isImageLoaded(flag.source)
            if (flag.source !== "" && !loaded)
                loadImage(flag.source)
            requestPaint()
        }
        Component.onCompleted: reload()
    }

    // A view that shows another node's flag loads the new image.
    onSourceChanged: canvas.reload()

    Rectangle {
        objectName: "flagPlaceholder"
        anchors.fill: parent
        visible: !canvas.visible
        radius: flag.source === "" ? 8 : width / 2
        color: Qt.rgba(flag.tint.r, flag.tint.g, flag.tint.b, 0.15)
        VectorIcon {
            anchors.centerIn: parent
            width: parent.width * 0.6
            height: width
            color: flag.tint
            lineWidth: 1.6
            path: "M3 12 A9 9 0 1 1 21 12 A9 9 0 1 1 3 12 Z M12 3 C8 6 8 18 12 21 C16 18 16 6 12 3 Z M3 12 L21 12 M4.5 7.5 L19.5 7.5 M4.5 16.5 L19.5 16.5"
        }
    }
}
