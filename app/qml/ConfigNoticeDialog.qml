import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// Told once after the first frame when too many configuration sections fell back.
Dialog {
    id: dialog
    objectName: "configNoticeDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 440
    modal: true
    closePolicy: Popup.NoAutoClose
    visible: AppRoot.configNoticeVisible

    header: RowLayout {
        spacing: 12
        Rectangle {
            Layout.leftMargin: 24
            Layout.topMargin: 20
            implicitWidth: 28
            implicitHeight: 28
            radius: 14
            color: dialog.Material.primary
            Label {
                anchors.centerIn: parent
                color: "white"
                font.bold: true
                text: "\u2191"
            }
        }
        Label {
            Layout.topMargin: 20
            Layout.fillWidth: true
            text: Texts.revision >= 0 ? Texts.t("newVersionAvailable") : ""
            font.pixelSize: 18
            font.bold: true
        }
    }

    contentItem: ColumnLayout {
        spacing: 10
        Label {
            Layout.fillWidth: true
            text: Texts.revision >= 0 ? Texts.t("serverConfigUpdatedMessage") : ""
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: Texts.revision >= 0 ? Texts.t("updateOrContactSupport") : ""
            wrapMode: Text.Wrap
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "contactSupport"
            flat: true
            text: Texts.revision >= 0 ? Texts.t("contactSupport") : ""
            onClicked: AppRoot.contactSupport()
        }
        Button {
            objectName: "updateNow"
            highlighted: true
            Material.background: dialog.Material.primary
            text: Texts.revision >= 0 ? Texts.t("updateNow") : ""
            onClicked: AppRoot.updateNow()
        }
        Button {
            objectName: "notNow"
            flat: true
            font.pixelSize: 12
            text: Texts.revision >= 0 ? Texts.t("notNowUpdate") : ""
            onClicked: AppRoot.closeConfigNotice(true)
        }
    }
}
