list(APPEND APP_SOURCES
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

# Qt 6.4's type registration includes a QML type's header by its bare name (Navigator.h).
cmake_language(EVAL CODE
    "cmake_language(DEFER CALL target_include_directories app PRIVATE [[${CMAKE_CURRENT_LIST_DIR}]])")
