import QtQuick
import Tesmer.App

// Minimise and close, side by side. Close hides the window to the tray and,
// unlike the system's close, leaves the timers running.
Row {
    id: buttons
    property bool dark: Theme.dark

    WindowControlButton {
        objectName: "minimizeButton"
        icon: "minus"
        dark: buttons.dark
        onPressed: WindowManager.minimize()
    }
    WindowControlButton {
        objectName: "closeButton"
        icon: "cross"
        dark: buttons.dark
        isClose: true
        onPressed: WindowManager.close()
    }
}
