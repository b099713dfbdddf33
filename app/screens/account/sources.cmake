# The account pages' shared pieces; each page family has a folder below.
list(APPEND APP_SOURCES
    screens/account/AccountPagesContext.h screens/account/AccountPagesContext.cpp
    screens/account/AccountScreenContext.h screens/account/AccountScreenContext.cpp
    screens/account/GiftCardDescription.h screens/account/GiftCardDescription.cpp
)
list(APPEND APP_QML
    screens/account/OptionRow.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/checkin/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/giftcard/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/invite/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/notices/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/options/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/profile/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/settings/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/traffic/sources.cmake)
