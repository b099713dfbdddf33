list(APPEND APP_QML
    qml/Main.qml
    qml/Splash.qml
    qml/AuthCheckerPage.qml
    qml/RoutePlaceholder.qml
    qml/CoreWarningDialog.qml
    qml/ConfigNoticeDialog.qml
    qml/FlagIcon.qml
    qml/LanguageScreen.qml
    qml/ThemeChip.qml
    qml/ConfigColorsChip.qml
    qml/PresetChip.qml
    qml/CustomColorChip.qml
    qml/ThemeSettingsSheet.qml
    qml/ColorPickerPage.qml
)
