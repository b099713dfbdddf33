# The screens: one folder per page family; the user record they share stays here.
list(APPEND APP_SOURCES
    screens/UserProvider.h screens/UserProvider.cpp
)
include(${CMAKE_CURRENT_LIST_DIR}/account/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/appearance/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/auth/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/home/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/main/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/nodes/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/shop/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/support/sources.cmake)
