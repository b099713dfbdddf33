#pragma once

#include "net/HttpClient.h"
#include "net/NetworkPeers.h"
#include "net/TransportError.h"
#include "util/Lifetime.h"

#include <QByteArray>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace tamsel {

class ApiEndpointManager;
class NetworkHealthManager;

// Retries a panel request that failed without an answer along a fixed ladder:
// other pre-proxy nodes, other API URLs, direct, then the user's connection.
// A request that changes something (anything but GET and HEAD) is sent again
// only while every failure so far proves it never left.
class NetworkFallbackExecutor {
public:
    static constexpr int kMaxNodeSwitches = 5;
    static constexpr Millis kRetryTimeout{10'000};
    static constexpr Millis kDirectTimeout{60'000};
    static inline const QString kFailureMessage = QStringLiteral("无法连接到服务器。请检查网络设置，或尝试更新应用。");

    NetworkFallbackExecutor(Clock &clock, NetworkPeers peers, ApiEndpointManager &endpoints,
                            NetworkHealthManager &health);
    ~NetworkFallbackExecutor();
    NetworkFallbackExecutor(const NetworkFallbackExecutor &) = delete;
    NetworkFallbackExecutor &operator=(const NetworkFallbackExecutor &) = delete;

    // Throws NetworkFailure when every route failed, or rethrows a transport
    // error that ends the ladder.
    QCoro::Task<HttpResponse> execute(HeaderMap headers, QByteArray method, TransportError error, QUrl url,
                                      std::optional<QByteArray> body);

    // Methods whose repetition changes nothing.
    static bool mayResend(const QByteArray &method) { return method == "GET" || method == "HEAD"; }

private:
    struct Attempt;

    QCoro::Task<std::optional<HttpResponse>> tryOtherPreProxyNodes(const Attempt &attempt);
    QCoro::Task<std::optional<HttpResponse>> tryOtherApiUrls(const Attempt &attempt);
    QCoro::Task<HttpResponse> sendDirect(const Attempt &attempt);
    QCoro::Task<HttpResponse> sendViaUserProxy(const Attempt &attempt);
    QCoro::Task<HttpResponse> sendViaPreProxy(const Attempt &attempt);
    QCoro::Task<HttpResponse> sendWith(std::shared_ptr<HttpClient> client, const Attempt &attempt, QUrl url,
                                       bool logHeaders);
    std::shared_ptr<HttpClient> makeClient(HttpRoute route, Millis timeout);
    static void ensureAlive(const Lifetime::Watch &alive);

    Clock &m_clock;
    NetworkPeers m_peers;
    ApiEndpointManager &m_endpoints;
    NetworkHealthManager &m_health;
    std::vector<std::weak_ptr<HttpClient>> m_clients;
    Lifetime m_life;
};

}  // namespace tamsel
