import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// One local rule: the type's icon and label, the value, the policy in its
// colour and a delete button; a divider below all but the last.
Item {
    id: item
    property string typeIcon: "routing"
    property string typeLabel: ""
    property string value: ""
    property string policyLabel: ""
    property color policyColor: "#4CAF50"
    property bool divider: false
    property string deleteName: ""
    signal deleted()
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    implicitHeight: 48

    RowLayout {
        anchors.fill: parent
        spacing: 8
        VectorIcon {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            glyph: item.typeIcon
            color: "#9E9E9E"
        }
        Rectangle {
            Layout.preferredWidth: typeText.implicitWidth + 12
            Layout.preferredHeight: 22
            radius: 6
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.05)
            Label {
                id: typeText
                anchors.centerIn: parent
                text: item.typeLabel
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: "#9E9E9E"
            }
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            text: item.value
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 14
            color: item.textPrimary
        }
        Rectangle {
            Layout.preferredWidth: policyText.implicitWidth + 12
            Layout.preferredHeight: 22
            radius: 6
            color: Qt.rgba(item.policyColor.r, item.policyColor.g, item.policyColor.b, 0.12)
            Label {
                id: policyText
                anchors.centerIn: parent
                text: item.policyLabel
                font.pixelSize: 11
                color: item.policyColor
            }
        }
        Item {
            objectName: item.deleteName
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            VectorIcon {
                anchors.centerIn: parent
                width: 16
                height: 16
                glyph: "cross"
                color: "#EF5350"
            }
            TapHandler {
                onTapped: item.deleted()
            }
        }
    }

    Rectangle {
        visible: item.divider
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : "#EEEEEE"
    }
}
