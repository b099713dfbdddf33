list(APPEND APP_SOURCES
    platform/AppFolders.h platform/AppFolders.cpp
    platform/PreferenceStore.h platform/PreferenceStore.cpp
    platform/PlatformCredentialStore.h platform/PlatformCredentialStore.cpp
    platform/StandinProcessTable.h platform/StandinProcessTable.cpp
    platform/StandinRegistry.h platform/StandinRegistry.cpp
    platform/SystemCommands.h platform/SystemCommands.cpp
    platform/MethodChannel.h
    platform/UnhandledMethodChannel.h
    platform/PlatformServices.h
    platform/WindowManager.h
    platform/WindowExtEvents.h
    platform/RecordingWindowManager.h platform/RecordingWindowManager.cpp
    platform/UrlLauncher.h platform/UrlLauncher.cpp
    platform/RecordingUrlLauncher.h platform/RecordingUrlLauncher.cpp
    platform/Clipboard.h platform/Clipboard.cpp
    platform/WebCookies.h
    platform/RecordingClipboard.h
    platform/ShareSheet.h platform/ShareSheet.cpp
    platform/RecordingShareSheet.h
    platform/MethodCallHandler.h
    platform/HandledMethodChannel.h platform/HandledMethodChannel.cpp
    platform/SignatureCheck.h platform/SignatureCheck.cpp
    platform/SaveFileDialog.h platform/SaveFileDialog.cpp
)
