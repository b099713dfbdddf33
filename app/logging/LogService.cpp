/*
 * Carries log texts from the threads that log, through a queue in Core, to a Writer that encrypts
 * them and appends them to the file of their day. init() opens the file on the calling thread,
 * hands the Writer to Core, starts the worker and only then takes over appLog; shutdown() gives
 * appLog back, drops the timers and stops the worker, in that order. Core's mutex guards the queue
 * and its counters, while the Writer has no lock because only the worker uses it after the start.
 * A file that outgrows the cut threshold is rewritten with its last lines.
 */
#include "logging/LogService.h"

#include "util/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tamsel {
namespace {

const QString kTag = QStringLiteral("[LogService] ");

QString fileError(const QString &what, const QString &path, const QString &reason)
{
    return QStringLiteral("FileSystemException: ") + what + QStringLiteral(", path = '") + path + QStringLiteral("' (")
           + reason + QLatin1Char(')');
}

[[noreturn]] void failFile(const QString &what, const QString &path, const QString &reason)
{
    throw std::runtime_error(fileError(what, path, reason).toStdString());
}

// "yyyy-MM-dd HH:mm:ss.SSS" in local time.
QByteArray formatStamp(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
}

// Formats stamps of many lines cheaply: the local date and time change once a second.
class StampCache {
public:
    QByteArray format(qint64 ms)
    {
        // Rounds down for times before 1970 too, so the milliseconds stay within 0 to 999: -1
        // gives (-1 - 999) / 1000 = -1, and milli becomes -1 + 1000 = 999.
        const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
        if (second != m_second) {
            m_second = second;
            m_prefix = QDateTime::fromMSecsSinceEpoch(second * 1000)
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                           .toLatin1();
        }
        const int milli = int(ms - second * 1000);
        QByteArray stamp = m_prefix;
        stamp += '.';
        // Three digits with leading zeros: 47 gives 47 / 100 = 0, 47 / 10 % 10 = 4 and 47 % 10 =
        // 7, so the stamp ends in ".047".
        stamp += char('0' + milli / 100);
        stamp += char('0' + milli / 10 % 10);
        stamp += char('0' + milli % 10);
        return stamp;
    }

private:
    qint64 m_second = std::numeric_limits<qint64>::min();
    QByteArray m_prefix;
};

// Tells whether the file begins with the magic. A file that cannot be opened throws instead of
// answering false, since a wrong answer would shift the keystream position of later lines.
bool readHasMagic(const QString &path, qint64 size)
{
    if (size < LogReader::kMagic.size())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failFile(QStringLiteral("Cannot open file"), path, file.errorString());
    return file.read(LogReader::kMagic.size()) == LogReader::kMagic;
}

// Unbuffered, so the count that write() returns is what the system took and m_written can follow
// it.
constexpr QIODevice::OpenMode kAppendMode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;

// A queued line with the time of the log call. The worker turns the time into text, and its date
// decides which file the line goes to.
struct Entry {
    qint64 ms;
    QString text;
};

}  // namespace

// The file side: owned by the worker thread once the service runs. It keeps
// the file's length and the keystream position in step, so every byte that
// reaches the file is encrypted at its own position.
class LogService::Writer {
public:
    Writer(QString dir, const LogReader &reader) : m_dir(std::move(dir)), m_reader(reader) {}

    // Opens the day's file for appending, creating it with the magic when new.
    bool open(const QString &day)
    {
        // setFileName() below needs a closed file, and after a failure no line may go to the
        // previous day's file.
        close();
        // Set even when opening fails: the next writeBatch() then finds the same day with a closed
        // file and tries again.
        m_day = day;
        const QString path = currentPath();
        try {
            const QFileInfo info(path);
            if (info.exists() && info.size() > 0) {
                m_written = info.size();
                m_hasMagic = readHasMagic(path, m_written);
            } else {
                QDir().mkpath(m_dir);
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    failFile(QStringLiteral("Cannot create file"), path, file.errorString());
                if (file.write(LogReader::kMagic) != LogReader::kMagic.size() || !file.flush())
                    failFile(QStringLiteral("Cannot write file"), path, file.errorString());
                m_written = LogReader::kMagic.size();
                m_hasMagic = true;
            }
        } catch (const std::exception &e) {
            // With the length unknown, appending would encrypt at the wrong position.
            m_written = 0;
            m_hasMagic = false;
            m_error = errorText(e);
            return false;
        }
        m_file.setFileName(path);
        if (!m_file.open(kAppendMode)) {
            m_error = fileError(QStringLiteral("Cannot open file"), path, m_file.errorString());
            return false;
        }
        return true;
    }

