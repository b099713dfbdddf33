import QtQuick
import Tesmer.App

// The top right corner of the sign-in pages: the language button (only while
// `showLanguage`, the configuration's translations switch) and the theme-mode
// button, which shows the current mode and cycles it. The buttons are named
// `<objectPrefix>.language` and `<objectPrefix>.themeMode`.
Row {
    id: corner
    property bool isDark: Theme.dark
    property bool showLanguage: false
    property string objectPrefix: ""
    // "system" while no mode was chosen.
    readonly property string themeMode: Theme.provider && Theme.provider.themeMode.length > 0
                                        ? Theme.provider.themeMode : "system"

    Item {
        objectName: corner.objectPrefix + ".language"
        visible: corner.showLanguage
        width: 40
        height: 40

        VectorIcon {
            anchors.centerIn: parent
            width: 24
            height: 24
            glyph: "language"
            color: corner.isDark ? Qt.rgba(1, 1, 1, 0.5) : "#9E9E9E"
        }
        TapHandler {
            onTapped: Navigator.pushPage("LanguageScreen.qml")
        }
    }

    Item {
        objectName: corner.objectPrefix + ".themeMode"
        width: 40
        height: 40

        VectorIcon {
            anchors.centerIn: parent
            width: 24
            height: 24
            glyph: corner.themeMode === "dark" ? "themeDark" : corner.themeMode === "light" ? "themeLight"
                                                                                           : "themeSystem"
            color: corner.isDark ? Qt.rgba(1, 1, 1, 0.8) : "#616161"
        }
        TapHandler {
            onTapped: if (Theme.provider) Theme.provider.cycleThemeMode()
        }
    }
}
