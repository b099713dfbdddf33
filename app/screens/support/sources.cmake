# The support tickets: the list, a ticket's conversation and the new-ticket form.
list(APPEND APP_SOURCES
    screens/support/TicketRecords.h screens/support/TicketRecords.cpp
    screens/support/TicketScreenContext.h screens/support/TicketScreenContext.cpp
    screens/support/TicketListModel.h screens/support/TicketListModel.cpp
    screens/support/TicketMessageModel.h screens/support/TicketMessageModel.cpp
    screens/support/TicketListState.h screens/support/TicketListState.cpp
    screens/support/TicketDetailState.h screens/support/TicketDetailState.cpp
    screens/support/TicketCreateState.h screens/support/TicketCreateState.cpp
)
list(APPEND APP_QML
    screens/support/TicketBackground.qml
    screens/support/TicketRow.qml
    screens/support/TicketMessageBubble.qml
    screens/support/TicketListScreen.qml
    screens/support/TicketDetailScreen.qml
    screens/support/TicketCreateScreen.qml
)
# Qt 6.4's type registration includes a QML type's header by its bare name.
cmake_language(EVAL CODE
    "cmake_language(DEFER CALL target_include_directories app PRIVATE [[${CMAKE_CURRENT_LIST_DIR}]])")
