import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The start route: progress while the sign-in test runs, then the main or
// the login screen in its place.
Page {
    id: page

    AuthChecker {
        id: checker
        onStatusChanged: screen.setSource(Navigator.routeUrl(checker.screenRoute),
                                          Navigator.routeProperties(checker.screenRoute))
    }

    BusyIndicator {
        objectName: "progress"
        anchors.centerIn: parent
        running: checker.status === AuthChecker.Checking
        visible: running
    }

    Loader {
        id: screen
        objectName: "screen"
        anchors.fill: parent
        onLoaded: AppRoot.startScreenShown()
    }
}
