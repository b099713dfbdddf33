import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The shared page header: back button, title (or a title view) and actions in
// one row that also drags the window. Without `onBack`, back closes the page.
Item {
    id: header
    property string title: ""
    property Component titleView: null
    // When set, back emits backAction in place of closing the page.
    property bool hasBackAction: false
    signal backAction()
    property bool showBack: true
    default property alias actions: actionRow.data
    implicitHeight: 64

    DragHandler {
        target: null
        onActiveChanged: if (active && header.Window.window) header.Window.window.startSystemMove()
    }

    RowLayout {
        anchors.fill: parent
        // Room for the window buttons at the physical top right; mirroring swaps the margins.
        anchors.leftMargin: header.LayoutMirroring.enabled ? 100 : 12
        anchors.rightMargin: header.LayoutMirroring.enabled ? 12 : 100
        spacing: 8

        ToolButton {
            objectName: "backButton"
            visible: header.showBack
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            contentItem: VectorIcon {
                path: "M15 5 L8 12 L15 19"
                color: Theme.onSurface
                // An arrow points the way the page came from.
                mirror: header.LayoutMirroring.enabled
            }
            onClicked: {
                if (header.hasBackAction)
                    header.backAction()
                else
                    Navigator.pop()
            }
        }

        Label {
            objectName: "pageTitle"
            Layout.fillWidth: true
            visible: !header.titleView
            text: header.title
            color: Theme.onSurface
            font.pixelSize: 20
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
        Loader {
            Layout.fillWidth: true
            visible: header.titleView !== null
            sourceComponent: header.titleView
        }

        Row {
            id: actionRow
            spacing: 4
        }
    }
}
