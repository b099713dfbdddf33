#pragma once

#include "net/HeaderMap.h"
#include "net/HttpResponse.h"
#include "util/Clock.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace tamsel {

// Where a client's connections go: straight to the host, or through a local
// HTTP proxy on 127.0.0.1.
struct HttpRoute {
    std::optional<int> proxyPort;

    static HttpRoute direct() { return {}; }
    static HttpRoute localProxy(int port) { return {port}; }
    bool isDirect() const { return !proxyPort.has_value(); }
    // "direct" or "127.0.0.1:<port>"
    QString text() const;
    bool operator==(const HttpRoute &other) const = default;
};

struct HttpClientSettings {
    // Until the request is on its way (connection, proxy and TLS set-up); zero: no limit.
    Millis connectTimeout{0};
    // From then on, the longest wait without progress; zero: no limit.
    Millis receiveTimeout{0};
    // The whole exchange; zero: no limit.
    Millis totalTimeout{0};
    // A higher status fails as badResponse, carrying the response.
    int maxAcceptedStatus = 299;
    bool followRedirects = true;
    // Certificate errors are accepted for the targets 127.0.0.1 and localhost only.
    bool acceptLocalCertificateErrors = false;
    // Laid under every request's own headers.
    HeaderMap defaultHeaders;
    // Joins the values of a repeated Set-Cookie header.
    QString headerValueSeparator = QStringLiteral(", ");
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HeaderMap headers;
    std::optional<QByteArray> body;
    // Per-request overrides of the client's settings.
    std::optional<int> maxAcceptedStatus;
    std::optional<bool> followRedirects;
    // The whole exchange, in place of the client's totalTimeout (zero: no limit).
    std::optional<Millis> totalTimeout;
    // Told the bytes of the answer's body so far and its size (-1 when unknown) as they arrive.
    std::function<void(qint64 received, qint64 total)> downloadProgress;
};

// A URL taken as written: percent-escapes, "+", "=", "/" and brackets go out unchanged.
QUrl urlFromText(const QString &text);

// One platform HTTP client with one route. Exchanges keep the client alive
// until they end; close() cancels them.
class HttpClient : public std::enable_shared_from_this<HttpClient> {
public:
    using UserAgentProvider = std::function<QString()>;

    static std::shared_ptr<HttpClient> create(Clock &clock, HttpRoute route, HttpClientSettings settings,
                                              UserAgentProvider userAgent);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Throws TransportError. The User-Agent is always set: the request's own,
    // else a default header, else the provider's.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Cancels every exchange in flight and drops the connections.
    void close();
    // On the way out: cancels every client's exchanges, and every later request
    // fails at once, so no task is left waiting on the network when the loop is gone.
    static void closeAllForExit();
    // How many clients exist in the process.
    static qsizetype liveCount();
    // The exchanges in flight over every client of the process: a driver from
    // outside waits for none before it reads the screen.
    static qsizetype inFlightTotal();

    const HttpRoute &route() const { return m_route; }
    const HttpClientSettings &settings() const { return m_settings; }
    qsizetype inFlight() const { return m_inFlight.size(); }

private:
    HttpClient(Clock &clock, HttpRoute route, HttpClientSettings settings, UserAgentProvider userAgent);
    QNetworkAccessManager &manager();
    QNetworkReply *issue(const QNetworkRequest &request, const QByteArray &method,
                         const std::optional<QByteArray> &body);

    Clock &m_clock;
    HttpRoute m_route;
    HttpClientSettings m_settings;
    UserAgentProvider m_userAgent;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QSet<QNetworkReply *> m_inFlight;
};

}  // namespace tamsel
