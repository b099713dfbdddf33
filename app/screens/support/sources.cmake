# The customer-service and ticket pages; the services behind them are in app/support.
list(APPEND APP_SOURCES
    screens/support/SupportScreenContext.h screens/support/SupportScreenContext.cpp
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/chat/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/contacts/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/tickets/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/web/sources.cmake)