    QString lastError() const { return m_error; }
    // Must give the same name as fileNameForDay(), by which currentLogFile() finds the file.
    QString currentPath() const
    {
        return m_dir + QLatin1Char('/') + QStringLiteral("app_") + m_day + QStringLiteral(".log");
    }

    // One line that already carries its time stamp; false when it is not in the file.
    bool appendLine(const QString &line)
    {
        QByteArray plain = line.toUtf8();
        plain += '\n';
        return writePlain(plain);
    }

    // Joins lines into few writes: the chunk grows until the day changes, the file would pass the
    // cut threshold or the batch ends. Lines are dropped while no file can be opened.
    void writeBatch(const std::vector<Entry> &batch)
    {
        QByteArray chunk;
        bool reopened = false;
        bool cutTried = false;
        for (const Entry &entry : batch) {
            const QByteArray stamp = m_stamps.format(entry.ms);
            const QString day = QString::fromLatin1(stamp.left(10));
            if (day != m_day) {
                // The chunk holds lines of the old day, so it goes out before the file is
                // switched.
                writePlain(chunk);
                open(day);
                reopened = true;
            } else if (!m_file.isOpen() && !reopened) {
                // One retry per batch after a failed open, so an unavailable folder does not cost
                // an attempt per line.
                open(day);
                reopened = true;
            }
            if (!m_file.isOpen())
                continue;
            chunk += '[';
            chunk += stamp;
            chunk += "] ";
            chunk += entry.text.toUtf8();
            chunk += '\n';
            // The chunk must be on disk before a cut, because truncate() works from the file. With
            // 10485700 bytes written and a chunk of 100, the sum 10485800 is over 10485760, so the
            // chunk is written and the file is cut.
            if (m_written + chunk.size() > kCutThreshold && !cutTried) {
                writePlain(chunk);
                if (m_written > kCutThreshold) {
                    truncate(stamp);
                    // A cut that failed (a full disk) is tried again with the next batch, not per line.
                    cutTried = m_written > kCutThreshold;
                }
            }
        }
        writePlain(chunk);
    }

    void close()
    {
        if (m_file.isOpen())
            m_file.close();
    }

private:
    // The keystream position of the next byte. The magic is stored unencrypted and does not count,
    // so a file that holds nothing else gives 0; a file without the magic counts from its first
    // byte.
    qint64 streamPosition() const
    {
        if (m_hasMagic)
            return std::clamp<qint64>(m_written - LogReader::kMagic.size(), 0, m_written);
        return m_written;
    }

    // Encrypts at the file's end and appends; plaintext never reaches the file,
    // and after a short write the length is read back from disk.
    bool writePlain(QByteArray &plain)
    {
        if (plain.isEmpty())
            return true;
        bool ok = false;
        if (m_file.isOpen()) {
            try {
                const QByteArray cipher = m_reader.applyKeystream(plain, streamPosition());
                const qint64 n = m_file.write(cipher);
                ok = n == cipher.size();
                if (!ok)
                    m_error = fileError(QStringLiteral("Cannot write file"), currentPath(), m_file.errorString());
                if (ok)
                    m_written += n;
                else
                    syncFromDisk();
            } catch (...) {
                ok = false;
            }
        }
        // Emptied after a failure too: these lines are lost, not retried, and the caller can fill
        // the chunk again.
        plain.clear();
        return ok;
    }

    void syncFromDisk()
    {
        const QString path = currentPath();
        const QFileInfo info(path);
        if (!info.exists()) {
            m_written = 0;
            m_hasMagic = false;
            return;
        }
        m_written = info.size();
        m_hasMagic = readHasMagic(path, m_written);
    }

