list(APPEND APP_SOURCES
    net/HeaderMap.h net/HeaderMap.cpp
    net/HttpResponse.h net/HttpResponse.cpp
    net/TransportError.h net/TransportError.cpp
    net/HttpClient.h net/HttpClient.cpp
    net/LogRedaction.h net/LogRedaction.cpp
    net/NetworkConfigSource.h
    net/ConfiguredNetworkSource.h net/ConfiguredNetworkSource.cpp
    net/NetworkPeers.h
    net/DeviceInfoSource.h net/DeviceInfoSource.cpp
    net/UserAgentService.h net/UserAgentService.cpp
    net/Middleware.h net/Middleware.cpp
    net/ApiEndpointManager.h net/ApiEndpointManager.cpp
    net/NetworkHealthManager.h net/NetworkHealthManager.cpp
    net/NetworkFallbackExecutor.h net/NetworkFallbackExecutor.cpp
    net/NetworkService.h net/NetworkService.cpp
    net/AppHttpClient.h net/AppHttpClient.cpp
)
include(${CMAKE_CURRENT_LIST_DIR}/v2board/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/metron/sources.cmake)
