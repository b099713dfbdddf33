import QtQuick
import QtQuick.Controls
import Tesmer.App

// One picture over the whole window on a dark barrier. Pinch, wheel and drag
// zoom and pan; a double tap toggles 2.5x at the tapped point; a single tap or
// the close button closes it. Opened through showImageViewer.
Popup {
    id: viewer
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    focus: true

    property var answer: undefined
    property string url: ""
    // The picture's zoom as the viewer shows it.
    readonly property real zoom: surface.scale

    ImageViewerState {
        id: gestures
        url: viewer.url
    }

    background: Item {}
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.87)
    }

    function toggleZoom(px: real, py: real) {
        const target = gestures.doubleTapTarget(surface.scale, px, py)
        zoomAnimation.stop()
        // The target is a plain map; Qt 6.4's lint looks for a member of QVariantMap.
        // qmllint disable type
        scaleStep.to = target.scale
        // qmllint enable type
        xStep.to = target.x
        yStep.to = target.y
        zoomAnimation.start()
    }

    ParallelAnimation {
        id: zoomAnimation
        NumberAnimation {
            id: scaleStep
            target: surface
            property: "scale"
            duration: 200
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1.0, 1.0]
        }
        NumberAnimation {
            id: xStep
            target: surface
            property: "x"
            duration: 200
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1.0, 1.0]
        }
        NumberAnimation {
            id: yStep
            target: surface
            property: "y"
            duration: 200
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1.0, 1.0]
        }
    }

    // A first tap closes only once no second one follows.
    Timer {
        id: singleTap
        // Qt 6.4's lint types styleHints as a bare QObject.
        // qmllint disable type
        interval: Qt.styleHints.mouseDoubleClickInterval
        // qmllint enable type
        onTriggered: viewer.close()
    }

    // The body's ids are needed by its parts: the content is built at once.
    // qmllint disable deferred-property-id
    contentItem: Item {
        id: area
        clip: true

        Item {
            id: surface
            width: area.width
            height: area.height
            transformOrigin: Item.TopLeft

            // The picture as the viewer shows it: a refused address fails here
            // without a load, which Qt would log.
            Item {
                id: shown
                objectName: "imageViewer.image"
                anchors.fill: parent
                readonly property bool refused: !gestures.fetches(viewer.url)
                readonly property int status: refused ? Image.Error : picture.status
                readonly property alias sourceSize: picture.sourceSize

                NetworkImage {
                    id: picture
                    anchors.fill: parent
                    url: shown.refused ? "" : viewer.url
                    fillMode: Image.PreserveAspectFit
                }
            }
        }

        // The loaded fraction while the picture's size is known, turning otherwise.
        LoadingIndicator {
            objectName: "imageViewer.spinner"
            anchors.centerIn: parent
            width: 40
            height: 40
            lineWidth: 3
            visible: shown.status === Image.Loading
            progress: gestures.progress
            color: Theme.primary
        }

        Column {
            anchors.centerIn: parent
            spacing: 16
            visible: shown.status === Image.Error
            VectorIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64
                height: 64
                glyph: "brokenImage"
                color: Qt.rgba(1, 1, 1, 0.5)
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Texts.revision >= 0 ? Texts.t("imageFailedToLoad") : ""
                font.pixelSize: 14
                color: Qt.rgba(1, 1, 1, 0.5)
            }
        }

        PinchHandler {
            target: surface
            minimumScale: 1
            maximumScale: 5
        }
        DragHandler {
            target: surface
            enabled: surface.scale > 1
        }
        WheelHandler {
            target: surface
            property: "scale"
            targetScaleMultiplier: 1.1
            targetTransformAroundCursor: true
        }
        TapHandler {
            onTapped: (eventPoint, button) => {
                if (tapCount >= 2) {
                    singleTap.stop()
                    viewer.toggleZoom(eventPoint.position.x, eventPoint.position.y)
                } else {
                    singleTap.restart()
                }
            }
        }
    }

    RoundButton {
        objectName: "imageViewer.close"
        parent: viewer.contentItem
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 16
        anchors.rightMargin: 16
        width: 40
        height: 40
        padding: 0
        flat: true
        background: Rectangle {
            radius: 20
            color: Qt.rgba(0, 0, 0, 0.5)
        }
        contentItem: VectorIcon {
            glyph: "cross"
            color: "#FFFFFF"
        }
        onClicked: viewer.close()
    }

    Rectangle {
        parent: viewer.contentItem
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: hint.implicitWidth + 32
        height: hint.implicitHeight + 16
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.5)
        Label {
            id: hint
            anchors.centerIn: parent
            text: Texts.revision >= 0 ? Texts.t("zoomHint") : ""
            font.pixelSize: 12
            color: Qt.rgba(1, 1, 1, 0.8)
        }
    }
}
