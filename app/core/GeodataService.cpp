/*
 * Keeps the core's MMDB and GeoSite files present and fresh. init() installs them from the bundled
 * assets and starts the timers; a due check then leads through updateAll() and
 * downloadBackground() to stream(), which fetches one URL into a file. New content is written to a
 * ".tmp" neighbour and renamed over the target after its checks. The m_updating flag keeps
 * updateAll() and updateGeoIp() from overlapping. Coroutines that use members after a suspension
 * take a Lifetime watch first and stop once the service is gone.
 */
#include "core/GeodataService.h"

#include "BuildSettings.h"
#include "core/CoreError.h"
#include "core/CoreHome.h"
#include "core/GeodataRegionSource.h"
#include "platform/PreferenceStore.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <filesystem>
#include <optional>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tamsel {

namespace {

const QString kLog = QStringLiteral("[GeodataService] ");
// The start of the MMDB metadata section.
const QByteArray kMetadataMarker = QByteArrayLiteral("\xAB\xCD\xEF"
                                                     "MaxMind.com");
// The marker is searched for in this many bytes at the end of the file.
constexpr qint64 kTailSize = 256;
constexpr qint64 kCopyChunk = 1 << 20;
// The widest range of times the stored values may hold (±100,000,000 days).
constexpr qint64 kTimeRangeMs = 8'640'000'000'000'000;

void log(const QString &text)
{
    appLog(kLog + text);
}

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Counts in units of 1024 * 1024, so 5,242,880 bytes gives "5.00".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 2);
}

// Flushes to the disk and closes, so that a rename never publishes a file
// whose bytes are still in a cache; throws on any failure.
void finishFile(QFile &file)
{
    // The order matters: flush() hands Qt's buffer to the system, the sync pushes it to the disk,
    // and both need the handle that close() gives up.
    if (!file.flush())
        throw CoreError(file.fileName() + QStringLiteral(": ") + file.errorString());
#ifdef Q_OS_WIN
    const int synced = ::_commit(file.handle());
#else
    const int synced = ::fsync(file.handle());
#endif
    if (synced != 0)
        throw CoreError(file.fileName() + QStringLiteral(": ")
                        + QString::fromLocal8Bit(std::error_code(errno, std::generic_category()).message()));
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw CoreError(file.fileName() + QStringLiteral(": ") + file.errorString());
}

// One step: the target is either the old file or the new one, never missing.
void replaceFile(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(fsPath(from), fsPath(to), error);
    if (error)
        throw CoreError(to + QStringLiteral(": ") + QString::fromLocal8Bit(error.message()));
}

// Throws before an out-of-range stored value can reach date arithmetic or a subtraction that might
// overflow.
qint64 checkedTime(qint64 ms)
{
    if (ms < -kTimeRangeMs || ms > kTimeRangeMs)
        throw CoreError(QStringLiteral("时间超出可表示范围: ") + QString::number(ms));
    return ms;
}

// Blank parts are dropped and the others trimmed: " a, ,b" gives "a" and "b".
QStringList splitList(const char *text)
{
    QStringList out;
    for (const QString &part : QString::fromUtf8(text).split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty())
            out << part.trimmed();
    return out;
}

}  // namespace

GeodataSettings GeodataSettings::builtIn()
{
    GeodataSettings settings;
    settings.mirrorPrefixes = splitList(build::kGeodataMirrors);
    // The build checks that there are three: the release, then the CDN's two edges.
    if (!settings.mirrorPrefixes.isEmpty())
        settings.hostingHost = QUrl(settings.mirrorPrefixes.first()).host();
    // The position in the list decides the role: the first prefix is the hosting host, those after
    // it are CDN hosts. orderMirrors() compares against these names.
    for (qsizetype i = 1; i < settings.mirrorPrefixes.size(); ++i)
        settings.cdnHosts << QUrl(settings.mirrorPrefixes.at(i)).host();
    return settings;
}

