#pragma once

#include "connection/RegionProbe.h"
#include "connection/UserRegion.h"
#include "util/Clock.h"
#include "util/Lifetime.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

class HttpClient;
class PreferenceStore;
class UserAgentService;

// The endpoints each side is probed with, in order. The built-in lists come
// from the build settings; tests and the command-line tool point them elsewhere.
struct RegionDetectorSettings {
    QStringList chinaUrls;
    QStringList overseasUrls;

    static RegionDetectorSettings builtIn();
};

// Decides whether the user sits in mainland China by timing requests to sites
// inside and outside it, and keeps the answer for a day in the plain
// preference store. Everything runs on the UI loop.
class RegionDetector {
public:
    static inline const QString kRegionKey = QStringLiteral("detected_user_region");
    static inline const QString kRegionTimeKey = QStringLiteral("detected_user_region_time");
    static constexpr Millis kCacheLifetime{24 * 60 * 60 * 1000};
    // For the whole response of one probe.
    static constexpr Millis kProbeTimeout{3000};

    // `client` is a plain client without a proxy.
    RegionDetector(Clock &clock, PreferenceStore &preferences, std::shared_ptr<HttpClient> client,
                   UserAgentService &userAgent, RegionDetectorSettings settings = RegionDetectorSettings::builtIn());
    ~RegionDetector();
    RegionDetector(const RegionDetector &) = delete;
    RegionDetector &operator=(const RegionDetector &) = delete;

    // Takes the cached region, then starts a detection without waiting for it.
    QCoro::Task<> init();
    // The first half of init: the cached region becomes the current one.
    void restoreCachedRegion();
    // Starts a detection; nothing waits for its result.
    void detectInBackground();
    // Never fails. While another detection runs, answers the current region at once.
    QCoro::Task<UserRegion> detect();
    // detect, with what it answered from.
    QCoro::Task<RegionDetection> detectDetailed();

    UserRegion currentRegion() const { return m_currentRegion; }
    bool isDetecting() const { return m_detecting; }

    // The cached region; none for a missing or unreadable value.
    std::optional<UserRegion> loadCachedRegion() const;
    // Older than a day, or no readable saved time.
    bool isCacheExpired() const;
    void saveRegion(UserRegion region);
    QCoro::Task<RegionProbeResult> probeChinaSites();
    QCoro::Task<RegionProbeResult> probeOverseasSites();
    QCoro::Task<RegionProbeResult> probeUrl(QString url);

    // The region the two sides' results point to; `current` breaks the tie of
    // both failing (china while it is unknown). Logs the two-sided outcomes.
    static UserRegion decide(const RegionProbeResult &china, const RegionProbeResult &overseas, UserRegion current);

private:
    QCoro::Task<RegionProbeResult> probeSide(QStringList urls);

    Clock &m_clock;
    PreferenceStore &m_preferences;
    std::shared_ptr<HttpClient> m_client;
    UserAgentService &m_userAgent;
    RegionDetectorSettings m_settings;
    UserRegion m_currentRegion = UserRegion::unknown;
    bool m_detecting = false;
    Lifetime m_life;
};

}  // namespace tamsel
