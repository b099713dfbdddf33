import QtQuick
import Tesmer.App

// An incoming customer-service message across the top: it slides in, goes by
// itself after 5 s or when swiped up, and a tap opens the chat. The texts are
// shown as plain text.
Item {
    id: banner
    property bool shown: false
    property string sender: ""
    property string text: ""
    // A new value slides a new banner in.
    property int serial: 0
    signal tapped
    signal dismissed

    // An untyped copy: the map's keys are the theme's field names.
    readonly property var themeColors: Theme.colors
    readonly property color cardColor: themeColors.customerService
    // 0 above its place and clear, 1 in place.
    property real progress: shown ? 1 : 0
    Behavior on progress {
        NumberAnimation { duration: 300; easing.type: Easing.OutCubic }
    }
    onSerialChanged: if (shown) {
        progress = 0
        progress = 1
    }

    visible: progress > 0
    height: card.height + 8
    // Its last swipe speed, read when the finger lifts.
    property real swipeSpeed: 0

    Rectangle {
        id: card
        x: 16
        width: banner.width - 32
        y: 8 - (1 - banner.progress) * (height + 8)
        height: content.implicitHeight + 24
        radius: 16
        opacity: banner.progress
        color: banner.cardColor

        Row {
            id: content
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 12

            Image {
                width: 24
                height: 24
                sourceSize.width: 48
                sourceSize.height: 48
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/assets/images/icon/svg/customer_service.svg"
            }
            Column {
                width: content.width - 24 - chip.width - 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: banner.sender
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "white"
                    font.bold: true
                    font.pixelSize: 14
                }
                Text {
                    width: parent.width
                    text: banner.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    color: "white"
                    font.pixelSize: 13
                }
            }
            Rectangle {
                id: chip
                anchors.verticalCenter: parent.verticalCenter
                width: viewLabel.implicitWidth + 16
                height: viewLabel.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.2)
                Text {
                    id: viewLabel
                    anchors.centerIn: parent
                    text: Texts.revision >= 0 ? Texts.t("view") : ""
                    color: "white"
                    font.pixelSize: 12
                }
            }
        }

        TapHandler {
            onTapped: banner.tapped()
        }
        DragHandler {
            target: null
            yAxis.enabled: true
            xAxis.enabled: false
            onCentroidChanged: if (active) banner.swipeSpeed = centroid.velocity.y
            onActiveChanged: {
                if (active) {
                    banner.swipeSpeed = 0
                } else if (banner.swipeSpeed < -100 || translation.y < -card.height / 2) {
                    banner.dismissed()
                }
            }
        }
    }
}
