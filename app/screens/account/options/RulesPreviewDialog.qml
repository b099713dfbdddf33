import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The rules of one remote list: a filter, the count shown of all, the lines in
// a monospace font and a copy of every line.
Page {
    id: page
    objectName: "page.rules-preview"
    background: null
    property string url: ""
    property var lines: []
    readonly property RulesPreviewState previewState: preview
    readonly property color textPrimary: Theme.dark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)

    RulesPreviewState {
        id: preview
        url: page.url
        lines: page.lines
    }

    PageBackground {
        anchors.fill: parent

        WindowFrame {
            anchors.fill: parent

            PageHeader {
                id: header
                width: parent.width
                title: preview.title

                Item {
                    objectName: "rulesPreview.copyAll"
                    implicitWidth: 36
                    implicitHeight: 36
                    VectorIcon {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        glyph: "check"
                        color: Theme.primary
                    }
                    TapHandler {
                        onTapped: preview.copyAll()
                    }
                }
            }

            ColumnLayout {
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 16
                anchors.topMargin: 0
                spacing: 8

                TextField {
                    objectName: "rulesPreview.search"
                    Layout.fillWidth: true
                    placeholderText: Texts.revision >= 0 ? Texts.t("searchRules") : ""
                    leftPadding: 36
                    onTextEdited: preview.filter = text
                    VectorIcon {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        glyph: "info"
                        color: "#9E9E9E"
                    }
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    text: preview.countText
                    font.pixelSize: 12
                    color: "#9E9E9E"
                }
                ListView {
                    objectName: "rulesPreview.lines"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: preview.shownLines
                    // qmllint disable unqualified
                    delegate: Label {
                        required property string line
                        width: ListView.view ? ListView.view.width : 0
                        horizontalAlignment: Text.AlignLeft
                        text: line
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: "monospace"
                        font.pointSize: 12
                        lineHeight: 1.5
                        color: page.textPrimary
                    }
                    // qmllint enable unqualified
                }
            }
        }
    }
}
