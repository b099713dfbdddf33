list(APPEND APP_SOURCES
    connection/ProxyState.h
    connection/ConnectionFlags.h
    connection/ProxyServiceState.h connection/ProxyServiceState.cpp
    connection/UserRegion.h connection/UserRegion.cpp
    connection/RegionProbe.h connection/RegionProbe.cpp
    connection/RegionDetector.h connection/RegionDetector.cpp
)
