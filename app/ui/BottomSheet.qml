import QtQuick
import QtQuick.Controls
import Tesmer.App

// The base of the tall bottom sheets: full width on the window's lower edge,
// as high as its content but at most `maxHeightRatio` of the window (the
// content scrolls beyond that; a desktop has no on-screen keyboard to make
// room for). `done(value)` closes it with an answer; a tap outside closes it
// without one.
Popup {
    id: sheet
    parent: Overlay.overlay
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    property var answer: undefined
    property real maxHeightRatio: 0.85
    readonly property real maxHeight: parent ? parent.height * maxHeightRatio : 0

    function done(value: var) {
        sheet.answer = value
        sheet.close()
    }

    width: parent ? parent.width : 0
    height: Math.min(implicitHeight, maxHeight)
    x: 0
    y: parent ? parent.height - height : 0

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 } }

    background: Rectangle {
        color: Theme.dark ? Theme.surface : "#FFFFFF"
        radius: 20
        // Square lower corners: the sheet sits on the window's edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }
}