    // Rewrites the file as its last whole lines under a fresh stream. The new
    // content replaces the old one atomically, so a crash mid-cut keeps the
    // old file whole.
    void truncate(const QByteArray &stamp)
    {
        const QString path = currentPath();
        try {
            // The log must not be open here when commit() replaces it, which Windows would refuse.
            close();
            bool cut = false;
            const QFileInfo info(path);
            if (info.exists()) {
                const qint64 size = info.size();
                if (size <= kCutThreshold) {
                    m_written = size;
                    m_hasMagic = readHasMagic(path, size);
                } else {
                    QFile in(path);
                    if (!in.open(QIODevice::ReadOnly))
                        failFile(QStringLiteral("Cannot open file"), path, in.errorString());
                    const QByteArray old = in.readAll();
                    in.close();
                    const QByteArray kept = keepLastWholeLines(decryptedUtf8(old), kKeepAfterCut);
                    // The kept text starts again at position 0, and the new m_written lets
                    // streamPosition() go on right behind it: the magic plus n bytes gives
                    // position n.
                    const QByteArray cipher = m_reader.applyKeystream(kept, 0);
                    QSaveFile out(path);
                    if (!out.open(QIODevice::WriteOnly))
                        failFile(QStringLiteral("Cannot create file"), path, out.errorString());
                    out.write(LogReader::kMagic);
                    out.write(cipher);
                    // QSaveFile remembers a failed write and makes commit() return false, so the
                    // two writes above need no check of their own.
                    if (!out.commit())
                        failFile(QStringLiteral("Cannot write file"), path, out.errorString());
                    m_written = LogReader::kMagic.size() + cipher.size();
                    m_hasMagic = true;
                    cut = true;
                }
            }
            if (!m_file.open(kAppendMode))
                failFile(QStringLiteral("Cannot open file"), path, m_file.errorString());
            if (cut)
                appendLine(QStringLiteral("[") + QString::fromLatin1(stamp) + QStringLiteral("] [日志截断] 文件超过")
                           + QString::number(kCutThreshold / (1024 * 1024)) + QStringLiteral("MB，已保留最后")
                           + QString::number(kKeepAfterCut / (1024 * 1024)) + QStringLiteral("MB（按行截断）"));
        } catch (...) {
            recoverAfterCutFailure();
        }
    }

    // The reader's text as UTF-8. A current-form file of valid UTF-8 skips the
    // round trip through a 10 MiB QString, with the same bytes as the result.
    QByteArray decryptedUtf8(const QByteArray &file) const
    {
        if (file.startsWith(LogReader::kMagic)) {
            QByteArray plain = m_reader.applyKeystream(file.mid(LogReader::kMagic.size()), 0);
            if (plain.isValidUtf8())
                return plain;
        }
        return m_reader.decryptLogBytes(file).toUtf8();
    }

    // The file keeps whatever the failed step left; the stream follows its real length.
    void recoverAfterCutFailure()
    {
        try {
            syncFromDisk();
        } catch (const std::exception &e) {
            appLog(kTag + QStringLiteral("Failed to sync CTR magic flag from disk: ") + errorText(e));
            m_written = 0;
            m_hasMagic = false;
        }
        // If this fails too, the file stays closed and the next batch tries open() again.
        if (!m_file.isOpen() && !m_file.open(kAppendMode))
            appLog(kTag + QStringLiteral("Failed to recover log file after truncation error: ") + m_file.errorString());
    }

    QString m_dir;
    const LogReader &m_reader;
    QFile m_file;
    QString m_day;
    QString m_error;
    qint64 m_written = 0;
    bool m_hasMagic = false;
    StampCache m_stamps;
};

// The queue between the threads that log and the worker that writes.
struct LogService::Core {
    Clock *clock = nullptr;
    bool systemClock = false;
    int flushLines = 256;
    std::atomic<bool> enabled{false};

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::vector<Entry> pending;
    // Running counts of lines: a flush notes enqueued and waits until written has caught up. Lines
    // of a batch that failed count as written.
    quint64 enqueued = 0;
    quint64 written = 0;
    bool flushRequested = false;
    bool stopping = false;

