import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// A bottom sheet of choices (the rule types or the policies); a tap on a row
// answers its value. The current choice is highlighted in the primary colour,
// or in its own colour where the choices are tinted.
BottomSheet {
    id: sheet
    property string title: ""
    property var options: []
    property string selected: ""
    property string rowPrefix: ""
    property bool tinted: false
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)

    // The rows name themselves by id: the content is built at once.
    // qmllint disable deferred-property-id
    contentItem: Column {
        bottomPadding: 8
        Label {
            width: parent.width
            padding: 16
            horizontalAlignment: Text.AlignLeft
            text: sheet.title
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: sheet.textPrimary
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : "#EEEEEE"
        }
        // Qt 6.4 has no bound component behaviour: the rows read the sheet's id.
        // qmllint disable unqualified
        Repeater {
            model: sheet.options
            delegate: Item {
                id: optionRow
                required property var modelData
                readonly property bool current: modelData.value === sheet.selected
                readonly property color highlight: sheet.tinted && modelData.color !== "" ? modelData.color : Theme.primary
                objectName: sheet.rowPrefix + modelData.value
                width: parent ? parent.width : 0
                height: 52
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 12
                    VectorIcon {
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        glyph: optionRow.modelData.icon
                        color: optionRow.current ? optionRow.highlight : "#9E9E9E"
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: optionRow.modelData.label
                        font.pixelSize: 15
                        font.weight: optionRow.current ? Font.DemiBold : Font.Normal
                        color: optionRow.current ? optionRow.highlight : sheet.textPrimary
                    }
                    VectorIcon {
                        visible: optionRow.current
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                        glyph: "check"
                        color: optionRow.highlight
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: sheet.done(optionRow.modelData.value)
                }
            }
        }
        // qmllint enable unqualified
    }
}
