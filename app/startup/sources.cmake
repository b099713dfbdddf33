list(APPEND APP_SOURCES
    startup/KeyMaterial.h startup/KeyMaterial.cpp
    startup/CryptoPrimitives.h startup/CryptoPrimitives.cpp
    startup/AesUtil.h startup/AesUtil.cpp
    startup/VorlaCrypto.h startup/VorlaCrypto.cpp
    startup/VorlaHandoff.h startup/VorlaHandoff.cpp
    startup/SecureStorage.h startup/SecureStorage.cpp
    startup/TokenService.h startup/TokenService.cpp
    startup/NoticeStorage.h startup/NoticeStorage.cpp
    startup/AppEntry.h startup/AppEntry.cpp
    startup/LogSanitizer.h startup/LogSanitizer.cpp
    startup/CpuInfoCollector.h startup/CpuInfoCollector.cpp
    startup/CrashReporter.h startup/CrashReporter.cpp
    startup/LogReader.h startup/LogReader.cpp
    startup/LogService.h startup/LogService.cpp
)
list(APPEND APP_SOURCES
    startup/StartupServices.h startup/StartupServices.cpp
    startup/StartupSequence.h startup/StartupSequence.cpp
    startup/ErrorHooks.h startup/ErrorHooks.cpp
    startup/GuardedApplication.h startup/GuardedApplication.cpp
    startup/GuardedZone.h startup/GuardedZone.cpp
    startup/Completion.h
    startup/Navigator.h startup/Navigator.cpp
    startup/FrameNotifier.h startup/FrameNotifier.cpp
    startup/ShellContext.h startup/ShellContext.cpp
    startup/AuthChecker.h startup/AuthChecker.cpp
    startup/AppRootState.h startup/AppRootState.cpp
    startup/AppConfigStartup.h
    startup/VersionUpdateCheck.h
    startup/TimeClockCheck.h
    startup/ExitCoordinator.h startup/ExitCoordinator.cpp
)

# Qt 6.4's type registration includes a QML type's header by its bare name (Navigator.h).
cmake_language(EVAL CODE
    "cmake_language(DEFER CALL target_include_directories app PRIVATE [[${CMAKE_CURRENT_LIST_DIR}]])")