// The state of one transfer. stream() owns it, while the reply's slots and the two timers hold a
// plain pointer to it, so it has to outlive the reply.
struct GeodataService::Download {
    QNetworkReply *reply = nullptr;
    QFile file;
    qint64 length = 0;
    qint64 total = 0;
    QString failure;
    ChunkHandler onChunk;
    std::unique_ptr<Timer> headTimer;
    std::unique_ptr<Timer> stallTimer;

    // The first reason wins. It is stored before abort(), because abort() finishes the reply and
    // brings further errors that would hide the real cause.
    void fail(const QString &why)
    {
        if (failure.isEmpty())
            failure = why;
        reply->abort();
    }

    void takeChunk()
    {
        // An aborted reply is closed and can no longer be read.
        if (!reply->isOpen())
            return;
        // The bytes are taken out before the status is looked at, so the body of an error page
        // does not pile up in the reply's buffer.
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || !failure.isEmpty())
            return;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;  // read and dropped
        // The file is opened at the first body bytes of a 200 answer, so an error answer never
        // creates or truncates it. A missing Content-Length leaves length at 0, which means
        // unknown.
        if (!file.isOpen()) {
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return fail(file.fileName() + QStringLiteral(": ") + file.errorString());
            length = std::max<qint64>(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        }
        if (file.write(chunk) != chunk.size())
            return fail(file.fileName() + QStringLiteral(": ") + file.errorString());
        total += chunk.size();
        // An exception must not travel through the Qt signal that led here, so it becomes the
        // failure of this transfer, which stream() throws later.
        if (onChunk) {
            try {
                onChunk(total, length, chunk.size());
            } catch (const std::exception &e) {
                fail(errorText(e));
            }
        }
    }
};

GeodataService::GeodataService(Clock &clock, PreferenceStore &preferences, const GeodataRegionSource &region,
                               UserAgentProvider userAgent, GeodataSettings settings)
    : m_clock(clock), m_preferences(preferences), m_region(region), m_userAgent(std::move(userAgent)),
      m_settings(std::move(settings))
{}

// The lifetime ends first, so that a coroutine resumed by an abort sees a dead watch and leaves
// the members alone. The loop runs over a copy, because abort() runs slots while the iteration is
// under way.
GeodataService::~GeodataService()
{
    m_life.end();
    m_firstRun.reset();
    m_periodic.reset();
    const auto replies = m_inFlight;
    for (QNetworkReply *reply : replies)
        reply->abort();
}

QString GeodataService::coreHomeDir() const
{
    if (m_settings.homeDir.isEmpty())
        return ensureCoreHomeDir();
    const QString home = m_settings.homeDir;
    // The isDir() test catches a path that exists but is something other than a directory.
    if (!QDir().mkpath(home) || !QFileInfo(home).isDir())
        throw CoreError(QStringLiteral("创建目录失败: ") + home);
    return home;
}

QString GeodataService::assetsDir() const
{
    if (!m_settings.assetsDir.isEmpty())
        return m_settings.assetsDir;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/assets/geodata");
}

// Later calls return at once. install() reports trouble through its result instead of throwing, so
// the timers are started even after a failed installation.
QCoro::Task<> GeodataService::init()
{
    if (m_initialised)
        co_return;
    const bool needsUpdate = install();
    m_initialised = true;
    scheduleAutoUpdate(needsUpdate);
}

