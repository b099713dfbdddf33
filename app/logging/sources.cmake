list(APPEND APP_SOURCES
    logging/LogSanitizer.h logging/LogSanitizer.cpp
    logging/CpuInfoCollector.h logging/CpuInfoCollector.cpp
    logging/CrashReporter.h logging/CrashReporter.cpp
    logging/LogReader.h logging/LogReader.cpp
    logging/LogService.h logging/LogService.cpp
)
