import QtQuick
import Tesmer.App

// The frame of every pushed page: the content, over it a transparent strip
// along the top that drags the frameless window, and the window buttons at the
// top right. Strip and buttons keep their physical place in either reading
// direction; the strip stops 140 px short of the right edge, clear of the buttons.
Item {
    id: frame
    default property alias content: holder.data
    clip: true

    Item {
        id: holder
        anchors.fill: parent
    }

    Item {
        anchors.fill: parent
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true

        // Presses still reach the content below: the handler only watches until
        // the pointer moves far enough to be a drag.
        Item {
            objectName: "dragStrip"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.rightMargin: 140
            anchors.top: parent.top
            height: 40
            DragHandler {
                target: null
                onActiveChanged: if (active) WindowManager.startDragging()
            }
        }

        WindowButtons {
            anchors.top: parent.top
            anchors.right: parent.right
        }
    }
}
