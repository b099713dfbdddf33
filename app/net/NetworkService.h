#pragma once

#include "net/HeaderMap.h"
#include "net/HttpClient.h"
#include "net/HttpResponse.h"
#include "net/NetworkFallbackExecutor.h"
#include "net/NetworkHealthManager.h"
#include "net/NetworkPeers.h"
#include "net/TransportError.h"
#include "util/Async.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tamsel {

class ApiEndpointManager;

// The one HTTP client of all panel traffic. It chooses the route (direct, the
// pre-proxy or the user's connection), returns 4xx and 5xx answers as
// responses, signs the user out once on 401 and hands failures without an
// answer to the fall-back ladder.
class NetworkService {
public:
    static constexpr Millis kTimeout{60'000};
    // Replaces every route by "/login"; false when there is no navigator state.
    using ShowLogin = std::function<bool()>;

    NetworkService(Clock &clock, NetworkPeers peers, ApiEndpointManager &endpoints, SignOutService &signOut,
                   ShowLogin showLogin, QUrl probeUrl = NetworkHealthManager::defaultProbeUrl());
    ~NetworkService();
    NetworkService(const NetworkService &) = delete;
    NetworkService &operator=(const NetworkService &) = delete;

    // New clients, then the route choice again.
    void init();
    // Starts a new route choice without waiting for it.
    void applyProxyConfig();
    void updateProxyConfig();
    // Through the pre-proxy port (mixed port + 1), now.
    void forceEnableProxy();
    // Through 127.0.0.1:port when useProxy and a port are given, else direct.
    void setProxy(bool useProxy, std::optional<int> port);

    // originalPath: the panel path before it was encrypted, for the sign-in
    // exemption of the 401 handling. Data: a text goes as it is, anything else as JSON.
    QCoro::Task<HttpResponse> get(QUrl url, HeaderMap headers = {}, std::optional<QString> originalPath = {});
    QCoro::Task<HttpResponse> post(QUrl url, std::optional<Json> data = {}, HeaderMap headers = {},
                                   std::optional<QString> originalPath = {});
    QCoro::Task<HttpResponse> put(QUrl url, std::optional<Json> data = {}, HeaderMap headers = {},
                                  std::optional<QString> originalPath = {});
    // A form post: every status up to 599 is an answer, redirects are not
    // followed, and a transport error is rethrown as it is.
    QCoro::Task<HttpResponse> postFormData(QUrl url, std::optional<Json> data, HeaderMap headers = {},
                                           std::optional<QString> originalPath = {});

    QCoro::Task<> awaitPreProxyCheck();
    // Waits for the route choice started last, if it still runs.
    QCoro::Task<> waitForProxySetup();

    static HttpException errorText(const TransportError &error);
    bool shouldFallback(bool enabled, const TransportError &error) const;

    bool fallbackEnabled() const { return m_fallbackEnabled; }
    const HttpRoute &route() const { return m_route; }
    bool isHandlingUnauthorized() const { return m_handlingUnauthorized; }
    NetworkHealthManager &healthManager() { return m_health; }
    NetworkFallbackExecutor &fallbackExecutor() { return m_fallback; }

    // key=value pairs joined by "&", each side percent-encoded as a URI component.
    static QByteArray encodeFormBody(const std::optional<Json> &data);
    // Every character but letters, digits and - _ . ! ~ * ' ( ) as escapes of its UTF-8 bytes.
    static QString encodeUriComponent(const QString &text);
    // The sign-in and registration paths, where a 401 signs nobody out.
    static bool isAuthPath(const QString &path);

private:
    struct Outcome;

    QCoro::Task<> configureProxy(quint64 decision);
    QCoro::Task<> startPreProxyInBackground(quint64 decision);
    void applyRoute(bool useProxy, std::optional<int> port);
    std::shared_ptr<HttpClient> clientFor(const HttpRoute &route);
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, std::optional<QByteArray> body, HeaderMap headers,
                                   std::optional<QString> originalPath, bool waitForSetup);
    QCoro::Task<Outcome> exchange(HttpRequest request, std::optional<QString> originalPath);
    bool mayFallBack(const QByteArray &method, const TransportError &error) const;
    void onError(const TransportError &error, const QUrl &url, const std::optional<QString> &originalPath,
                 quint64 epoch);
    QCoro::Task<> handleUnauthorized(quint64 epoch);
    QString logHeaders(const HeaderMap &headers) const;
    static void ensureAlive(const Lifetime::Watch &alive);

    Clock &m_clock;
    NetworkPeers m_peers;
    SignOutService &m_signOut;
    ShowLogin m_showLogin;
    NetworkHealthManager m_health;
    NetworkFallbackExecutor m_fallback;

    HttpRoute m_route;
    QHash<int, std::shared_ptr<HttpClient>> m_clients;  // by proxy port, -1 direct
    bool m_fallbackEnabled = false;
    std::shared_ptr<SingleFlight<void>> m_pendingSetup;
    quint64 m_decision = 0;  // the latest route decision; older runs give way
    bool m_handlingUnauthorized = false;
    quint64 m_signOutEpoch = 0;  // counts sign-outs; answers to requests sent before one are stale
    Lifetime m_life;
};

}  // namespace tamsel
