list(APPEND APP_SOURCES
    storage/PanelKindSource.h
    storage/SecureStorage.h storage/SecureStorage.cpp
    storage/TokenService.h storage/TokenService.cpp
    storage/NoticeStorage.h storage/NoticeStorage.cpp
)
