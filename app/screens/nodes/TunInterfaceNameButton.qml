import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tesmer.App

// The TUN interface name: coloured while a name is set, grey while the core
// chooses. A tap opens the editor; save hands the text to the connection as
// typed and closes at once.
Item {
    id: root
    property TunControls tun: null
    property bool isDark: Theme.dark
    readonly property bool active: tun ? tun.interfaceIconActive : false
    // The editor's text while the dialog is open, else null.
    readonly property var fieldText: editor.opened ? field.text : null
    implicitWidth: 14 + 8
    implicitHeight: 14 + 8

    function openEditor() {
        field.text = tun ? tun.tunInterfaceName : ""
        editor.open()
    }

    VectorIcon {
        objectName: "nodes.tun.interface"
        anchors.centerIn: parent
        width: 14
        height: 14
        glyph: root.active ? "network" : "networkAuto"
        color: root.active ? Theme.primary : (root.isDark ? Qt.rgba(1, 1, 1, 0.38) : "#9E9E9E")
        TapHandler {
            onTapped: root.openEditor()
        }
    }

    Dialog {
        id: editor
        objectName: "nodes.tunDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(400, parent ? parent.width - 48 : 400)
        modal: true
        focus: true
        title: Texts.revision >= 0 ? Texts.t("tunOutboundInterface") : ""
        background: Rectangle {
            radius: 12
            color: root.isDark ? "#1E1E2E" : "#FFFFFF"
        }
        // The editor's text goes with the dialog.
        onClosed: field.text = ""

        header: Label {
            padding: 24
            bottomPadding: 0
            text: editor.title
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: root.isDark ? "#FFFFFF" : "#212121"
        }

        // The field's id is needed by the buttons: the content is built at once.
        // qmllint disable deferred-property-id
        contentItem: Column {
            spacing: 12
            Label {
                width: parent.width
                text: Texts.revision >= 0 ? Texts.t("tunInterfaceHint") : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: root.isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
            }
            TextField {
                id: field
                objectName: "nodes.tunDialog.field"
                width: parent.width
                font.pixelSize: 14
                leftPadding: 12
                rightPadding: 12
                topPadding: 10
                bottomPadding: 10
                placeholderText: Texts.revision >= 0 ? Texts.t("emptyMeansAutoDetect") : ""
                placeholderTextColor: root.isDark ? Qt.rgba(1, 1, 1, 0.3) : "#BDBDBD"
                color: root.isDark ? "#FFFFFF" : "#212121"
                background: Rectangle {
                    radius: 8
                    color: "transparent"
                    border.width: 1
                    border.color: field.activeFocus ? Theme.primary : (root.isDark ? Qt.rgba(1, 1, 1, 0.2) : "#E0E0E0")
                }
                onAccepted: save.clicked()
            }
        }

        footer: DialogButtonBox {
            LayoutMirroring.enabled: Texts.rightToLeft
            LayoutMirroring.childrenInherit: true
            Button {
                objectName: "nodes.tunDialog.cancel"
                flat: true
                Material.foreground: root.isDark ? Qt.rgba(1, 1, 1, 0.54) : "#757575"
                text: Texts.revision >= 0 ? Texts.t("cancel") : ""
                onClicked: editor.close()
            }
            Button {
                id: save
                objectName: "nodes.tunDialog.save"
                flat: true
                Material.foreground: Theme.primary
                text: Texts.revision >= 0 ? Texts.t("save") : ""
                onClicked: {
                    if (root.tun)
                        root.tun.saveInterfaceName(field.text)
                    editor.close()
                }
            }
        }
    }
}
