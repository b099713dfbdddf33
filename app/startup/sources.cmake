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
