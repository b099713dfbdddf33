import QtQuick
import Tesmer.App

// Rich text from outside, shown as Text.RichText. `html` must come from
// RichText (the one sanitiser); a tapped link arrives as linkActivated for
// the page's state holder, which opens it through the launcher.
Text {
    id: view
    property string html: ""

    text: view.html
    textFormat: Text.RichText
    wrapMode: Text.Wrap
    color: Theme.onSurface
    linkColor: Theme.primary
    font.family: Theme.fontFamily
    font.pixelSize: 14

    HoverHandler {
        cursorShape: view.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
