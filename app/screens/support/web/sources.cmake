# The web pages of the customer service: the embedded chat and the custom page.
list(APPEND APP_SOURCES
    screens/support/web/CustomPageState.h screens/support/web/CustomPageState.cpp
    screens/support/web/WebEngineCookies.h screens/support/web/WebEngineCookies.cpp
    screens/support/web/WebPageState.h screens/support/web/WebPageState.cpp
    screens/support/web/WebViewState.h screens/support/web/WebViewState.cpp
)
list(APPEND APP_QML
    screens/support/web/CustomServicePage.qml
    screens/support/web/WebEngineFrame.qml
    screens/support/web/WebPageFrame.qml
    screens/support/web/WebViewPage.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
