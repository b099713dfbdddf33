#pragma once

#include "util/Clock.h"
#include "util/Lifetime.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QNetworkReply;

namespace tamsel {

class GeodataRegionSource;
class PreferenceStore;

struct GeodataSettings {
    // URL prefixes, in the built-in order; a file's URL is a prefix and its lower-case name.
    QStringList mirrorPrefixes;
    // The hosts the mirror order knows: the code-hosting release and the CDN's edges.
    QString hostingHost;
    QStringList cdnHosts;
    // The core home folder; empty: the application's.
    QString homeDir;
    // The shipped copies; empty: "assets/geodata" beside the executable.
    QString assetsDir;

    // From the build settings.
    static GeodataSettings builtIn();
};

// Keeps the core's two geodata files in its home folder present and usable:
// restores them from the shipped copies, and keeps them current from public
// mirrors in the background. Everything runs on the UI loop.
class GeodataService {
public:
    using UserAgentProvider = std::function<QString()>;
    using Progress = std::function<void(double)>;

    static inline const QString kMmdbFile = QStringLiteral("geoip.metadb");
    static inline const QString kGeoSiteFile = QStringLiteral("GeoSite.dat");
    static inline const QString kLastCheckKey = QStringLiteral("geodata_last_check_time");
    static inline const QString kLastUpdateKey = QStringLiteral("geodata_last_update_time");
    static constexpr qint64 kMinMmdbSize = 1'048'576;
    static constexpr qint64 kMinGeoSiteSize = 512'000;
    static constexpr Millis kFirstRunDelay{30'000};
    static constexpr Millis kPeriod{12LL * 60 * 60 * 1000};
    static constexpr Millis kCheckInterval{24LL * 60 * 60 * 1000};
    static constexpr Millis kMaxAge{7LL * 24 * 60 * 60 * 1000};
    static constexpr Millis kHeadTimeout{60'000};
    // A body that delivers nothing for this long fails its mirror.
    static constexpr Millis kStallTimeout{30'000};

    GeodataService(Clock &clock, PreferenceStore &preferences, const GeodataRegionSource &region,
                   UserAgentProvider userAgent, GeodataSettings settings = GeodataSettings::builtIn());
    ~GeodataService();
    GeodataService(const GeodataService &) = delete;
    GeodataService &operator=(const GeodataService &) = delete;

    // Once per process: installs the files, then starts the update timers.
    QCoro::Task<> init();
    // The installation step of init alone; answers whether an update is needed.
    bool install();
    // A user-started update of the IP database; progress gets fractions from 0 to 1.
    QCoro::Task<bool> updateGeoIp(Progress progress = {});
    // {"mmdb", "geosite"} descriptions, plus "lastUpdate" and "lastUpdateDisplay" when stored.
    QCoro::Task<QVariantMap> fileInfo();

    // The core home folder, created when missing; throws when it cannot be.
    QString coreHomeDir() const;
    // At least 1 MiB with the metadata marker, followed by a byte, in the last 256 bytes.
    static bool validateMmdb(const QString &path);
    // Copies a shipped file over the target in one step; throws on failure.
    void copyFromAssets(const QString &name, const QString &target) const;
    // The URLs of one file ("geoip.metadb" or "geosite.dat") in the configured order.
    QStringList mirrorUrls(const QString &lowerCaseName) const;
    // The download order for the user's region.
    QStringList orderMirrors(const QStringList &urls) const;
    void scheduleAutoUpdate(bool needsUpdate);
    QCoro::Task<> checkAndUpdate();
    bool isUpdateDue();
    void clearCheckTime();
    QCoro::Task<bool> updateAll();
    QCoro::Task<bool> downloadGeoIp();
    QCoro::Task<bool> downloadGeoSite();
    // Streams one URL into the target; false on any failure, which removes the target.
    QCoro::Task<bool> downloadToFile(QString url, QString target);

    static QVariantMap describeFile(const QString &path);
    // yyyy-MM-dd in local time, the year as a plain number.
    static QString formatDate(const QDateTime &time);

    bool isInitialised() const { return m_initialised; }
    bool isUpdating() const { return m_updating; }
    const GeodataSettings &settings() const { return m_settings; }

private:
    struct Download;
    using ChunkHandler = std::function<void(qint64 total, qint64 length, qint64 chunk)>;

    // The status of the answer; on 200 the whole body is in the target. Throws on
    // a transport failure, a time limit, a short body or a write failure.
    QCoro::Task<int> stream(QString url, QString target, ChunkHandler onChunk);
    QCoro::Task<bool> downloadBackground(QString fileName, QString label, qint64 minSize, bool validate);
    QString assetsDir() const;

    Clock &m_clock;
    PreferenceStore &m_preferences;
    const GeodataRegionSource &m_region;
    UserAgentProvider m_userAgent;
    GeodataSettings m_settings;
    bool m_initialised = false;
    bool m_updating = false;
    std::unique_ptr<Timer> m_firstRun;
    std::unique_ptr<Timer> m_periodic;
    QSet<QNetworkReply *> m_inFlight;
    Lifetime m_life;
};

}  // namespace tamsel