// Returns true when the network has to supply the files. An exception from any step ends the
// installation and also gives true, and the resulting updateAll() fetches both files.
bool GeodataService::install()
{
    log(QStringLiteral("🌍 初始化 Geodata 服务..."));
    bool needsUpdate = false;
    try {
        const QString home = coreHomeDir();
        const QString mmdb = home + u'/' + kMmdbFile;
        if (QFileInfo::exists(mmdb)) {
            log(QStringLiteral("MMDB 已存在，验证完整性..."));
            if (validateMmdb(mmdb)) {
                log(QStringLiteral("✅ MMDB 验证通过"));
            } else {
                log(QStringLiteral("⚠️ MMDB 无效，尝试从 assets 恢复..."));
                // The copy replaces the damaged file in one step.
                copyFromAssets(kMmdbFile, mmdb);
                // The bundled copy is checked too, since a successful copy says nothing about its
                // content.
                if (validateMmdb(mmdb)) {
                    log(QStringLiteral("✅ MMDB 从 assets 恢复成功"));
                } else {
                    log(QStringLiteral("⚠️ assets 恢复后仍无效，将通过网络更新"));
                    needsUpdate = true;
                }
            }
        } else {
            log(QStringLiteral("MMDB 不存在，从 assets 复制..."));
            copyFromAssets(kMmdbFile, mmdb);
            if (validateMmdb(mmdb)) {
                log(QStringLiteral("✅ MMDB 复制并验证成功"));
            } else {
                log(QStringLiteral("⚠️ 复制后 MMDB 验证失败，将通过网络更新"));
                needsUpdate = true;
            }
        }
        const QString geoSite = home + u'/' + kGeoSiteFile;
        // GeoSite is tested for presence alone; the marker check applies to the MMDB format.
        if (QFileInfo::exists(geoSite)) {
            log(QStringLiteral("GeoSite 已存在"));
        } else {
            log(QStringLiteral("GeoSite 不存在，从 assets 复制..."));
            copyFromAssets(kGeoSiteFile, geoSite);
            log(QStringLiteral("✅ GeoSite 复制成功"));
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("初始化失败: ") + errorText(e));
        needsUpdate = true;
    }
    return needsUpdate;
}

// Accepts a file that is large enough and carries the metadata marker near its end. Read errors
// are logged and count as invalid, so callers get a plain yes or no.
bool GeodataService::validateMmdb(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || (info.isFile() && info.size() < kMinMmdbSize))
        return false;
    try {
        QFile file(path);
        if (!info.isFile() || !file.open(QIODevice::ReadOnly))
            throw CoreError(path + QStringLiteral(": ")
                            + (info.isFile() ? file.errorString() : QStringLiteral("not a file")));
        // The size is taken again from the open file, as it may have changed since the first look.
        // kMinMmdbSize has to be at least kTailSize, or the seek below would go before the start.
        const qint64 size = file.size();
        if (size < kMinMmdbSize)
            return false;
        if (!file.seek(size - kTailSize))
            throw CoreError(path + QStringLiteral(": ") + file.errorString());
        const QByteArray tail = file.read(kTailSize);
        // A short read would make the slices in the search below run past the buffer. The marker
        // has 14 bytes, so the last start tried is 241: it covers bytes 241 to 254 and leaves byte
        // 255 to follow.
        if (tail.size() != kTailSize)
            throw CoreError(path + QStringLiteral(": ") + file.errorString());
        // At least one byte must follow a marker that counts.
        for (qsizetype start = 0; start + kMetadataMarker.size() < kTailSize; ++start)
            if (QByteArrayView(tail).sliced(start, kMetadataMarker.size()) == kMetadataMarker)
                return true;
        log(QStringLiteral("MMDB 文件缺少有效标记"));
        return false;
    } catch (const std::exception &e) {
        log(QStringLiteral("MMDB 验证异常: ") + errorText(e));
        return false;
    }
}

