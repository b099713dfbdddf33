list(APPEND APP_SOURCES
    config/PanelKindSource.h
)
