import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tesmer.App

// The TUN switch: its value is the connection's, a tap runs the toggle with a
// spinner in the knob meanwhile. Switching on with no interface name may
// first offer a detected dial-up adapter in a dialog.
Item {
    id: root
    property TunControls tun: null
    property bool isDark: Theme.dark
    readonly property bool on: tun ? tun.tunEnabled : false
    readonly property bool busy: tun ? tun.busy : false
    implicitWidth: 50 * 0.65
    implicitHeight: 28 * 0.65

    Rectangle {
        id: track
        objectName: "nodes.tun.switch"
        anchors.centerIn: parent
        width: 50
        height: 28
        scale: 0.65
        radius: 14
        color: root.on ? Theme.primary : (root.isDark ? Qt.rgba(1, 1, 1, 0.15) : Qt.rgba(0x9E / 255, 0x9E / 255, 0x9E / 255, 0.25))

        ShadowBox {
            id: knob
            width: 24
            height: 24
            radius: 12
            anchors.verticalCenter: parent.verticalCenter
            x: root.on ? track.width - width - 2 : 2
            color: "#FFFFFF"
            shadowColor: Qt.rgba(0, 0, 0, 0.15)
            shadowBlur: 4
            shadowOffsetY: 1
            Behavior on x { NumberAnimation { duration: 150 } }

            LoadingIndicator {
                anchors.centerIn: parent
                width: 14
                height: 14
                lineWidth: 2
                visible: root.busy
                color: root.on ? Theme.primary : (root.isDark ? "#BDBDBD" : "#9E9E9E")
            }
        }

        TapHandler {
            onTapped: if (root.tun) root.tun.toggle()
        }
    }

    Connections {
        target: root.tun
        function onPppoeOffered(name: string) { offer.open() }
    }

    Dialog {
        id: offer
        objectName: "nodes.pppoeDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(400, parent ? parent.width - 48 : 400)
        modal: true
        property bool answered: false
        readonly property string adapter: root.tun ? root.tun.offeredInterface : ""
        title: Texts.revision >= 0 ? Texts.t("pppoeConnectionDetected") : ""
        background: Rectangle {
            radius: 12
            color: root.isDark ? "#1E1E2E" : "#FFFFFF"
        }
        onAboutToShow: answered = false
        onClosed: {
            // Closed any other way: declined.
            if (!answered && root.tun)
                root.tun.answerPppoe(false)
        }

        function answer(value: bool) {
            answered = true
            if (root.tun)
                root.tun.answerPppoe(value)
            close()
        }

        header: Row {
            padding: 24
            bottomPadding: 0
            spacing: 8
            VectorIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                glyph: "warning"
                color: "#FFA726"
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: offer.title
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: root.isDark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
            }
        }

        contentItem: Label {
            text: Texts.revision >= 0 ? Texts.f("dialUpInterfaceDetectedMessage", [offer.adapter]) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: root.isDark ? Qt.rgba(1, 1, 1, 0.7) : "#616161"
        }

        footer: DialogButtonBox {
            LayoutMirroring.enabled: Texts.rightToLeft
            LayoutMirroring.childrenInherit: true
            Button {
                objectName: "nodes.pppoeDialog.decline"
                flat: true
                Material.foreground: root.isDark ? Qt.rgba(1, 1, 1, 0.54) : "#757575"
                text: Texts.revision >= 0 ? Texts.t("later") : ""
                onClicked: offer.answer(false)
            }
            Button {
                objectName: "nodes.pppoeDialog.accept"
                flat: true
                Material.foreground: Theme.primary
                text: Texts.revision >= 0 ? Texts.f("useInterface", [offer.adapter]) : ""
                onClicked: offer.answer(true)
            }
        }
    }
}
