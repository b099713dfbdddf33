import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// ui_snapshot's page of the window frame: tap counters under its drag strip
// (frame.under), in the strip's right inset left of the window buttons
// (frame.gap) and over the rest of the page (frame.body).
Page {
    id: page
    objectName: "page.frame"
    background: null

    property int underTaps: 0
    property int gapTaps: 0
    property int bodyTaps: 0
    readonly property var taps: ({
        "frame.under": underTaps,
        "frame.gap": gapTaps,
        "frame.body": bodyTaps
    })
    readonly property alias pageBackground: pageBackground

    WindowFrame {
        id: frame
        anchors.fill: parent

        PageBackground {
            id: pageBackground
            anchors.fill: parent
            // The zones are physical, as the strip and the buttons are.
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true

            TapCounter {
                objectName: "frame.under"
                x: 0
                y: 0
                width: frame.width - 140
                height: 40
                count: page.underTaps
                onTapped: page.underTaps += 1
            }
            TapCounter {
                objectName: "frame.gap"
                x: frame.width - 140
                y: 0
                width: 140 - 2 * 46
                height: 40
                count: page.gapTaps
                onTapped: page.gapTaps += 1
            }
            TapCounter {
                objectName: "frame.body"
                x: 0
                y: 40
                width: frame.width
                height: frame.height - 40
                count: page.bodyTaps
                onTapped: page.bodyTaps += 1
            }
        }
    }

    component TapCounter: Rectangle {
        id: counter
        property int count: 0
        signal tapped()
        color: "transparent"
        border.width: 1
        border.color: Theme.dark ? Qt.rgba(1, 1, 1, 0.3) : Qt.rgba(0, 0, 0, 0.2)

        Label {
            anchors.centerIn: parent
            text: counter.count
            color: Theme.onSurface
        }
        TapHandler {
            onTapped: counter.tapped()
        }
    }
}
