list(APPEND APP_SOURCES
    core/CoreError.h
    core/CoreExecutable.h core/CoreExecutable.cpp
)
