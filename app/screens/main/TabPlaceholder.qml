import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// Holds a tab's place until its screen exists.
Item {
    id: tab
    required property string titleKey

    Label {
        objectName: "title"
        anchors.centerIn: parent
        text: Texts.revision >= 0 ? Texts.t(tab.titleKey) : ""
        font.pixelSize: 28
    }
}
