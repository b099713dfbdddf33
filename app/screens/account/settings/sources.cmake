# The user-settings and about pages.
list(APPEND APP_SOURCES
    screens/account/settings/AboutState.h screens/account/settings/AboutState.cpp
    screens/account/settings/CoreVersionState.h screens/account/settings/CoreVersionState.cpp
    screens/account/settings/SettingsPagesContext.h screens/account/settings/SettingsPagesContext.cpp
    screens/account/settings/UserSettingsState.h screens/account/settings/UserSettingsState.cpp
)
list(APPEND APP_QML
    screens/account/settings/AboutActionButton.qml
    screens/account/settings/AboutScreen.qml
    screens/account/settings/CoreVersionCard.qml
    screens/account/settings/FeatureHighlights.qml
    screens/account/settings/GeodataCard.qml
    screens/account/settings/UnbindDialog.qml
    screens/account/settings/UserSettingsScreen.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
