#pragma once

#include "config/ApiSettings.h"
#include "util/Clock.h"
#include "util/Lifetime.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace tamsel {

class NetworkConfigSource;
class SecureStorage;
class UserAgentService;

// Chooses which configured API base URL the panel clients use: the cached
// choice of the last 24 hours or the fastest one, and the next one in the list
// when an endpoint fails, with a growing cool-down against bouncing.
class ApiEndpointManager {
public:
    static inline const QString kSelectedUrlKey = QStringLiteral("selected_api_url");
    static inline const QString kSelectedTimeKey = QStringLiteral("selected_api_time");
    // Used when the configuration lists no URL at all.
    static inline const QString kPlaceholderOrigin = QStringLiteral("https://api.example.com");
    static constexpr Millis kLatencyLimit{5000};
    static constexpr Millis kCacheLifetime{std::chrono::hours(24)};

    using Failover = std::function<QCoro::Task<>()>;

    ApiEndpointManager(Clock &clock, SecureStorage &storage, const NetworkConfigSource &config,
                       const UserAgentService &userAgent);
    ~ApiEndpointManager();
    ApiEndpointManager(const ApiEndpointManager &) = delete;
    ApiEndpointManager &operator=(const ApiEndpointManager &) = delete;

    // The selected URL, else the first configured one.
    QString currentApiBaseUrl() const;
    static QString firstConfiguredApiUrl(const ApiSettings &settings);

    const std::optional<QString> &selectedUrl() const { return m_selectedUrl; }
    // Takes a choice made elsewhere (the cached one at start-up).
    void selectUrl(std::optional<QString> url) { m_selectedUrl = std::move(url); }

    QCoro::Task<> selectBestEndpoint(QStringList urls, Failover failover = {});
    // Milliseconds of one HEAD request, or nothing on an error, a 5xx status or after 5 s.
    QCoro::Task<std::optional<qint64>> measureLatency(QString url);

    QCoro::Task<> saveSelectedApi(QString url);
    QCoro::Task<std::optional<QString>> loadCachedApi(QStringList urls);
    QCoro::Task<> clearCachedApi();

    // The next URL after `current`, or the selection unchanged during the
    // cool-down; nothing with fewer than two URLs.
    std::optional<QString> switchEndpoint(const QStringList &urls, const QString &current);
    std::optional<QString> switchToNextApiUrl();
    void resetBounces();
    int bounceCount() const { return m_bounceCount; }

private:
    Clock &m_clock;
    SecureStorage &m_storage;
    const NetworkConfigSource &m_config;
    const UserAgentService &m_userAgent;
    std::optional<QString> m_selectedUrl;
    std::optional<qint64> m_lastSwitchMs;
    int m_bounceCount = 0;
    std::optional<QString> m_lastSwitchedTo;
    Lifetime m_life;
};

}  // namespace tamsel
