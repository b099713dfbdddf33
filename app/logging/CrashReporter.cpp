/*
 * Turns an error, an optional stack and named details into a masked text report, logs the error
 * and saves the report as one file. init() must succeed before files are written, since it
 * supplies the folder; report() works before that too, but only logs. One mutex guards the folder,
 * version text and initialised flag, and is held for the whole of a report, so reports from
 * several threads are written one after another. The free functions supply the default clock and
 * version, and the stack text that callers pass in.
 */
#include "logging/CrashReporter.h"

#include "BuildSettings.h"
#include "logging/LogSanitizer.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <stdexcept>

namespace tamsel {
namespace {

const QString kTag = QStringLiteral("[CrashReporter] ");

// Logging must not turn a report into a second failure.
void logQuietly(const QString &text) noexcept
{
    try {
        appLog(text);
    } catch (...) {
    }
}

// Colons are not allowed in Windows file names, so 10:20:30.123 becomes 10-20-30-123. The same
// stamp appears on the report's Time line.
QString stampFor(qint64 micros)
{
    QString stamp = localTimeWithMicros(micros, QLatin1Char('T'));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    stamp.replace(QLatin1Char('.'), QLatin1Char('-'));
    return stamp;
}

// "path(_ZN...+0x1f) [0x...]" with the mangled name made readable.
QString demangledFrame(const char *symbol)
{
    QString text = QString::fromLocal8Bit(symbol);
    const qsizetype open = text.indexOf(QLatin1Char('('));
    const qsizetype plus = open < 0 ? -1 : text.indexOf(QLatin1Char('+'), open);
    // Also true when there is no plus sign (plus is -1) or no name before it, as in "app(+0x1f)";
    // such frames are kept as they are.
    if (open < 0 || plus <= open + 1)
        return text;
    // For "app(_Z3foov+0x1f)" open is 3 and plus is 11, so the 7 characters of _Z3foov are cut out
    // and the frame becomes "app(foo()+0x1f)". A plain C name fails to demangle and stays.
    const QByteArray mangled = text.mid(open + 1, plus - open - 1).toLocal8Bit();
    int status = 0;
    char *readable = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
    if (status == 0 && readable)
        text.replace(open + 1, plus - open - 1, QString::fromLocal8Bit(readable));
    // __cxa_demangle allocates its result with malloc, so it has to be released with free; on
    // failure this is a harmless free of null.
    std::free(readable);
    return text;
}

}  // namespace

PackageVersion builtInPackageVersion()
{
    return {QString::fromUtf8(build::kVersion), QStringLiteral("0")};
}

QString platformVersionText()
{
    return QSysInfo::prettyProductName();
}

QString localTimeWithMicros(qint64 microsSinceEpoch, QChar dateTimeSeparator)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(microsSinceEpoch / 1000);
    QString text =
        time.toString(QStringLiteral("yyyy-MM-dd")) + dateTimeSeparator + time.toString(QStringLiteral("HH:mm:ss.zzz"));
    // The formatted text already holds the milliseconds, so only the remainder is added. 1500007
    // microseconds give 1500 ms and remainder 7, so the seconds end in "01.500007"; 1500000 end in
    // "01.500".
    const int micros = int(microsSinceEpoch % 1000);
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

qint64 systemMicrosSinceEpoch()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString captureStack(int skipFrames)
{
    // Deeper stacks lose their outermost frames, and the skipped frames count towards this limit.
    constexpr int kMaxFrames = 64;
    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // backtrace_symbols returns a single allocated block that holds the strings too, so only the
    // array itself is freed, and only after the last string has been used.
    char **symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return {};
    QStringList lines;
    // Frame 0 is this function.
    for (int i = 1 + std::max(0, skipFrames); i < count; ++i)
        lines << QStringLiteral("#%1  %2").arg(lines.size()).arg(demangledFrame(symbols[i]));
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

// Touches no folder and calls no source yet; until init() the version text is "unknown" and
// crashDirectory() is empty.
CrashReporter::CrashReporter(AppFolders &folders, PackageInfoSource packageInfo, MicrosClock clock)
    : m_folders(folders), m_packageInfo(std::move(packageInfo)), m_clock(std::move(clock))
{}

QString CrashReporter::fileNameFor(qint64 microsSinceEpoch)
{
    return QStringLiteral("crash_") + stampFor(microsSinceEpoch) + QStringLiteral(".log");
}

bool CrashReporter::isInitialised() const
{
    std::lock_guard lock(m_mutex);
    return m_initialised;
}

std::optional<QString> CrashReporter::crashDirectory() const
{
    std::lock_guard lock(m_mutex);
    return m_crashDir;
}

// Repeated calls do nothing after a success, but a failed call leaves m_initialised false, so a
// later call tries again.
void CrashReporter::init() noexcept
{
    std::lock_guard lock(m_mutex);
    if (m_initialised)
        return;
    try {
        const QString dir = m_folders.appSupportDir() + QStringLiteral("/crashes");
        ensurePrivateDir(dir);
        // Throwing here, before m_crashDir is set, keeps report() from trying to write into a
        // folder that does not exist.
        if (!QFileInfo(dir).isDir())
            throw std::runtime_error(("FileSystemException: Creation failed, path = '" + dir + "'").toStdString());
        m_crashDir = dir;
        // The inner try keeps a failing version source from undoing the setup: the folder is
        // already stored and reports can still be written.
        try {
            const PackageVersion package = m_packageInfo();
            m_versionText = package.version + QLatin1Char('+') + package.buildNumber;
        } catch (...) {
            // The version text stays as it was.
        }
        m_initialised = true;
        appLog(kTag + QStringLiteral("初始化完成，目录: ") + dir);
    } catch (const std::exception &e) {
        logQuietly(kTag + QStringLiteral("初始化失败（将跳过落盘）: ") + errorText(e));
    } catch (...) {
        logQuietly(kTag + QStringLiteral("初始化失败（将跳过落盘）: unknown error"));
    }
}

// Reads m_versionText, so the caller must hold m_mutex. The result is still unmasked; report()
// sanitises it as a whole, which covers the extras and the stack as well.
QString CrashReporter::buildReportText(const QString &stamp, const QString &error, const std::optional<QString> &stack,
                                       const QString &source, const CrashExtras &extras) const
{
    QString text;
    text += QStringLiteral("=== Fatal Crash Report ===\n");
    text += QStringLiteral("Time:     ") + stamp + QLatin1Char('\n');
    text += QStringLiteral("App:      Tamsel v") + m_versionText + QStringLiteral(" (qorv.tesmer.app)\n");
    text += QStringLiteral("Platform: windows ") + platformVersionText() + QLatin1Char('\n');
    text += QStringLiteral("Locale:   ") + QLocale::system().name() + QLatin1Char('\n');
    text += QStringLiteral("Source:   ") + source + QLatin1Char('\n');
    if (!extras.isEmpty()) {
        text += QStringLiteral("Extras:\n");
        for (const auto &[name, value] : extras) {
            const QString valueText = value.isNull() ? QStringLiteral("null") : value.toString();
            text += QStringLiteral("  ") + name + QStringLiteral(" = ") + valueText + QLatin1Char('\n');
        }
    }
    text += QStringLiteral("\nError:\n  ") + error + QLatin1Char('\n');
    text += QStringLiteral("\nStack:\n");
    QString stackText = stack.value_or(QString());
    // Trailing newlines are cut first, so a stack made only of newlines also counts as not
    // captured.
    while (stackText.endsWith(QLatin1Char('\n')))
        stackText.chop(1);
    text += stackText.isEmpty() ? QStringLiteral("  (no stack captured)") : stackText;
    text += QLatin1Char('\n');
    text += QStringLiteral("==========================\n");
    return text;
}

void CrashReporter::report(const QString &error, const std::optional<QString> &stack, const QString &source,
                           const CrashExtras &extras) noexcept
{
    try {
        // The mutex is recursive, so code reached from here on the same thread, such as the clock
        // or the logger, can call back into this object without deadlocking.
        std::lock_guard lock(m_mutex);
        // The clock is read once, so the Time line and the file name agree. Two reports with the
        // same stamp share a path, and the later one replaces the earlier.
        const QString stamp = stampFor(m_clock());
        const QString text = LogSanitizer::sanitize(buildReportText(stamp, error, stack, source, extras));
        // Logged before the folder check, so the error reaches the log even when no file can be
        // written.
        appLog(kTag + QStringLiteral("⛔ Fatal (") + source + QStringLiteral("): ") + LogSanitizer::sanitize(error));
        if (!m_crashDir) {
            appLog(kTag + QStringLiteral("⚠️ 尚未初始化，跳过落盘"));
            return;
        }
        const QString path = *m_crashDir + QStringLiteral("/crash_") + stamp + QStringLiteral(".log");
        // QSaveFile writes to a temporary file and puts it at the final path only in commit(). A
        // failure before that throws, and the destructor discards the partial file.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(
                ("FileSystemException: " + file.errorString() + ", path = '" + path + "'").toStdString());
        const QByteArray bytes = text.toUtf8();
        if (file.write(bytes) != bytes.size() || !file.commit())
            throw std::runtime_error(
                ("FileSystemException: " + file.errorString() + ", path = '" + path + "'").toStdString());
        appLog(kTag + QStringLiteral("💾 已保存: ") + path);
    } catch (const std::exception &e) {
        logQuietly(kTag + QStringLiteral("落盘异常（已忽略）: ") + errorText(e));
    } catch (...) {
        logQuietly(kTag + QStringLiteral("落盘异常（已忽略）: unknown error"));
    }
}

}  // namespace tamsel
