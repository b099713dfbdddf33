import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmer.App

// ui_snapshot's page of the shared components, framed as a pushed page. The
// card's controls set the glow, put both buttons into loading and give the
// header a counting back action; the counters are what the tool reports as taps.
Page {
    id: page
    objectName: "page.components"
    background: null

    property int refreshTaps: 0
    property int primaryTaps: 0
    property int backTaps: 0
    readonly property var taps: ({
        "components.refresh": refreshTaps,
        "components.primary": primaryTaps,
        "onBack": backTaps
    })
    readonly property alias pageBackground: pageBackground
    // What the glow field reads as a number; 1 when it reads as none.
    readonly property real glow: isNaN(parseFloat(glowField.text)) ? 1 : parseFloat(glowField.text)

    WindowFrame {
        anchors.fill: parent

        PageBackground {
            id: pageBackground
            anchors.fill: parent
            glowIntensity: page.glow

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                PageHeader {
                    Layout.fillWidth: true
                    title: Texts.revision >= 0 ? Texts.t("settings") : ""
                    hasBackAction: ownBackSwitch.checked
                    onBack: page.backTaps += 1

                    RefreshButton {
                        objectName: "components.refresh"
                        isLoading: busySwitch.checked
                        onPressed: page.refreshTaps += 1
                    }
                }

                GlassCard {
                    objectName: "components.card"
                    Layout.fillWidth: true

                    ColumnLayout {
                        width: parent.width
                        spacing: 8

                        TextField {
                            id: glowField
                            objectName: "components.glow"
                            Layout.fillWidth: true
                            text: "1"
                            inputMethodHints: Qt.ImhFormattedNumbersOnly
                        }
                        Switch {
                            id: busySwitch
                            objectName: "components.busy"
                            Layout.fillWidth: true
                            text: Texts.revision >= 0 ? Texts.t("loading") : ""
                        }
                        Switch {
                            id: ownBackSwitch
                            objectName: "components.ownBack"
                            Layout.fillWidth: true
                            text: Texts.revision >= 0 ? Texts.t("back") : ""
                        }
                    }
                }

                PrimaryButton {
                    objectName: "components.primary"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 8
                    Layout.preferredHeight: 52
                    label: Texts.revision >= 0 ? Texts.t("confirm") : ""
                    isLoading: busySwitch.checked
                    onPressed: page.primaryTaps += 1
                }

                LoadingIndicator {
                    objectName: "components.loading"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 24
                }

                Item {
                    Layout.fillHeight: true
                }
            }
        }
    }
}