    std::unique_ptr<Writer> writer;
    std::thread thread;

    void log(const QString &text)
    {
        if (!enabled.load(std::memory_order_relaxed))
            return;
        // The time of the call, not of the write. The system clock's local
        // QDateTime costs a time-zone conversion per line; its epoch time does not.
        const qint64 ms = systemClock ? QDateTime::currentMSecsSinceEpoch() : clock->nowMs();
        std::lock_guard lock(mutex);
        if (stopping)
            return;
        pending.push_back({ms, text});
        ++enqueued;
        // Wakes the worker once, when the queue reaches the limit. A worker busy writing misses
        // the signal but checks the size before it waits again.
        if (int(pending.size()) == flushLines)
            wake.notify_one();
    }

    void requestFlush()
    {
        std::lock_guard lock(mutex);
        // A timer tick with nothing queued leaves the worker asleep.
        if (pending.empty())
            return;
        flushRequested = true;
        wake.notify_one();
    }

    void flushAndWait()
    {
        std::unique_lock lock(mutex);
        const quint64 target = enqueued;
        if (!thread.joinable() || written >= target)
            return;
        flushRequested = true;
        wake.notify_one();
        done.wait(lock, [&] { return written >= target; });
    }

    void start()
    {
        pending.clear();
        stopping = false;
        flushRequested = false;
        written = enqueued;
        thread = std::thread([this] { run(); });
    }

    // Refuses new lines, lets the worker drain the queue and waits for it to end. A second call
    // finds no joinable thread and returns.
    void stop()
    {
        enabled = false;
        if (!thread.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || flushRequested || int(pending.size()) >= flushLines; });
            std::vector<Entry> batch;
            batch.swap(pending);
            flushRequested = false;
            // Read under the same lock as the swap, so it covers exactly the lines taken up to
            // this batch.
            const quint64 target = enqueued;
            // Callers can go on queueing while the batch is written. The mutex must also be free
            // because recoverAfterCutFailure() calls appLog on this thread, which can come back to
            // log() and lock it.
            lock.unlock();
            try {
                writer->writeBatch(batch);
            } catch (...) {
                // A batch that cannot be written is lost; the next one starts afresh.
            }
            batch.clear();
            lock.lock();
            // Advanced even when the batch was lost, or flushAndWait() would block for ever.
            written = target;
            done.notify_all();
            // Lines that came in during the last write get another round before the worker ends.
            if (stopping && pending.empty())
                break;
        }
        lock.unlock();
        writer->close();
    }
};

// The reader and the CPU collector take their settings from m_options, as options has been moved
// from by then. This relies on m_options being declared before them.
LogService::LogService(AppFolders &folders, Clock &clock, LogServiceOptions options)
    : m_folders(folders), m_clock(clock), m_options(std::move(options)), m_reader(m_options.keys),
      m_cpu(m_options.environment), m_core(std::make_shared<Core>())
{
    m_core->clock = &m_clock;
    m_core->systemClock = dynamic_cast<SystemClock *>(&m_clock) != nullptr;
    // With 0 the worker's wait condition would hold for an empty queue and the worker would spin.
    m_core->flushLines = std::max(1, m_options.flushLines);
}

LogService::~LogService()
{
    shutdown();
}

