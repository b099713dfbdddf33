#pragma once

#include "util/Clock.h"
#include "util/Lifetime.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tamsel {

class AppConfigService;
class OneShotGate;

// An update the configuration offers this installation.
struct UpdateCheckResult {
    QString latestVersion;
    QString releaseNotes;
    bool isMandatory = false;
    QString downloadUrl;  // the "windows" download

    bool operator==(const UpdateCheckResult &other) const = default;
};

// Decides whether the configuration offers a newer version than the installed
// one, and keeps the update-check gate that views which must not cover the
// update dialog wait on.
class VersionService {
public:
    using InstalledVersionSource = std::function<QCoro::Task<QString>()>;

    static constexpr Millis kUpdateCheckWait{5000};

    VersionService(Clock &clock, AppConfigService &config,
                   InstalledVersionSource installedVersion = builtInInstalledVersion);
    ~VersionService();
    VersionService(const VersionService &) = delete;
    VersionService &operator=(const VersionService &) = delete;

    // Reads the current configuration afresh each time; none when nothing newer
    // with a usable download is offered. Never fails.
    QCoro::Task<std::optional<UpdateCheckResult>> checkForUpdate();

    // 1 when the offered version is newer, -1 when it is older, 0 when equal;
    // only the first three parts count.
    static int compareVersions(const QString &installed, const QString &offered);
    // The dot-separated parts; a part that is no whole number counts as 0.
    static QList<qint64> parseVersion(const QString &text);

    // Puts a new, not yet completed gate in place of any earlier one.
    void beginUpdateCheck();
    // Completes the gate if there is one still waiting to be completed.
    void completeUpdateCheck();
    // Until the gate is completed, at most 5 s; at once without a gate. Never fails.
    QCoro::Task<> waitForUpdateCheck();

    // The version of the running application from the build settings.
    static QCoro::Task<QString> builtInInstalledVersion();

private:
    Clock &m_clock;
    AppConfigService &m_config;
    InstalledVersionSource m_installedVersion;
    std::shared_ptr<OneShotGate> m_gate;
    Lifetime m_life;
};

}  // namespace tamsel
