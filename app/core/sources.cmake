list(APPEND APP_SOURCES
    core/CoreError.h
)
