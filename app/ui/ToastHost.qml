import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tesmer.App

// One toast at a time, above every page and popup; a new one replaces the old.
Popup {
    id: host
    objectName: "toastHost"
    parent: Overlay.overlay
    x: (parent ? parent.width - width : 0) / 2
    y: parent ? parent.height - height - 72 : 0
    z: 1000
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    leftPadding: 20
    rightPadding: 20
    topPadding: 10
    bottomPadding: 10
    property string text: ""
    property string kind: "text"

    // ms 0: until dismissed (a loading toast).
    function show(text: string, ms: int, kind: string) {
        host.text = text
        host.kind = kind
        if (ms > 0) {
            timer.interval = ms
            timer.restart()
        } else {
            timer.stop()
        }
        host.open()
    }

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 } }

    background: Rectangle {
        radius: 20
        color: host.kind === "success" ? Qt.rgba(0.13, 0.55, 0.3, 0.92)
             : host.kind === "error" ? Qt.rgba(0.75, 0.2, 0.2, 0.92)
             : Qt.rgba(0.1, 0.1, 0.12, 0.88)
    }
    contentItem: Row {
        spacing: 8
        LayoutMirroring.enabled: Texts.rightToLeft
        LayoutMirroring.childrenInherit: true

        BusyIndicator {
            objectName: "toastBusy"
            visible: host.kind === "loading"
            running: visible
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            Material.accent: "#FFFFFF"
        }
        Text {
            objectName: "toastText"
            text: host.text
            textFormat: Text.PlainText
            color: "#FFFFFF"
            font.family: Theme.fontFamily
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Timer {
        id: timer
        objectName: "toastTimer"
        onTriggered: host.close()
    }

    Connections {
        target: Toasts
        function onShowRequested(text: string, ms: int, kind: string) {
            host.show(text, ms, kind)
        }
        function onDismissRequested() {
            timer.stop()
            host.close()
        }
    }
}
