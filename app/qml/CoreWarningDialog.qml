import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// The blocking warning about the core executable; AppRoot decides what it says.
Dialog {
    id: dialog
    objectName: "coreWarningDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 480
    modal: true
    closePolicy: Popup.NoAutoClose
    visible: AppRoot.warningDialogShowing

    header: RowLayout {
        spacing: 12
        Rectangle {
            Layout.leftMargin: 24
            Layout.topMargin: 20
            implicitWidth: 28
            implicitHeight: 28
            radius: 14
            color: AppRoot.warningColor
            Label {
                anchors.centerIn: parent
                color: "white"
                font.bold: true
                text: AppRoot.warningKind === "antivirusBlocked" ? "!" : "\u2715"
            }
        }
        Label {
            Layout.topMargin: 20
            Layout.fillWidth: true
            text: AppRoot.warningTitle
            font.pixelSize: 18
            font.bold: true
            wrapMode: Text.Wrap
        }
    }

    contentItem: ColumnLayout {
        spacing: 10
        Label {
            Layout.fillWidth: true
            text: AppRoot.warningExplanation
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            visible: text !== ""
            text: AppRoot.warningHeading
            font.bold: true
        }
        Repeater {
            model: AppRoot.warningRemedies
            Label {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                wrapMode: Text.Wrap
            }
        }
        Pane {
            Layout.fillWidth: true
            padding: 10
            background: Rectangle {
                radius: 8
                color: AppRoot.warningColor
                opacity: 0.12
            }
            RowLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 8
                Rectangle {
                    implicitWidth: 18
                    implicitHeight: 18
                    radius: 9
                    color: AppRoot.warningColor
                    Label {
                        anchors.centerIn: parent
                        color: "white"
                        font.pixelSize: 12
                        font.bold: true
                        text: "i"
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: AppRoot.warningTip
                    color: AppRoot.warningColor
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "acknowledge"
            flat: true
            text: Texts.revision >= 0 ? Texts.t("gotIt") : ""
            onClicked: AppRoot.closeCoreWarning()
        }
    }
}