QString LogService::fileNameForDay(const QDate &day)
{
    return QStringLiteral("app_") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

// Does the steps most likely to fail, the folder, the file and the first two lines, on the calling
// thread, so that a failure shows in the answer and not later in the worker.
std::optional<QString> LogService::init(bool enableFileLog)
{
    m_enabled = enableFileLog;
    if (!enableFileLog) {
        appLog(kTag + QStringLiteral("文件日志已禁用（enableFileLog=false）"));
        return std::nullopt;
    }
    // A repeated call while the worker runs keeps the open file, the hook and the timers.
    if (m_core->thread.joinable())
        return m_logDir;
    try {
        const QString dir = m_folders.appSupportDir() + QStringLiteral("/logs");
        ensurePrivateDir(dir);
        if (!QFileInfo(dir).isDir())
            failFile(QStringLiteral("Creation failed"), dir, QStringLiteral("not a folder"));
        // Not cleared by a later failure or by shutdown(), so existing logs can still be listed
        // and exported then.
        m_logDir = dir;

        const qint64 now = m_clock.nowMs();
        auto writer = std::make_unique<Writer>(dir, m_reader);
        const QString day = QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd"));
        if (!writer->open(day))
            throw std::runtime_error(writer->lastError().toStdString());
        const QString stamp = QString::fromLatin1(formatStamp(now));
        if (!writer->appendLine(QLatin1Char('[') + stamp + QStringLiteral("] ══════ LogService 初始化 ══════"))
            || !writer->appendLine(QLatin1Char('[') + stamp + QStringLiteral("] enableFileLog=true, _enabled=true")))
            throw std::runtime_error(writer->lastError().toStdString());

        // The worker uses the writer without a check, so it must be in place before start().
        m_core->writer = std::move(writer);
        m_core->enabled = true;
        m_core->start();
        installLogHook();

        cleanupOldLogs();
        m_cleanupTimer = m_clock.createTimer();
        m_cleanupTimer->start(kCleanupInterval, true, [this] { cleanupOldLogs(); });
        m_flushTimer = m_clock.createTimer();
        // The raw pointer is enough because shutdown() drops this timer while m_core is still
        // held.
        m_flushTimer->start(m_options.flushInterval, true, [core = m_core.get()] { core->requestFlush(); });

        writeBanner(dir);
        return dir;
    } catch (const std::exception &e) {
        const QString error = errorText(e);
        writeInitError(error, captureStack());
        appLog(kTag + QStringLiteral("初始化失败: ") + error);
        m_enabled = false;
        // Also undoes a start that got only part of the way: the hook has its flag, the timers may
        // be null and stop() checks for a thread.
        shutdown();
        return std::nullopt;
    }
}

// The function holds the Core only weakly, so a copy of it that outlives the service does nothing.
// What setLogFunction() returns is kept for shutdown() to put back.
void LogService::installLogHook()
{
    std::weak_ptr<Core> weak = m_core;
    m_previousLog = setLogFunction([weak](const QString &text) {
        if (auto core = weak.lock())
            core->log(text);
    });
    m_hookInstalled = true;
}

void LogService::writeBanner(const QString &dir)
{
    const QString rule(59, QChar(0x2550));
    write(rule);
    write(QStringLiteral("📝 日志服务已启动"));
    try {
        const PackageVersion package = m_options.packageInfo();
        write(QStringLiteral("   App 版本: ") + package.version + QStringLiteral(" (") + package.buildNumber
              + QLatin1Char(')'));
    } catch (...) {
        write(QStringLiteral("   App 版本: 未知"));
    }
    write(QStringLiteral("   平台: windows ") + platformVersionText());
    write(QStringLiteral("   CPU: ") + m_cpu.summary());
    write(QStringLiteral("   日志目录: ") + dir);
    write(rule);
}

// Writes beside the "logs" folder, not in it, so the report does not depend on that folder having
// been created. Each failure replaces the report of the one before.
void LogService::writeInitError(const QString &error, const QString &stack)
{
    const QString path = m_folders.appSupportDir() + QStringLiteral("/log_init_error.txt");
    const QString text = QStringLiteral("Error: ") + error + QStringLiteral("\nStack: ") + stack
                         + QStringLiteral("\nTime: ") + localTimeWithMicros(m_clock.nowMs() * 1000, QLatin1Char(' '));
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        appLog(kTag + QStringLiteral("Failed to write error log file: FileSystemException: ") + file.errorString()
               + QStringLiteral(", path = '") + path + QLatin1Char('\''));
}

void LogService::write(const QString &text)
{
    if (m_enabled)
        m_core->log(text);
}

void LogService::flush()
{
    m_core->flushAndWait();
}

// The hook goes first so that appLog stops feeding the queue, then the timers, and last the
// worker, which writes out the rest. Can be called repeatedly, as the destructor does after an
// earlier call.
void LogService::shutdown()
{
    if (m_hookInstalled) {
        setLogFunction(m_previousLog);
        m_previousLog = {};
        m_hookInstalled = false;
    }
    m_flushTimer.reset();
    m_cleanupTimer.reset();
    m_core->stop();
    m_enabled = false;
}

void LogService::cleanupOldLogs()
{
    if (!m_logDir)
        return;
    try {
        thread_local const QRegularExpression datedName(QStringLiteral(R"(app_(\d{4}-\d{2}-\d{2})\.log)"));
        const qint64 now = m_clock.nowMs();
        const QFileInfoList entries = QDir(*m_logDir).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
        for (const QFileInfo &entry : entries) {
            const QString path = entry.filePath();
            if (!entry.isFile() || !path.endsWith(QStringLiteral(".log")))
                continue;
            const QString name = path.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
            const QRegularExpressionMatch match = datedName.match(name);
            if (!match.hasMatch())
                continue;
            const QDate date = QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
            // The pattern checks digits only, so a name with month 13 gets this far.
            if (!date.isValid())
                continue;
            // The age counts from the local midnight that began the day in the name, not from the
            // last change. A file dated the 1st reaches 7 days, 604800000 ms, at midnight on the
            // 8th and goes at the first clean-up after that, if no clock change falls between.
            if (now - date.startOfDay().toMSecsSinceEpoch() > kMaxAgeMs)
                QFile::remove(path);  // tried again at the next clean-up when it fails
        }
    } catch (...) {
        // Clean-up is best effort and says nothing.
    }
}

QFileInfoList LogService::listLogFiles() const
{
    if (!m_logDir)
        return {};
    QFileInfoList files;
    const QFileInfoList entries = QDir(*m_logDir).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo &entry : entries)
        if (entry.isFile() && entry.filePath().endsWith(QStringLiteral(".log")))
            files << entry;
    std::stable_sort(files.begin(), files.end(),
                     [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() > b.lastModified(); });
    return files;
}

