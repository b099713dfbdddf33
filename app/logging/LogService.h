#pragma once

#include "crypto/KeyMaterial.h"
#include "logging/CpuInfoCollector.h"
#include "logging/CrashReporter.h"
#include "logging/LogReader.h"
#include "platform/AppFolders.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QByteArray>
#include <QDate>
#include <QFileInfoList>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tamsel {

// A log file for the export: its name and its whole content.
struct LogFileContent {
    QString name;
    QByteArray bytes;
};

struct LogServiceOptions {
    KeyMaterial keys = KeyMaterial::builtIn();
    std::function<PackageVersion()> packageInfo = builtInPackageVersion;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Buffered lines reach the file at this interval, or sooner once this many wait.
    Millis flushInterval{200};
    int flushLines = 256;
};

// The optional file log: once on, every appLog text becomes one timestamped
// line in an encrypted daily file "logs/app_yyyy-MM-dd.log". Lines are
// buffered and written in order by a worker thread, so a burst of logging
// costs the caller a queue append; flush() and shutdown write everything out.
class LogService {
public:
    static constexpr qint64 kCutThreshold = 10485760;  // 10 MiB
    static constexpr qint64 kKeepAfterCut = 5242880;   // 5 MiB
    static constexpr qint64 kMaxAgeMs = 7LL * 24 * 60 * 60 * 1000;
    static constexpr Millis kCleanupInterval = std::chrono::hours(24);

    LogService(AppFolders &folders, Clock &clock, LogServiceOptions options = {});
    ~LogService();
    LogService(const LogService &) = delete;
    LogService &operator=(const LogService &) = delete;

    // With the switch off: logs that file logging is off and answers none.
    // Otherwise opens today's file, takes over appLog, cleans up old files and
    // answers the log folder; none after a failure (see log_init_error.txt).
    std::optional<QString> init(bool enableFileLog);

    // Queues one line stamped with the current time. Never fails.
    void write(const QString &text);
    // Blocks until every line queued so far is in the file.
    void flush();
    // Gives appLog back, writes out what is queued and closes the file.
    void shutdown();

    bool isEnabled() const { return m_enabled; }
    std::optional<QString> logDirectoryPath() const { return m_logDir; }

    // Deletes daily files more than 7 days older than now. Never fails.
    void cleanupOldLogs();

    // The .log files of the log folder, newest first.
    QFileInfoList listLogFiles() const;
    // Today's file, else the newest one; none without a log folder or file.
    std::optional<LogFileContent> currentLogFile();
    QString decryptLogBytes(const QByteArray &data) const { return m_reader.decryptLogBytes(data); }
    std::optional<QByteArray> buildExportBytes(const QByteArray &data) const { return m_reader.buildExportBytes(data); }

    static QString fileNameForDay(const QDate &day);
    // The last whole lines of a text ending in "\n" that fit in `limit` bytes
    // with their separators, followed by "\n"; the last line is kept even when
    // it alone is longer.
    static QByteArray keepLastWholeLines(const QByteArray &text, qint64 limit);

private:
    class Writer;
    struct Core;

    void installLogHook();
    void writeInitError(const QString &error, const QString &stack);
    void writeBanner(const QString &dir);

    AppFolders &m_folders;
    Clock &m_clock;
    LogServiceOptions m_options;
    LogReader m_reader;
    CpuInfoCollector m_cpu;
    std::shared_ptr<Core> m_core;
    std::unique_ptr<Timer> m_cleanupTimer;
    std::unique_ptr<Timer> m_flushTimer;
    LogFunction m_previousLog;
    bool m_hookInstalled = false;
    bool m_enabled = false;
    std::optional<QString> m_logDir;
};

}  // namespace tamsel
