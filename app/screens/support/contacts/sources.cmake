# The contact-links page.
list(APPEND APP_SOURCES
    screens/support/contacts/ContactLinksModel.h screens/support/contacts/ContactLinksModel.cpp
)
list(APPEND APP_QML
    screens/support/contacts/ContactLinksScreen.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
