list(APPEND APP_SOURCES
    connection/ProxyState.h
    connection/ConnectionFlags.h
    connection/ProxyServiceState.h connection/ProxyServiceState.cpp
)
