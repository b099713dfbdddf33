#pragma once

#include "net/HttpClient.h"
#include "net/HttpResponse.h"
#include "net/NetworkPeers.h"
#include "util/Clock.h"
#include "util/Lifetime.h"

#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamsel {

// A small GET client for downloads that are not panel calls. Each attempt
// opens a fresh connection; the route follows the live state of the
// pre-proxy and of the user's connection. Any status is an answer.
class AppHttpClient {
public:
    static constexpr Millis kReadyPoll{500};
    static constexpr int kReadyPolls = 10;

    AppHttpClient(Clock &clock, NetworkPeers peers);
    ~AppHttpClient();
    AppHttpClient(const AppHttpClient &) = delete;
    AppHttpClient &operator=(const AppHttpClient &) = delete;

    // Throws NetworkFailure when every route it tries fails. With a limit, each
    // route's attempt fails once its whole answer takes longer.
    QCoro::Task<HttpResponse> get(QUrl url, std::optional<Millis> limit = std::nullopt);
    // Starts the pre-proxy when needed and waits up to 5 s for it; never fails for a slow start.
    QCoro::Task<> ensurePreProxyReady();
    // The mixed port when the user's core is ready, else the pre-proxy's port.
    int proxyPort() const;

private:
    using Attempt = std::function<QCoro::Task<HttpResponse>()>;

    QCoro::Task<HttpResponse> sendVia(HttpRoute route, QUrl url, QString answerLog, std::optional<Millis> limit);
    QCoro::Task<HttpResponse> send(Attempt viaPreProxy, Attempt viaUserProxy, Attempt direct);
    // The attempt's response, or none with the failure's text.
    static QCoro::Task<std::optional<HttpResponse>> tryAttempt(Attempt attempt, QString *failure);

    Clock &m_clock;
    NetworkPeers m_peers;
    std::vector<std::weak_ptr<HttpClient>> m_clients;
    Lifetime m_life;
};

}  // namespace tamsel
