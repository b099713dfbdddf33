import QtQuick
import Tesmer.App

// The title strip of the start pages, 32 high across the top: a drag area (a
// double click maximises or restores) and the two caption buttons at the
// physical right in either reading direction.
Item {
    id: bar
    implicitHeight: 32
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Item {
        objectName: "titlebar.drag"
        anchors.left: parent.left
        anchors.right: buttons.left
        height: parent.height
        DragHandler {
            target: null
            onActiveChanged: if (active) WindowManager.startDragging()
        }
        TapHandler {
            onDoubleTapped: WindowManager.maximizeOrRestore()
        }
    }

    Row {
        id: buttons
        anchors.right: parent.right
        height: parent.height

        TitleBarButton {
            objectName: "titlebar.minimize"
            icon: "minus"
            onPressed: {
                console.log("[WindowsTitleBar] 最小化按钮点击")
                WindowManager.minimize()
            }
        }
        TitleBarButton {
            objectName: "titlebar.close"
            icon: "cross"
            isClose: true
            onPressed: {
                console.log("[WindowsTitleBar] 关闭按钮点击")
                WindowManager.close()
            }
        }
    }
}
