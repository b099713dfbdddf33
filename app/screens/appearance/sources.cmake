# The language page, the theme sheet, the colour picker and their chips.
list(APPEND APP_QML
    screens/appearance/ColorPickerPage.qml
    screens/appearance/ConfigColorsChip.qml
    screens/appearance/CustomColorChip.qml
    screens/appearance/FlagIcon.qml
    screens/appearance/LanguageScreen.qml
    screens/appearance/PresetChip.qml
    screens/appearance/ThemeChip.qml
    screens/appearance/ThemeSettingsSheet.qml
)
