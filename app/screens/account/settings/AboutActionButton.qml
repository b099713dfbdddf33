import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The about page's outlined full-width button: an icon and a label, the icon
// turning into a small spinner while its action runs.
Button {
    id: button
    property string glyph: ""
    property string label: ""
    property bool busy: false
    property color accent: Theme.primary
    font.capitalization: Font.MixedCase
    flat: true
    Material.foreground: button.accent
    // The row's id is needed for the size: the content is built at once.
    // qmllint disable deferred-property-id
    contentItem: Item {
        implicitHeight: row.implicitHeight
        implicitWidth: row.implicitWidth
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Item {
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                VectorIcon {
                    anchors.fill: parent
                    visible: !button.busy
                    glyph: button.glyph
                    color: button.accent
                }
                LoadingIndicator {
                    objectName: button.objectName + ".spinner"
                    anchors.fill: parent
                    visible: button.busy
                    color: button.accent
                    lineWidth: 2
                }
            }
            Label {
                text: button.label
                font: button.font
                color: button.accent
            }
        }
    }
    background: Rectangle {
        radius: 10
        color: "transparent"
        border.color: button.accent
    }
}
