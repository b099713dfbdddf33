import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// Stands for a screen that is not built yet.
Page {
    id: page
    required property string titleKey

    Label {
        objectName: "title"
        anchors.centerIn: parent
        // Reading revision re-evaluates the binding on a new language; a comma
        // expression would lose it once compiled.
        text: Texts.revision >= 0 ? Texts.t(page.titleKey) : ""
        font.pixelSize: 28
    }
}