// The target stays untouched until the rename. On failure the temporary file is removed and the
// exception passed on, which install() turns into a network update.
void GeodataService::copyFromAssets(const QString &name, const QString &target) const
{
    const QString temporary = target + QStringLiteral(".tmp");
    try {
        QFile in(assetsDir() + u'/' + name);
        if (!in.open(QIODevice::ReadOnly))
            throw CoreError(in.fileName() + QStringLiteral(": ") + in.errorString());
        const QString folder = QFileInfo(target).absolutePath();
        if (!QDir().mkpath(folder))
            throw CoreError(QStringLiteral("创建目录失败: ") + folder);
        QFile out(temporary);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw CoreError(temporary + QStringLiteral(": ") + out.errorString());
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(kCopyChunk);
            if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
                throw CoreError(in.fileName() + QStringLiteral(": ") + in.errorString());
            if (out.write(chunk) != chunk.size())
                throw CoreError(temporary + QStringLiteral(": ") + out.errorString());
        }
        // finishFile() also closes the file, which Windows needs before it can be renamed.
        finishFile(out);
        replaceFile(temporary, target);
    } catch (const std::exception &e) {
        // Both files were closed when the stack unwound, so the removal does not meet an open
        // handle of this function.
        QFile::remove(temporary);
        log(QStringLiteral("Copy ") + name + QStringLiteral(" failed: ") + errorText(e));
        throw;
    }
}

// Prefix and name are joined without a separator, so each prefix has to end with its own slash.
QStringList GeodataService::mirrorUrls(const QString &lowerCaseName) const
{
    QStringList urls;
    for (const QString &prefix : m_settings.mirrorPrefixes)
        urls << prefix + lowerCaseName;
    return urls;
}

// Preferred mirrors are put in front one by one, which reverses their order. From release, edge 1,
// edge 2, a user in China gets edge 2, edge 1, release; elsewhere the release stays first.
QStringList GeodataService::orderMirrors(const QStringList &urls) const
{
    const bool china = m_region.inChina();
    QStringList ordered;
    for (const QString &url : urls) {
        const QString host = QUrl(url).host();
        const bool first = china ? m_settings.cdnHosts.contains(host, Qt::CaseInsensitive)
                                 : host.compare(m_settings.hostingHost, Qt::CaseInsensitive) == 0;
        if (first)
            ordered.prepend(url);
        else
            ordered.append(url);
    }
    log(china ? QStringLiteral("🇨🇳 中国地区，优先使用 jsDelivr 镜像")
              : QStringLiteral("🌍 海外地区，优先使用 GitHub 直链"));
    return ordered;
}

// The first run is a single shot. With needsUpdate it calls updateAll() directly, because
// isUpdateDue() could refuse on account of a recent check. The periodic runs always ask
// isUpdateDue().
void GeodataService::scheduleAutoUpdate(bool needsUpdate)
{
    m_firstRun = m_clock.createTimer();
    m_firstRun->start(kFirstRunDelay, false, [this, needsUpdate] {
        if (needsUpdate) {
            log(QStringLiteral("🔄 检测到无效文件，立即触发静默更新"));
            runDetached(updateAll(), kLog);
        } else {
            runDetached(checkAndUpdate(), kLog);
        }
    });
    if (m_periodic)
        m_periodic->stop();
    m_periodic = m_clock.createTimer();
    m_periodic->start(kPeriod, true, [this] { runDetached(checkAndUpdate(), kLog); });
    log(QStringLiteral("✅ 后台自动更新已启用"));
}

