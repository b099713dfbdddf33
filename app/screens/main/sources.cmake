# The main screen: its tabs, navigation bar and message banner.
list(APPEND APP_SOURCES
    screens/main/MainScreenContext.h screens/main/MainScreenContext.cpp
    screens/main/MainState.h screens/main/MainState.cpp
)
list(APPEND APP_QML
    screens/main/MainNavBar.qml
    screens/main/MainScreen.qml
    screens/main/MessageBanner.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
