# The support tickets: the list, a ticket's conversation and the new-ticket form.
list(APPEND APP_SOURCES
    screens/support/tickets/TicketCreateState.h screens/support/tickets/TicketCreateState.cpp
    screens/support/tickets/TicketDetailState.h screens/support/tickets/TicketDetailState.cpp
    screens/support/tickets/TicketListModel.h screens/support/tickets/TicketListModel.cpp
    screens/support/tickets/TicketListState.h screens/support/tickets/TicketListState.cpp
    screens/support/tickets/TicketMessageModel.h screens/support/tickets/TicketMessageModel.cpp
    screens/support/tickets/TicketRecords.h screens/support/tickets/TicketRecords.cpp
    screens/support/tickets/TicketScreenContext.h screens/support/tickets/TicketScreenContext.cpp
)
list(APPEND APP_QML
    screens/support/tickets/TicketBackground.qml
    screens/support/tickets/TicketCreateScreen.qml
    screens/support/tickets/TicketDetailScreen.qml
    screens/support/tickets/TicketListScreen.qml
    screens/support/tickets/TicketMessageBubble.qml
    screens/support/tickets/TicketRow.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
