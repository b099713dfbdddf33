# The more-options page, the proxy settings, the custom rules editor and its preview.
list(APPEND APP_SOURCES
    screens/account/OptionsScreenContext.h screens/account/OptionsScreenContext.cpp
    screens/account/SettingsScreenState.h screens/account/SettingsScreenState.cpp
    screens/account/CustomRulesScreenState.h screens/account/CustomRulesScreenState.cpp
    screens/account/RulesPreviewState.h screens/account/RulesPreviewState.cpp
    screens/account/MoreOptionsState.h screens/account/MoreOptionsState.cpp
)
list(APPEND APP_QML
    screens/account/OptionRow.qml
    screens/account/SettingsPortDialog.qml
    screens/account/SettingsScreen.qml
    screens/account/RulePickerSheet.qml
    screens/account/CustomRuleItem.qml
    screens/account/CustomRulesScreen.qml
    screens/account/RulesPreviewDialog.qml
    screens/account/DeleteAccountDialog.qml
    screens/account/MoreOptionsScreen.qml
)
