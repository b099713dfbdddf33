import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The last question before an account is deleted: the phrase must be typed
// exactly as shown. A tap outside does not close it.
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
    modal: true
    focus: true

    property var answer: undefined
    property string instruction: ""
    property string phrase: ""
    property string hint: ""
    // Same characters, same case, nothing trimmed.
    readonly property bool confirmEnabled: field.text === dialog.phrase

    function done(value: bool) {
        dialog.answer = value
        dialog.close()
    }

    // The field's id is needed outside it: the content is built at once.
    // qmllint disable deferred-property-id
    contentItem: ColumnLayout {
        spacing: 12
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            text: dialog.instruction
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: phraseText.implicitHeight + 20
            radius: 8
            color: Qt.rgba(0.94, 0.33, 0.31, 0.1)
            border.color: Qt.rgba(0.94, 0.33, 0.31, 0.4)
            Label {
                id: phraseText
                objectName: "moreOptions.phraseText"
                anchors.centerIn: parent
                width: parent.width - 20
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: dialog.phrase
                font.weight: Font.DemiBold
                color: "#EF5350"
            }
        }
        TextField {
            id: field
            objectName: "moreOptions.phrase"
            Layout.fillWidth: true
            placeholderText: dialog.hint
        }
    }

    footer: DialogButtonBox {
        LayoutMirroring.enabled: Texts.rightToLeft
        LayoutMirroring.childrenInherit: true
        Button {
            objectName: dialog.objectName + ".cancel"
            flat: true
            text: Texts.revision >= 0 ? Texts.t("cancel") : ""
            onClicked: dialog.done(false)
        }
        Button {
            objectName: dialog.objectName + ".confirm"
            flat: true
            enabled: dialog.confirmEnabled
            Material.foreground: "#EF5350"
            text: Texts.revision >= 0 ? Texts.t("confirmDelete") : ""
            onClicked: dialog.done(true)
        }
    }
}
