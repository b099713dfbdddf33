list(APPEND APP_SOURCES
    shell/QmlModule.h shell/QmlModule.cpp
    shell/GuardedZone.h shell/GuardedZone.cpp
    shell/StartupServices.h shell/StartupServices.cpp
    shell/Navigator.h shell/Navigator.cpp
    shell/FrameNotifier.h shell/FrameNotifier.cpp
    shell/ShellContext.h shell/ShellContext.cpp
    shell/AuthChecker.h shell/AuthChecker.cpp
    shell/AppRootState.h shell/AppRootState.cpp
    shell/NetworkImageCache.h
    shell/Toasts.h shell/Toasts.cpp
    shell/UiHost.h shell/UiHost.cpp
    shell/QmlUiHost.h shell/QmlUiHost.cpp
    shell/RecordingUiHost.h shell/RecordingUiHost.cpp
    shell/HttpImageCache.h shell/HttpImageCache.cpp
    shell/NetworkImageProvider.h shell/NetworkImageProvider.cpp
)

list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