// Runs detached, so exceptions are logged here. After a failure the stored check time is removed;
// otherwise the next periodic run would be turned away by isUpdateDue().
QCoro::Task<> GeodataService::checkAndUpdate()
{
    const Lifetime::Watch watch = m_life.watch();
    std::optional<QString> failure;
    try {
        log(QStringLiteral("🔍 检查 Geodata 更新..."));
        if (!isUpdateDue()) {
            log(QStringLiteral("✓ Geodata 无需更新"));
            co_return;
        }
        log(QStringLiteral("📥 开始后台静默更新 Geodata..."));
        const bool ok = co_await updateAll();
        // The service may have been destroyed during the download, and the calls below use its
        // members.
        if (!watch.alive())
            co_return;
        if (ok) {
            log(QStringLiteral("✅ Geodata 后台更新成功"));
        } else {
            log(QStringLiteral("⚠️ Geodata 后台更新失败，12 小时后重试"));
            clearCheckTime();
        }
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (failure && watch.alive()) {
        log(QStringLiteral("❌ 后台更新检查失败: ") + *failure);
        clearCheckTime();
    }
}

// More than a query: once the check interval has passed, it stores the current time as the last
// check, even if the files then prove fresh. An error while reading or writing the preferences
// counts as not due.
bool GeodataService::isUpdateDue()
{
    try {
        const qint64 now = m_clock.nowMs();
        const std::optional<qint64> lastCheck = m_preferences.getInt(kLastCheckKey);
        if (lastCheck && now - checkedTime(*lastCheck) < kCheckInterval.count()) {
            log(QStringLiteral("距离上次检查不足 1 天，跳过"));
            return false;
        }
        m_preferences.setValue(kLastCheckKey, now);
        const std::optional<qint64> lastUpdate = m_preferences.getInt(kLastUpdateKey);
        // Without a recorded update the age is unknown, so the files count as outdated.
        if (!lastUpdate) {
            log(QStringLiteral("从未下载过 Geodata，需要更新"));
            return true;
        }
        if (now - checkedTime(*lastUpdate) <= kMaxAge.count())
            return false;
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(*lastUpdate).toLocalTime();
        log(QStringLiteral("上次更新: ") + when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
            + QStringLiteral("，已超过 7 天"));
        return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("检查更新状态失败: ") + errorText(e));
        return false;
    }
}

// Swallows storage errors, because it also runs as the last step of handling another failure.
void GeodataService::clearCheckTime()
{
    try {
        m_preferences.remove(kLastCheckKey);
    } catch (const std::exception &e) {
        log(QStringLiteral("清除检查时间失败: ") + errorText(e));
    }
}

// GeoSite is tried even if GeoIP returned false, but the update time is stored only when both
// succeeded, so a half-finished update does not count as fresh.
QCoro::Task<bool> GeodataService::updateAll()
{
    // No suspension lies between this test and setting the flag, so a second call on the same
    // thread cannot slip in between.
    if (m_updating) {
        log(QStringLiteral("已在更新中，跳过"));
        co_return false;
    }
    const Lifetime::Watch watch = m_life.watch();
    m_updating = true;
    bool geoIp = false;
    bool geoSite = false;
    std::exception_ptr error;
    try {
        geoIp = co_await downloadGeoIp();
        // The flag is not reset here, because the object that holds it no longer exists.
        if (!watch.alive())
            co_return false;
        geoSite = co_await downloadGeoSite();
        if (!watch.alive())
            co_return false;
        if (geoIp && geoSite)
            m_preferences.setValue(kLastUpdateKey, m_clock.nowMs());
    } catch (...) {
        // The exception is kept until m_updating is cleared; rethrowing at once would leave the
        // flag set and block later updates.
        error = std::current_exception();
    }
    if (!watch.alive())
        co_return false;
    m_updating = false;
    if (error)
        std::rethrow_exception(error);
    co_return geoIp &&geoSite;
}

QCoro::Task<bool> GeodataService::downloadGeoIp()
{
    log(QStringLiteral("📥 开始下载 GeoIP..."));
    co_return co_await downloadBackground(kMmdbFile, QStringLiteral("GeoIP"), kMinMmdbSize, true);
}

QCoro::Task<bool> GeodataService::downloadGeoSite()
{
    log(QStringLiteral("📥 开始下载 GeoSite..."));
    co_return co_await downloadBackground(kGeoSiteFile, QStringLiteral("GeoSite"), kMinGeoSiteSize, false);
}

