list(APPEND APP_SOURCES
    screens/UserProvider.h screens/UserProvider.cpp
)
