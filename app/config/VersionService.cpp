/*
 * Decides whether the configuration offers a newer version with a usable Windows download, and
 * holds the gate that callers await while such a check runs. The check waits for the
 * configuration, copies its update data, compares that with the installed version and then looks
 * at the download; a step that rules the update out logs why and ends with no result. The gate is
 * separate: checkForUpdate neither creates nor opens it, so the caller has to bracket the check
 * with beginUpdateCheck and completeUpdateCheck.
 */
#include "config/VersionService.h"

#include "BuildSettings.h"
#include "config/AppConfigService.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QStringList>
#include <QUrl>

#include <exception>

namespace tamsel {

namespace {

constexpr int kComparedParts = 3;

const QString kWindows = QStringLiteral("windows");

std::optional<QString> windowsDownload(const UpdateInfo &info)
{
    for (const auto &[platform, url] : info.downloads) {
        if (platform == kWindows)
            return url;
    }
    return std::nullopt;
}

// The installer is downloaded and run, so it must come over an authenticated channel.
bool isHttpsUrl(const QString &text)
{
    // QUrl lowercases the scheme, so an address written with HTTPS in capitals passes as well.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty();
}

}  // namespace

VersionService::VersionService(Clock &clock, AppConfigService &config, InstalledVersionSource installedVersion)
    : m_clock(clock), m_config(config), m_installedVersion(std::move(installedVersion))
{}

VersionService::~VersionService()
{
    m_life.end();
}

QCoro::Task<QString> VersionService::builtInInstalledVersion()
{
    co_return QString::fromUtf8(build::kVersion);
}

QCoro::Task<std::optional<UpdateCheckResult>> VersionService::checkForUpdate()
{
    const Lifetime::Watch alive = m_life.watch();
    try {
        co_await m_config.waitForUpdateInfo();
        // The service may be destroyed during the wait, so m_config must not be read again before
        // this check.
        if (!alive.alive())
            co_return std::nullopt;
        const UpdateInfo info = m_config.configOrDefault()->updateInfo();
        if (info.latestVersion.isEmpty()) {
            appLog(QStringLiteral("[VersionService] No update info in config"));
            co_return std::nullopt;
        }

        // Copied into the coroutine frame because the service may go away during the next await,
        // and a coroutine lambda's captures live in the callable. Past that await only locals and
        // static functions are used, so one liveness check is enough; code added below that
        // touches a member would need another.
        const InstalledVersionSource installedVersion = m_installedVersion;
        const QString installed = co_await installedVersion();
        // Only 1 means newer, so an equal or older offer stops here: installed 2.0.0 against
        // offered 1.9.9 gives -1.
        if (compareVersions(installed, info.latestVersion) < 1) {
            appLog(QStringLiteral("[VersionService] Already on latest version: ") + installed);
            co_return std::nullopt;
        }

        const std::optional<QString> url = windowsDownload(info);
        if (!url || url->isEmpty()) {
            appLog(QStringLiteral("[VersionService] New version available but no download for windows"));
            co_return std::nullopt;
        }
        if (!isHttpsUrl(*url)) {
            appLog(QStringLiteral("[VersionService] New version available but the windows download is not https"));
            co_return std::nullopt;
        }
        appLog(QStringLiteral("[VersionService] New version available: ") + info.latestVersion);
        co_return UpdateCheckResult{info.latestVersion, info.releaseNotes, info.isMandatory, *url};
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[VersionService] Error checking for update: ") + errorText(e));
    } catch (...) {
        appLog(QStringLiteral("[VersionService] Error checking for update: ") + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QList<qint64> VersionService::parseVersion(const QString &text)
{
    QList<qint64> parts;
    const QStringList pieces = text.split(QLatin1Char('.'));
    parts.reserve(pieces.size());
    for (const QString &piece : pieces) {
        bool ok = false;
        // The conversion fails for an empty piece, for trailing text and on overflow, so
        // 1.2.3-beta becomes 1, 2, 0.
        const qint64 value = piece.toLongLong(&ok, 10);
        parts.append(ok ? value : 0);
    }
    return parts;
}

int VersionService::compareVersions(const QString &installed, const QString &offered)
{
    const QList<qint64> mine = parseVersion(installed);
    const QList<qint64> theirs = parseVersion(offered);
    for (int i = 0; i < kComparedParts; ++i) {
        // A missing part counts as 0, so 1.2 equals 1.2.0. Parts compare as numbers, not text: for
        // installed 1.9 and offered 1.10 the second step finds 9 < 10 and returns 1.
        const qint64 a = i < mine.size() ? mine[i] : 0;
        const qint64 b = i < theirs.size() ? theirs[i] : 0;
        if (a < b)
            return 1;
        if (a > b)
            return -1;
    }
    return 0;
}

void VersionService::beginUpdateCheck()
{
    // Waiters on an earlier gate hold it themselves and keep waiting on it.
    m_gate = std::make_shared<OneShotGate>(m_clock);
}

void VersionService::completeUpdateCheck()
{
    // A call without a begun check, or a repeated call, does nothing and logs nothing.
    if (!m_gate || m_gate->isOpen())
        return;
    m_gate->open();
    appLog(QStringLiteral("[VersionService] 更新检查流程完成"));
}

QCoro::Task<> VersionService::waitForUpdateCheck()
{
    // Held here: a new check may put another gate in place while this one is awaited.
    const std::shared_ptr<OneShotGate> gate = m_gate;
    if (!gate)
        co_return;
    try {
        // A timeout is only logged; the waiter then proceeds just as it does after completion.
        if (!co_await gate->wait(kUpdateCheckWait))
            appLog(QStringLiteral("[VersionService] 等待更新检查超时，继续执行"));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[VersionService] Error: ") + errorText(e));
    }
}

}  // namespace tamsel
