import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// A plan's description: plain text, feature rows, or sanitised rich text.
ColumnLayout {
    id: view
    property PlanContent content: null
    signal linkActivated(string url)
    spacing: 8

    // Markdown's headings in the primary text colour, the body and the bullets
    // in the secondary one, lists indented by 16.
    readonly property string markdownStyle: "<style>"
        + "h1 { font-size: 18px; font-weight: bold; color: " + Theme.onSurface + "; }"
        + "h2 { font-size: 16px; font-weight: bold; color: " + Theme.onSurface + "; }"
        + "h3 { font-size: 15px; font-weight: 600; color: " + Theme.onSurface + "; }"
        + "p, li { font-size: 14px; color: " + Theme.onSurfaceVariant + "; }"
        + "ul, ol { margin-left: 16px; -qt-list-indent: 0; }"
        + "</style>"

    Label {
        objectName: "purchase.content.text"
        Layout.fillWidth: true
        visible: view.content !== null && view.content.kind === "text"
        text: view.content ? view.content.content : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.onSurfaceVariant
    }

    Repeater {
        model: view.content && view.content.kind === "json" ? view.content.rows : []
        delegate: RowLayout {
            id: featureRow
            required property var modelData
            Layout.fillWidth: true
            spacing: 8
            Label {
                text: featureRow.modelData.support ? "✓" : "✕"
                font.pixelSize: 18
                color: featureRow.modelData.support ? Theme.primary : "#E57373"
            }
            Label {
                Layout.fillWidth: true
                text: featureRow.modelData.feature
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.onSurfaceVariant
            }
        }
    }

    RichTextView {
        objectName: "purchase.content.rich"
        Layout.fillWidth: true
        visible: view.content !== null && (view.content.kind === "html" || view.content.kind === "markdown")
        html: !view.content ? "" : view.content.kind === "markdown" ? view.markdownStyle + view.content.html
                                                                     : view.content.html
        color: Theme.onSurfaceVariant
        onLinkActivated: link => view.linkActivated(link)
    }
}
