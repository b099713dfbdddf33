# The more-options page, the proxy settings, the custom rules editor and its preview.
list(APPEND APP_SOURCES
    screens/account/options/CustomRulesScreenState.h screens/account/options/CustomRulesScreenState.cpp
    screens/account/options/MoreOptionsState.h screens/account/options/MoreOptionsState.cpp
    screens/account/options/OptionsScreenContext.h screens/account/options/OptionsScreenContext.cpp
    screens/account/options/RulesPreviewState.h screens/account/options/RulesPreviewState.cpp
    screens/account/options/SettingsScreenState.h screens/account/options/SettingsScreenState.cpp
)
list(APPEND APP_QML
    screens/account/options/CustomRuleItem.qml
    screens/account/options/CustomRulesScreen.qml
    screens/account/options/DeleteAccountDialog.qml
    screens/account/options/MoreOptionsScreen.qml
    screens/account/options/RulePickerSheet.qml
    screens/account/options/RulesPreviewDialog.qml
    screens/account/options/SettingsPortDialog.qml
    screens/account/options/SettingsScreen.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
