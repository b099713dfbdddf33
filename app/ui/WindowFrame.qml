import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The frame of every page: the content, a transparent strip along the top that
// drags the frameless window, and the window buttons at the top right.
Item {
    id: frame
    default property alias content: holder.data

    // Under the content: the page's own controls take their presses first.
    Item {
        objectName: "dragStrip"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: 140
        anchors.top: parent.top
        height: 40
        DragHandler {
            target: null
            onActiveChanged: if (active && frame.Window.window) frame.Window.window.startSystemMove()
        }
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    Row {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4
        // The window's buttons keep their place whatever the reading direction.
        LayoutMirroring.enabled: false
        ToolButton {
            objectName: "minimizeButton"
            width: 40
            height: 32
            contentItem: VectorIcon {
                path: "M7 12 L17 12"
                color: Theme.onSurfaceVariant
            }
            onClicked: if (frame.Window.window) frame.Window.window.showMinimized()
        }
        ToolButton {
            objectName: "closeButton"
            width: 40
            height: 32
            contentItem: VectorIcon {
                path: "M7 7 L17 17 M17 7 L7 17"
                color: Theme.onSurfaceVariant
            }
            onClicked: if (frame.Window.window) frame.Window.window.close()
        }
    }
}
