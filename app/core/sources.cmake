list(APPEND APP_SOURCES
    core/CoreError.h
    core/CorePorts.h core/CorePorts.cpp
    core/ControllerSecret.h core/ControllerSecret.cpp
    core/CoreRequests.h core/CoreRequests.cpp
    core/CoreDelayTest.h core/CoreDelayTest.cpp
    core/CoreApiClient.h core/CoreApiClient.cpp
)
