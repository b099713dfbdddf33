#pragma once

#include "platform/AppFolders.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>
#include <mutex>
#include <optional>

namespace tamsel {

// What the package information says about the running application.
struct PackageVersion {
    QString version;
    QString buildNumber;
};

// The version from the build settings; there is no separate build number, so it is "0".
PackageVersion builtInPackageVersion();

// The operating system's version text for the log banner and crash reports.
QString platformVersionText();

// Local time as yyyy-MM-dd, the separator, HH:mm:ss.SSS, and three more digits
// when the microseconds are not zero.
QString localTimeWithMicros(qint64 microsSinceEpoch, QChar dateTimeSeparator);

// Microseconds since the Unix epoch from the system clock.
qint64 systemMicrosSinceEpoch();

// The calling thread's stack, one frame a line, starting at the caller of this
// function (plus skipFrames); empty when none can be captured. C++ exceptions
// carry no stack of their own, so hooks call this where they catch.
QString captureStack(int skipFrames = 0);

// Named details of a report, printed in the order given; a null value prints as "null".
using CrashExtras = QList<QPair<QString, QVariant>>;

// Writes one sanitised plain-text file per fatal error into "crashes" of the
// application support folder. Nothing is sent anywhere.
class CrashReporter {
public:
    using PackageInfoSource = std::function<PackageVersion()>;
    using MicrosClock = std::function<qint64()>;

    explicit CrashReporter(AppFolders &folders, PackageInfoSource packageInfo = builtInPackageVersion,
                           MicrosClock clock = systemMicrosSinceEpoch);

    // Creates the folder and reads the version once; failures are logged, and
    // reports are then logged but not written.
    void init() noexcept;

    // Writes the report synchronously before it returns. Never throws.
    void report(const QString &error, const std::optional<QString> &stack, const QString &source,
                const CrashExtras &extras = {}) noexcept;

    bool isInitialised() const;
    std::optional<QString> crashDirectory() const;

    // "crash_" + the time stamp + ".log" for a moment in microseconds.
    static QString fileNameFor(qint64 microsSinceEpoch);

private:
    QString buildReportText(const QString &stamp, const QString &error, const std::optional<QString> &stack,
                            const QString &source, const CrashExtras &extras) const;

    AppFolders &m_folders;
    PackageInfoSource m_packageInfo;
    MicrosClock m_clock;
    mutable std::recursive_mutex m_mutex;
    std::optional<QString> m_crashDir;
    QString m_versionText = QStringLiteral("unknown");
    bool m_initialised = false;
};

}  // namespace tamsel
