list(APPEND APP_SOURCES
    startup/WebEngineSetup.h startup/WebEngineSetup.cpp
    startup/AppEntry.h startup/AppEntry.cpp
    startup/StartupSequence.h startup/StartupSequence.cpp
    startup/SplashWindow.h startup/SplashWindow.cpp
    startup/ErrorHooks.h startup/ErrorHooks.cpp
    startup/GuardedApplication.h startup/GuardedApplication.cpp
    startup/AppConfigStartup.h
    startup/AppThemeStartup.h
    startup/AppConnectionStartup.h
    startup/AppCoreStartup.h
    startup/AppPanelStack.h startup/AppPanelStack.cpp
    startup/AppReloadTargets.h startup/AppReloadTargets.cpp
    startup/VersionUpdateCheck.h
    startup/TimeClockCheck.h
)
