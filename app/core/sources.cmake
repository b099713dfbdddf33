list(APPEND APP_SOURCES
    core/CoreError.h
    core/CoreExecutable.h core/CoreExecutable.cpp
    core/CrashWindow.h core/CrashWindow.cpp
    core/CoreErrorBus.h core/CoreErrorBus.cpp
    core/CoreOutputLog.h core/CoreOutputLog.cpp
    core/ProxyPortService.h core/ProxyPortService.cpp
#    core/MihomoCoreService.h core/MihomoCoreService.cpp
)