// Answers the bytes as they are on disk, still encrypted; decryptLogBytes() and buildExportBytes()
// work on them.
std::optional<LogFileContent> LogService::currentLogFile()
{
    if (!m_logDir)
        return std::nullopt;
    // The export must hold what has been logged, not only what has been flushed.
    flush();
    QString path = *m_logDir + QLatin1Char('/') + fileNameForDay(m_clock.now().date());
    if (!QFileInfo(path).isFile()) {
        // Today's file may not exist yet shortly after midnight, since the worker opens it with
        // the first line of the new day.
        const QFileInfoList files = listLogFiles();
        if (files.isEmpty())
            return std::nullopt;
        path = files.first().filePath();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return LogFileContent{path.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1), file.readAll()};
}

// Walks back from the end line by line and stops before the line that would exceed the limit. For
// "aa\nbbb\ncc\n" and limit 6, "cc" counts 2 and "bbb" with its separator 4, which makes 6; "aa"
// would add 3, so the result is "bbb\ncc\n". The final "\n" is not counted. Cutting only at "\n"
// never splits a UTF-8 character.
QByteArray LogService::keepLastWholeLines(const QByteArray &text, qint64 limit)
{
    if (text.isEmpty())
        return {};
    // The final "\n" ends the last line; it does not start another one.
    const qint64 end = text.endsWith('\n') ? text.size() - 1 : text.size();
    qint64 start = end;
    qint64 total = 0;
    bool taken = false;
    qint64 pieceEnd = end;
    for (;;) {
        // At 0 the search position would be -1, which Qt takes as the last byte, so a text that
        // begins with "\n" would be searched from its end again.
        const qint64 newline = pieceEnd > 0 ? text.lastIndexOf('\n', pieceEnd - 1) : -1;
        const qint64 pieceStart = newline + 1;
        const qint64 n = (pieceEnd - pieceStart) + (taken ? 1 : 0);
        if (taken && total + n > limit)
            break;
        total += n;
        start = pieceStart;
        taken = true;
        if (newline < 0)
            break;
        pieceEnd = newline;
    }
    return text.mid(start, end - start) + '\n';
}

}  // namespace tamsel
