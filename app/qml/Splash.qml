import QtQuick
import QtQuick.Controls.Material

// On screen while start-up runs, where the main window will appear.
Window {
    flags: Qt.SplashScreen | Qt.FramelessWindowHint
    x: 10
    y: 10
    width: 1280
    height: 720
    color: "#FAFAFA"

    BusyIndicator {
        anchors.centerIn: parent
        running: true
    }
}
