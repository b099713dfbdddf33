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
        text: Texts.revision, Texts.t(page.titleKey)
        font.pixelSize: 28
    }
}
