#pragma once

#include "config/ApiSettings.h"
#include "connection/ClashConfigMode.h"
#include "connection/Subscription.h"
#include "connection/SubscriptionPeers.h"
#include "net/HeaderMap.h"
#include "util/Clock.h"
#include "util/Json.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <utility>

namespace tamsel {

class ClashConfigService;
class HttpClient;
class ProxyServiceState;
class SecureStorage;
struct ConnectionFlags;

// Where a fetched body came from.
enum class SubscriptionTransport { direct, preProxy, userProxy };

// "direct", "pre-proxy", "user-proxy"
QString transportName(SubscriptionTransport transport);

// Obtains the user's subscription from the panel's hosts, directly, through the
// pre-proxy or through the user's own proxy, and keeps the last good one in the
// secure store for when the panel or the network fails.
class SubscriptionService {
public:
    static inline const QString kCachedConfigKey = QStringLiteral("subscription_cached_config");
    static inline const QString kCachedFetchUrlKey = QStringLiteral("subscription_cached_fetch_url");
    static inline const QString kCachedHeadersKey = QStringLiteral("subscription_cached_headers");

    static constexpr Millis kDirectTimeout{60000};
    static constexpr Millis kPreProxyOpenTimeout{10000};
    static constexpr Millis kPreProxyHeadTimeout{30000};
    static constexpr Millis kUserProxyOpenTimeout{5000};
    static constexpr Millis kUserProxyHeadTimeout{10000};
    // Shorter HTML answers are checked for a CDN error page.
    static constexpr qsizetype kCdnPageLimit = 1024;

    SubscriptionService(Clock &clock, const SubscriptionContext &context, SecureStorage &storage,
                        SubscriptionUrlSource &urlSource, const ProxyServiceState &state, const ConnectionFlags &flags,
                        SubscriptionPreProxy &preProxy, SubscriptionCoreStarter &coreStarter, RandomSource &random);
    ~SubscriptionService();
    SubscriptionService(const SubscriptionService &) = delete;
    SubscriptionService &operator=(const SubscriptionService &) = delete;

    // "sub_real", "sub_cached" or "sub_empty"; never throws.
    QCoro::Task<Subscription> fetchSubscription();
    // From the panel's URL on (params, hosts, transports, cache).
    QCoro::Task<Subscription> fetchSubscriptionFrom(std::optional<QString> url, bool customSourceMode);
    // Memory at once; the stored keys are deleted by the returned task, which
    // callers may leave running.
    QCoro::Task<> clearCache();
    // The in-memory half of clearCache: the stored copy stays for a fetch that fails.
    void clearMemory();
    QCoro::Task<std::optional<Subscription>> loadCachedSubscription();
    QCoro::Task<> cacheSubscription(QString text, QString url, QMap<QString, QString> headers);

    // Throws what the last transport call throws.
    QCoro::Task<QString> selectHostAndFetch(QString url, QMap<QString, QString> headers, bool customSourceMode,
                                            bool viaUserProxy);
    QCoro::Task<QString> fetchWithTransport(QString url, HeaderMap headers, bool viaUserProxy);
    QCoro::Task<QString> fetchDirect(QString url, HeaderMap headers);
    QCoro::Task<QString> fetchViaPreProxy(QString url, HeaderMap headers);
    QCoro::Task<QString> fetchViaUserProxy(QString url, HeaderMap headers);

    // (IV, URL to request); the URL unchanged without IV when the path is not encrypted.
    std::pair<std::optional<QString>, QString> applyMiddleware(const QString &url) const;
    HeaderMap middlewareHeaders(const std::optional<QString> &iv) const;

    static QStringList subscriptionHosts(const ApiSettings &settings);
    static bool hasSubscriptionHosts(const ApiSettings &settings) { return !subscriptionHosts(settings).isEmpty(); }
    // url with the scheme, host and port of base; unchanged when either does not parse.
    static QString replaceHost(const QString &url, const QString &base);
    // Hides token values, user-info and every path segment after the first, in
    // URLs and paths anywhere in the text.
    static QString maskSubscriptionUrl(const QString &text);

    // --- Core configuration ---

    // Present, non-empty, and holding "proxies:" or "mixed-port:" anywhere.
    static bool isClashYaml(const std::optional<QString> &text);
    // The proxy maps of a Clash YAML text; an empty list on any failure.
    static Json extractRawProxies(const QString &text);
    // The core configuration of the subscription in the mode its text and the
    // configuration call for; errors of the template-based modes propagate.
    static QCoro::Task<GeneratedClashConfig> generateClashConfigFrom(ClashConfigService &generator,
                                                                     Subscription subscription,
                                                                     std::optional<QString> cachedConfig,
                                                                     QString userAgent);
    // From the subscription text of the last fetch.
    QCoro::Task<QString> generateClashConfig(ClashConfigService &generator, Subscription subscription);

    const std::optional<QString> &cachedConfig() const { return m_cachedConfig; }
    const std::optional<QString> &lastSuccessfulHost() const { return m_lastSuccessfulHost; }
    // The transport that delivered the last non-empty body.
    std::optional<SubscriptionTransport> lastTransport() const { return m_lastTransport; }

private:
    QStringList orderedHosts(const QStringList &hosts);
    HeaderMap requestHeaders(const HeaderMap &middleware, const QMap<QString, QString> &custom) const;
    QCoro::Task<QString> fetchThroughProxy(QString url, HeaderMap headers, int port, Millis openTimeout,
                                           Millis headTimeout, QString headerLog);

    Clock &m_clock;
    const SubscriptionContext &m_context;
    SecureStorage &m_storage;
    SubscriptionUrlSource &m_urlSource;
    const ProxyServiceState &m_state;
    const ConnectionFlags &m_flags;
    SubscriptionPreProxy &m_preProxy;
    SubscriptionCoreStarter &m_coreStarter;
    RandomSource &m_random;
    std::shared_ptr<HttpClient> m_directClient;
    std::optional<QString> m_cachedConfig;
    std::optional<QString> m_lastSuccessfulHost;
    std::optional<SubscriptionTransport> m_lastTransport;
};

}  // namespace tamsel
