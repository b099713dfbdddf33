import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The top row of a pushed page: back button, title (or a title view) that also
// drags the window, and the actions at the row's end. Back emits `back` when
// `hasBackAction` is set, else it closes the page.
//
//     PageHeader { title: ...; hasBackAction: true; onBack: holder.leave(); RefreshButton { ... } }
Item {
    id: header
    property string title: ""
    property Component titleView: null
    property bool hasBackAction: false
    // The leading button's look and name, where a page closes rather than goes back.
    property string backGlyph: "back"
    property string backName: "backButton"
    signal back()
    default property alias actions: actionRow.data
    implicitHeight: row.implicitHeight + 24

    readonly property color foreground: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        // The window's buttons sit at the physical top right in either reading
        // direction: a header action under them would hide the window on a tap.
        // Mirroring swaps these margins along with the row.
        anchors.leftMargin: header.LayoutMirroring.enabled ? 100 : 16
        anchors.rightMargin: header.LayoutMirroring.enabled ? 16 : 100
        spacing: 0

        Rectangle {
            objectName: header.backName
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            radius: 10
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.1) : "#F5F5F5"

            VectorIcon {
                anchors.centerIn: parent
                width: 18
                height: 18
                glyph: header.backGlyph
                color: header.foreground
                // The arrow points the way the page came from.
                mirror: header.LayoutMirroring.enabled && header.backGlyph === "back"
            }
            TapHandler {
                onTapped: {
                    if (header.hasBackAction)
                        header.back()
                    else
                        Navigator.pop()
                }
            }
        }

        Item {
            id: titleArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 16

            Label {
                objectName: "pageTitle"
                anchors.fill: parent
                visible: !header.titleView
                text: header.title
                // Titles may be node names from the panel.
                textFormat: Text.PlainText
                color: header.foreground
                font.pixelSize: 18
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
            }
            Loader {
                anchors.fill: parent
                active: header.titleView !== null
                sourceComponent: header.titleView
            }
            // The whole area, empty space included, moves the window.
            DragHandler {
                target: null
                onActiveChanged: if (active) WindowManager.startDragging()
            }
        }

        Row {
            id: actionRow
        }
    }
}