// Tries the mirrors in order until one delivers a file that passes the checks, and returns false
// when none does. The strings are taken by value because the coroutine outlives the caller's
// temporaries.
QCoro::Task<bool> GeodataService::downloadBackground(QString fileName, QString label, qint64 minSize, bool validate)
{
    const Lifetime::Watch watch = m_life.watch();
    QString finalPath;
    QStringList urls;
    try {
        finalPath = coreHomeDir() + u'/' + fileName;
        urls = orderMirrors(mirrorUrls(fileName.toLower()));
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ 更新 ") + label + QStringLiteral(" 失败: ") + errorText(e));
        co_return false;
    }
    const QString temporary = finalPath + QStringLiteral(".tmp");
    for (const QString &url : urls) {
        log(QStringLiteral("🔗 尝试: ") + url);
        std::optional<QString> failure;
        try {
            const bool downloaded = co_await downloadToFile(url, temporary);
            if (!watch.alive())
                co_return false;
            // downloadToFile() has already logged the reason and removed its file.
            if (!downloaded)
                continue;
            const qint64 size = QFileInfo(temporary).size();
            if (size < minSize) {
                log(QStringLiteral("⚠️ 文件太小 (") + QString::number(size) + QStringLiteral("B)，跳过"));
                QFile::remove(temporary);
                continue;
            }
            // The check runs on the temporary file, so a bad download never takes the place of a
            // working one.
            if (validate && !validateMmdb(temporary)) {
                log(QStringLiteral("⚠️ 下载的 MMDB 文件无效，保留旧文件"));
                QFile::remove(temporary);
                continue;
            }
            try {
                replaceFile(temporary, finalPath);
            } catch (const std::exception &e) {
                QFile::remove(temporary);
                log(QStringLiteral("❌ 文件替换失败: ") + errorText(e));
                continue;
            }
            log(QStringLiteral("✅ ") + label + QStringLiteral(" 更新成功 (") + megabytes(size)
                + QStringLiteral(" MB)"));
            co_return true;
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        if (!watch.alive())
            co_return false;
        // The try block leaves by a return or a continue unless it throws, so failure is always
        // set here.
        log(QStringLiteral("❌ 下载失败: ") + *failure);
        QFile::remove(temporary);
    }
    log(QStringLiteral("❌ 所有镜像都失败"));
    co_return false;
}

// Turns every failure into false and removes the target then; after true the file is complete and
// closed. It does not judge the content, which is up to the caller.
QCoro::Task<bool> GeodataService::downloadToFile(QString url, QString target)
{
    std::optional<QString> failure;
    try {
        ChunkHandler logProgress = [](qint64 total, qint64 length, qint64 chunk) {
            // Logs when a chunk crosses a multiple of the step. With a step of 1000 and chunks of
            // 300, a total of 2100 logs (100 < 300), and the next total, 2400, does not (400 >=
            // 300).
            if (length > 0 && total % kMinMmdbSize < chunk)
                log(QStringLiteral("下载进度: ") + QString::number(qint64(double(total) / double(length) * 100))
                    + QStringLiteral("%"));
        };
        const int status = co_await stream(url, target, logProgress);
        if (status == 200)
            co_return true;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (failure)
        log(QStringLiteral("下载异常: ") + *failure);
    // Nothing half-written stays behind.
    QFile::remove(target);
    co_return false;
}

// Returns 200 once the body is complete on disk, or another HTTP status without writing the body.
// Timeouts, broken connections and file errors throw and may leave a partial target, which the
// caller removes.
QCoro::Task<int> GeodataService::stream(QString url, QString target, ChunkHandler onChunk)
{
    const Lifetime::Watch watch = m_life.watch();
    QNetworkAccessManager manager;
    // Straight to the mirror: never through a system proxy or our own core.
    manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QNetworkRequest request{QUrl(url)};
    // This policy follows redirects but refuses one from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("User-Agent", m_userAgent ? m_userAgent().toUtf8() : QByteArray());

    auto download = std::make_unique<Download>();
    Download *d = download.get();
    d->file.setFileName(target);
    d->onChunk = std::move(onChunk);
    // Declared after the manager and the Download, so it is destroyed before both: its slots
    // cannot reach a freed Download, and the manager does not delete it a second time.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QNetworkReply *raw = reply.get();
    d->reply = raw;
    m_inFlight.insert(raw);

    d->headTimer = m_clock.createTimer();
    d->stallTimer = m_clock.createTimer();
    const auto headTimedOut = [d] { d->fail(QStringLiteral("no response head within 60 s")); };
    const auto stalled = [d] { d->fail(QStringLiteral("no data for 30 s")); };
    // Two limits work in turn. The head timer starts afresh at each redirect and stops when
    // headers or data arrive; from then on the stall timer restarts with each piece of data. A
    // slow download may therefore take any time as long as it keeps moving.
    d->headTimer->start(kHeadTimeout, false, headTimedOut);
    QObject::connect(raw, &QNetworkReply::redirected, raw,
                     [d, headTimedOut] { d->headTimer->start(kHeadTimeout, false, headTimedOut); });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [d, stalled] {
        d->headTimer->stop();
        d->stallTimer->start(kStallTimeout, false, stalled);
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [d, stalled] {
        d->headTimer->stop();
        d->stallTimer->start(kStallTimeout, false, stalled);
        d->takeChunk();
    });

    co_await raw;
    // Resumed inside the reply's finished(); leave it before the reply goes away.
    co_await nextTick();
    if (!watch.alive())
        throw CoreError(QStringLiteral("the service is closing"));
    m_inFlight.remove(raw);
    d->headTimer->stop();
    d->stallTimer->stop();
    // Picks up bytes still buffered in the reply before the totals are compared.
    d->takeChunk();

    const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The order of these checks decides the message. Our own reason comes first, because after an
    // abort the reply reports just a cancellation. The status comes before error(), because Qt
    // also reports answers such as 404 as errors.
    if (!d->failure.isEmpty())
        throw CoreError(d->failure);
    if (statusAttribute.isValid() && statusAttribute.toInt() != 200)
        co_return statusAttribute.toInt();
    if (raw->error() != QNetworkReply::NoError)
        throw CoreError(raw->errorString());
    if (!statusAttribute.isValid())
        throw CoreError(QStringLiteral("no HTTP status"));
    // A connection that ends early is a failed attempt, not a smaller file.
    if (d->length > 0 && d->total != d->length)
        throw CoreError(QStringLiteral("body ended after %1 of %2 bytes").arg(d->total).arg(d->length));
    // An empty 200 body never opened the file. It is created empty here, so that the callers' size
    // check sees this download and not an older temporary file.
    if (!d->file.isOpen() && !d->file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw CoreError(target + QStringLiteral(": ") + d->file.errorString());
    finishFile(d->file);
    co_return 200;
}

// Fetches the MMDB alone and reports progress. Failing to find the home directory or order the
// mirrors throws, while a failed mirror just leads to the next. Each way out clears m_updating as
// long as the service is alive.
QCoro::Task<bool> GeodataService::updateGeoIp(Progress progress)
{
    if (m_updating) {
        log(QStringLiteral("已在更新中，跳过"));
        co_return false;
    }
    const Lifetime::Watch watch = m_life.watch();
    m_updating = true;
    log(QStringLiteral("开始从网络下载 MMDB..."));
    QString finalPath;
    QStringList urls;
    try {
        finalPath = coreHomeDir() + u'/' + kMmdbFile;
        urls = orderMirrors(mirrorUrls(kMmdbFile.toLower()));
    } catch (...) {
        m_updating = false;
        throw;
    }
    const QString temporary = finalPath + QStringLiteral(".tmp");
    ChunkHandler report = [progress](qint64 total, qint64 length, qint64) {
        // The share runs from 0 to 1: 3 MB of 12 MB reports 0.25. Without a known length nothing
        // is reported.
        if (length > 0 && progress)
            progress(double(total) / double(length));
    };
    for (const QString &url : urls) {
        log(QStringLiteral("🔗 尝试: ") + url);
        std::optional<QString> failure;
        try {
            const int status = co_await stream(url, temporary, report);
            if (!watch.alive())
                co_return false;
            if (status != 200) {
                log(QStringLiteral("HTTP ") + QString::number(status));
                QFile::remove(temporary);
                continue;
            }
            const qint64 size = QFileInfo(temporary).size();
            if (size < kMinMmdbSize) {
                QFile::remove(temporary);
                log(QStringLiteral("文件太小，跳过"));
                continue;
            }
            if (!validateMmdb(temporary)) {
                QFile::remove(temporary);
                log(QStringLiteral("MMDB 文件无效，保留旧文件"));
                continue;
            }
            // Over the old file in one step: the core is never left without one.
            replaceFile(temporary, finalPath);
            // updateAll() writes the same key, so this update also postpones the next background
            // refresh.
            m_preferences.setValue(kLastUpdateKey, m_clock.nowMs());
            log(QStringLiteral("✅ MMDB 更新成功 (") + megabytes(size) + QStringLiteral(" MB)"));
            m_updating = false;
            co_return true;
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        if (!watch.alive())
            co_return false;
        log(QStringLiteral("❌ 下载失败: ") + *failure);
        QFile::remove(temporary);
    }
    log(QStringLiteral("❌ 所有镜像都失败"));
    m_updating = false;
    co_return false;
}

// The last-update entries are left out when no update is recorded. After an error the partial
// result is discarded, and both files are given as missing with just the "exists" key.
QCoro::Task<QVariantMap> GeodataService::fileInfo()
{
    QVariantMap info;
    try {
        const QString home = coreHomeDir();
        info.insert(QStringLiteral("mmdb"), describeFile(home + u'/' + kMmdbFile));
        info.insert(QStringLiteral("geosite"), describeFile(home + u'/' + kGeoSiteFile));
        if (const std::optional<qint64> last = m_preferences.getInt(kLastUpdateKey)) {
            const QDateTime when = QDateTime::fromMSecsSinceEpoch(checkedTime(*last)).toLocalTime();
            info.insert(QStringLiteral("lastUpdate"), when);
            info.insert(QStringLiteral("lastUpdateDisplay"), formatDate(when));
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("获取文件信息失败: ") + errorText(e));
        const QVariantMap missing{{QStringLiteral("exists"), false}};
        info = QVariantMap{{QStringLiteral("mmdb"), missing}, {QStringLiteral("geosite"), missing}};
    }
    co_return info;
}

QVariantMap GeodataService::describeFile(const QString &path)
{
    const QFileInfo file(path);
    // A missing file gets the same keys as a present one, with placeholders, so a reader need not
    // test for each key.
    if (!file.isFile()) {
        return {{QStringLiteral("exists"), false},
                {QStringLiteral("size"), 0},
                {QStringLiteral("sizeDisplay"), QStringLiteral("-")},
                {QStringLiteral("modified"), QVariant()},
                {QStringLiteral("modifiedDisplay"), QStringLiteral("-")}};
    }
    const QDateTime modified = file.lastModified().toLocalTime();
    return {{QStringLiteral("exists"), true},
            {QStringLiteral("size"), file.size()},
            {QStringLiteral("sizeDisplay"), megabytes(file.size()) + QStringLiteral(" MB")},
            {QStringLiteral("modified"), modified},
            {QStringLiteral("modifiedDisplay"), formatDate(modified)}};
}

// Month and day are padded to two digits: 5 March 2024 gives "2024-03-05".
QString GeodataService::formatDate(const QDateTime &time)
{
    const QDate date = time.toLocalTime().date();
    return QString::number(date.year()) + u'-' + QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0')) + u'-'
           + QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
}

}  // namespace tamsel
