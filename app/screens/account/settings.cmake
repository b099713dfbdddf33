# The user-settings and about pages.
list(APPEND APP_SOURCES
    screens/account/SettingsPagesContext.h screens/account/SettingsPagesContext.cpp
    screens/account/UserSettingsState.h screens/account/UserSettingsState.cpp
    screens/account/CoreVersionState.h screens/account/CoreVersionState.cpp
    screens/account/AboutState.h screens/account/AboutState.cpp
)
list(APPEND APP_QML
    screens/account/UserSettingsScreen.qml
    screens/account/UnbindDialog.qml
    screens/account/CoreVersionCard.qml
    screens/account/GeodataCard.qml
    screens/account/FeatureHighlights.qml
    screens/account/AboutScreen.qml
)
# Qt 6.4's type registration includes a QML type's header by its bare name.
cmake_language(EVAL CODE
    "cmake_language(DEFER CALL target_include_directories app PRIVATE [[${CMAKE_CURRENT_LIST_DIR}]])")
