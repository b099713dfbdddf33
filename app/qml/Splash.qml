import QtQuick
import QtQuick.Controls.Material

// On screen while start-up runs, where the main window will appear.
Window {
    flags: Qt.SplashScreen | Qt.FramelessWindowHint
    width: 400
    height: 700
    x: Screen.virtualX + (Screen.desktopAvailableWidth - width) / 2
    y: Screen.virtualY + (Screen.desktopAvailableHeight - height) / 2
    color: "#FAFAFA"

    BusyIndicator {
        anchors.centerIn: parent
        running: true
    }
}
