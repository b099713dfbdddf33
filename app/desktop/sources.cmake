list(APPEND APP_SOURCES
    desktop/PrivateTempFolder.h desktop/PrivateTempFolder.cpp
    desktop/WindowsAdminStartup.h desktop/WindowsAdminStartup.cpp
    desktop/TrayIconImages.h desktop/TrayIconImages.cpp
)
