list(APPEND APP_SOURCES
    desktop/ExitCoordinator.h desktop/ExitCoordinator.cpp
    desktop/PrivateTempFolder.h desktop/PrivateTempFolder.cpp
    desktop/WindowsAdminStartup.h desktop/WindowsAdminStartup.cpp
    desktop/TrayIconImages.h desktop/TrayIconImages.cpp
    desktop/TrayMenuModel.h desktop/TrayMenuModel.cpp
    desktop/TrayPlugin.h desktop/RecordingTrayPlugin.h
    desktop/QtTrayPlugin.h desktop/QtTrayPlugin.cpp
    desktop/TrayService.h desktop/TrayService.cpp
    desktop/PausableTimers.h
    desktop/WindowService.h desktop/WindowService.cpp
    desktop/WindowExtChannel.h desktop/WindowExtChannel.cpp
    desktop/WindowServiceHost.h desktop/WindowServiceHost.cpp
    desktop/QtWindowManager.h desktop/QtWindowManager.cpp
    desktop/WindowActions.h desktop/WindowActions.cpp
    desktop/UpdateManager.h desktop/UpdateManager.cpp
    desktop/UpdateDialogState.h desktop/UpdateDialogState.cpp
    desktop/UpdatePresenter.h desktop/UpdatePresenter.cpp
)

list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
list(APPEND APP_QML
    desktop/UpdateDialog.qml
    desktop/ProgressRing.qml
)
