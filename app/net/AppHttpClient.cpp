/*
 * Fetches a URL with GET over one of three routes: through the pre-proxy, through the user's own
 * connection, or directly. get() wraps each route as a deferred attempt, send() picks and orders
 * them by the live proxy state, and sendVia() carries one attempt out with a client made just for
 * it. Failed attempts become text for the log, and the caller sees a NetworkFailure once no route
 * is left. The object may be destroyed while a coroutine waits, so a lifetime watch is checked
 * before members are used again.
 */
#include "net/AppHttpClient.h"

#include "net/LogRedaction.h"
#include "net/NetworkConfigSource.h"
#include "net/TransportError.h"
#include "net/UserAgentService.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[AppHttpClient] ");

void log(const QString &text)
{
    appLog(kTag + text);
}

QString runningText(bool running)
{
    return running ? QStringLiteral("运行中") : QStringLiteral("未运行");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

AppHttpClient::AppHttpClient(Clock &clock, NetworkPeers peers) : m_clock(clock), m_peers(peers) {}

// The lifetime ends before the clients close: close() aborts requests that are still waiting, and
// their coroutines must find the watch dead when they resume, or they would go on to read members
// that are gone.
AppHttpClient::~AppHttpClient()
{
    m_life.end();
    for (const auto &weak : m_clients) {
        if (auto client = weak.lock())
            client->close();
    }
}

int AppHttpClient::proxyPort() const
{
    return m_peers.connection.isCoreReady() ? m_peers.mixedPort() : m_peers.preProxyPort();
}

// Returns without waiting when the core is ready or the pre-proxy already runs. A timeout is only
// logged, so callers must check isRunning() themselves afterwards.
QCoro::Task<> AppHttpClient::ensurePreProxyReady()
{
    if (m_peers.connection.isCoreReady() || m_peers.preProxy.isRunning())
        co_return;
    const Lifetime::Watch alive = m_life.watch();
    log(QStringLiteral("⏳ 桌面平台：启动前置代理..."));
    co_await m_peers.preProxy.ensureStarted();
    // Each round sleeps before it looks, so even a pre-proxy that starts at once costs 500 ms; ten
    // rounds make the 5 s limit.
    for (int i = 0; i < kReadyPolls; ++i) {
        if (!alive.alive())
            co_return;
        co_await m_clock.sleep(kReadyPoll);
        if (!alive.alive())
            co_return;
        if (m_peers.preProxy.isRunning()) {
            log(QStringLiteral("✅ 桌面前置代理已就绪"));
            co_return;
        }
    }
    log(QStringLiteral("⚠️ 桌面前置代理启动超时"));
}

// The arguments are taken by value because they must live in the coroutine's frame through the
// wait, after the lambda that passed them has returned.
QCoro::Task<HttpResponse> AppHttpClient::sendVia(HttpRoute route, QUrl url, QString answerLog,
                                                 std::optional<Millis> limit)
{
    HttpClientSettings settings;
    // With 599 as the highest accepted status, a 404 or 503 comes back as a response instead of an
    // exception, so it does not set off a fallback to another route.
    settings.maxAcceptedStatus = 599;
    settings.headerValueSeparator = QStringLiteral(",");
    const QString userAgent = m_peers.userAgent.userAgent();
    settings.defaultHeaders.set(QStringLiteral("User-Agent"), userAgent);
    // A client of its own: its connection closes with it after this one answer.
    auto client = HttpClient::create(m_clock, route, std::move(settings), {});
    // The list holds weak pointers, so it does not keep a finished client alive; it exists for the
    // destructor to close those still busy. Expired entries are dropped here, or the list would
    // grow with each request.
    std::erase_if(m_clients, [](const std::weak_ptr<HttpClient> &weak) { return weak.expired(); });
    m_clients.push_back(client);

    log(QStringLiteral("GET ") + redactUrl(url) + QStringLiteral(" Headers: User-Agent=") + userAgent);
    HttpRequest request;
    request.url = url;
    request.totalTimeout = limit;
    HttpResponse response = co_await client->send(std::move(request));
    // From here on no member is used, since the object may have been destroyed during the wait.
    appLog(kTag + answerLog + QString::number(response.statusCode));
    // Decoded as UTF-8 unless the server named another charset.
    const auto type = response.headers.find(QStringLiteral("content-type"));
    // "application/json" becomes "application/json; charset=utf-8", while "text/html; Charset=gbk"
    // stays as it is. The lookup relies on HttpClient storing header names in lower case.
    if (type == response.headers.end())
        response.headers.insert(QStringLiteral("content-type"), QStringLiteral("text/plain; charset=utf-8"));
    else if (!type->contains(QStringLiteral("charset"), Qt::CaseInsensitive))
        *type += QStringLiteral("; charset=utf-8");
    co_return response;
}

QCoro::Task<HttpResponse> AppHttpClient::get(QUrl url, std::optional<Millis> limit)
{
    appLog(QString(54, QChar(0x2550)));
    log(QStringLiteral("📤 GET 请求: ") + redactUrl(url));
    const PreProxyConfig preProxy = m_peers.config.preProxy();
    log(QStringLiteral("前置代理配置:"));
    log(QStringLiteral("  - enabled: ") + boolText(preProxy.enabled));
    log(QStringLiteral("  - forced: ") + boolText(preProxy.forced));
    log(QStringLiteral("用户代理: ") + runningText(m_peers.connection.isRunning()));
    log(QStringLiteral("前置代理: ") + runningText(m_peers.preProxy.isRunning()));

    // The port is read when the attempt runs, not here, because send() may first start the
    // pre-proxy. These lambdas are not coroutines themselves: they hand copies to sendVia(), so
    // its task does not depend on their captures.
    const auto viaPreProxy = [this, url, limit]() -> QCoro::Task<HttpResponse> {
        const int port = proxyPort();
        log(QStringLiteral("🔗 桌面平台使用代理端口: %1").arg(port));
        return sendVia(HttpRoute::localProxy(port), url, QStringLiteral("前置代理响应: "), limit);
    };
    const auto viaUserProxy = [this, url, limit]() -> QCoro::Task<HttpResponse> {
        const int port = m_peers.mixedPort();
        log(QStringLiteral("🔗 使用代理: 127.0.0.1:%1").arg(port));
        return sendVia(HttpRoute::localProxy(port), url, QStringLiteral("代理响应: "), limit);
    };
    const auto direct = [this, url, limit]() -> QCoro::Task<HttpResponse> {
        return sendVia(HttpRoute::direct(), url, QStringLiteral("直连响应: "), limit);
    };
    co_return co_await send(viaPreProxy, viaUserProxy, direct);
}

// Turns an exception into an empty result so that send() can go on to the next route. `failure`
// must outlive the wait; it is written only when the attempt throws.
QCoro::Task<std::optional<HttpResponse>> AppHttpClient::tryAttempt(Attempt attempt, QString *failure)
{
    try {
        co_return co_await attempt();
    } catch (const std::exception &e) {
        *failure = errorText(e);
    }
    co_return std::nullopt;
}

QCoro::Task<HttpResponse> AppHttpClient::send(Attempt viaPreProxy, Attempt viaUserProxy, Attempt direct)
{
    const Lifetime::Watch alive = m_life.watch();
    // Called after each wait and before m_peers is read again. It discards even a successful
    // response when the object is gone.
    const auto ensureAlive = [&alive] {
        if (!alive.alive())
            throw NetworkFailure(QStringLiteral("无法连接到服务器，请检查网络设置。"));
    };
    std::optional<HttpResponse> response;
    QString failure;

    // In mandatory mode a running pre-proxy gets the sole attempt, and its failure is final. The
    // direct route is used only if the pre-proxy is still not running after the wait.
    if (isPreProxyMandatory(m_peers.config.preProxy())) {
        log(QStringLiteral("🔒 强制模式：所有请求必须走前置代理"));
        co_await ensurePreProxyReady();
        ensureAlive();
        if (m_peers.preProxy.isRunning()) {
            log(QStringLiteral("✅ 桌面前置代理已就绪，通过代理端口发送"));
            response = co_await tryAttempt(viaPreProxy, &failure);
            ensureAlive();
            if (response)
                co_return std::move(*response);
            log(QStringLiteral("❌ 前置代理请求失败: ") + failure);
            throw NetworkFailure(QStringLiteral("前置代理连接失败，请稍后重试。"));
        }
        log(QStringLiteral("⚠️ 强制模式但前置代理未就绪，尝试直连..."));
        response = co_await tryAttempt(direct, &failure);
        ensureAlive();
        if (response)
            co_return std::move(*response);
        log(QStringLiteral("❌ 直连失败: ") + failure);
        throw NetworkFailure(QStringLiteral("前置代理未就绪，直连也失败。"));
    }

    // The user's connection comes first here, with one direct attempt after it, so a call with a
    // limit can take up to twice that limit.
    if (m_peers.connection.isRunning()) {
        log(QStringLiteral("✅ 用户代理运行中，通过代理发送"));
        response = co_await tryAttempt(viaUserProxy, &failure);
        ensureAlive();
        if (response)
            co_return std::move(*response);
        log(QStringLiteral("⚠️ 代理请求失败: ") + failure + QStringLiteral("，尝试直连..."));
        response = co_await tryAttempt(direct, &failure);
        ensureAlive();
        if (response)
            co_return std::move(*response);
        log(QStringLiteral("❌ 直连也失败: ") + failure);
        throw NetworkFailure(QStringLiteral("无法连接到服务器，请检查网络设置。"));
    }

    log(QStringLiteral("📡 尝试直连..."));
    response = co_await tryAttempt(direct, &failure);
    ensureAlive();
    if (response) {
        log(QStringLiteral("✅ 直连成功"));
        co_return std::move(*response);
    }
    log(QStringLiteral("❌ 直连失败: ") + failure);
    throw NetworkFailure(QStringLiteral("无法连接到服务器，请检查网络设置。"));
}

}  // namespace tamsel
