import QtQuick
import Tesmer.App

// The strip of quick links; no height at all without links. A mouse drags it
// as a finger does.
Item {
    id: bar
    property var links: null
    property bool isDark: Theme.dark
    signal open(int index)

    readonly property int count: links ? links.count : 0
    implicitHeight: count > 0 ? 70 : 0
    visible: count > 0

    ListView {
        id: list
        objectName: bar.objectName + ".list"
        anchors.fill: parent
        orientation: ListView.Horizontal
        leftMargin: 16
        rightMargin: 16
        spacing: 16
        clip: true
        interactive: true
        boundsBehavior: Flickable.StopAtBounds
        model: bar.links
        // qmllint disable unqualified
        delegate: QuickLinkTile {
            required property int index
            required property var model
            objectName: "profile.quickLink." + model.name
            y: (list.height - height) / 2
            name: model.name
            iconSource: model.iconSource
            fallbackSource: model.fallbackSource
            isDark: bar.isDark
            onOpen: bar.open(index)
        }
        // qmllint enable unqualified
    }
}
