/*
 * Sends panel requests over a route that can change at run time. get, post and put go through
 * send(), form posts through postFormData(); both hand the request to exchange(), which picks the
 * client for the current m_route and returns a response or a failure. A failure without an answer
 * may go on to m_fallback, and a 401 failure may start a sign-out. Route choices run beside the
 * requests: m_decision numbers them so that a late one gives way, and m_signOutEpoch does the same
 * for sign-outs.
 */
#include "net/NetworkService.h"

#include "net/ApiEndpointManager.h"
#include "net/LogRedaction.h"
#include "net/NetworkConfigSource.h"
#include "net/UserAgentService.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[NetworkService] ");
const QString kContentType = QStringLiteral("Content-Type");

void log(const QString &text)
{
    appLog(kTag + text);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// No data gives no body at all, not an empty one. A JSON string is sent as its bare text, so "abc"
// goes out as abc without quotes; other values are serialised compactly.
std::optional<QByteArray> bodyOf(const std::optional<Json> &data)
{
    if (!data)
        return std::nullopt;
    if (data->is_string())
        return QByteArray::fromStdString(data->get<std::string>());
    return QByteArray::fromStdString(dumpCompact(*data));
}

}  // namespace

// The result of one exchange: exactly one of the two is set, so a caller that finds no response
// may read failure without a check.
struct NetworkService::Outcome {
    std::optional<HttpResponse> response;
    std::optional<TransportError> failure;
};

NetworkService::NetworkService(Clock &clock, NetworkPeers peers, ApiEndpointManager &endpoints, SignOutService &signOut,
                               ShowLogin showLogin, QUrl probeUrl)
    : m_clock(clock), m_peers(peers), m_signOut(signOut), m_showLogin(std::move(showLogin)),
      m_health(clock, peers, {}, std::move(probeUrl)), m_fallback(clock, peers, endpoints, m_health)
{
    // Set only now because setProxy() writes m_route and m_decision, which are declared after
    // m_health and do not exist while it is built.
    m_health.setSwitchCallback([this](bool useProxy, std::optional<int> port) { setProxy(useProxy, port); });
}

NetworkService::~NetworkService()
{
    // Requests still in flight end as cancelled and find this object gone.
    m_life.end();
    m_health.stop();
    for (const auto &client : std::as_const(m_clients))
        client->close();
}

void NetworkService::ensureAlive(const Lifetime::Watch &alive)
{
    if (!alive.alive())
        throw TransportError(TransportErrorKind::cancelled, QStringLiteral("the network layer was shut down"));
}

void NetworkService::init()
{
    m_health.stop();
    // Requests in flight keep their client until they end.
    m_clients.clear();
    applyProxyConfig();
}

void NetworkService::applyProxyConfig()
{
    // The higher number makes older route choices give way when they resume. A new flight replaces
    // the old one, so requests that start now wait for this choice and not for one already
    // overtaken.
    const quint64 decision = ++m_decision;
    auto flight = std::make_shared<SingleFlight<void>>();
    m_pendingSetup = flight;
    // Not awaited here: get and post wait for it.
    (void)flight->run([this, decision] { return configureProxy(decision); });
}

void NetworkService::updateProxyConfig()
{
    log(QStringLiteral("🔄 更新代理配置..."));
    m_health.stop();
    applyProxyConfig();
}

void NetworkService::forceEnableProxy()
{
    const int port = m_peers.preProxyPort();
    log(QStringLiteral("🔒 强制启用代理: 127.0.0.1:%1").arg(port));
    m_health.stop();
    setProxy(true, port);
    log(QStringLiteral("✅ 代理已强制启用"));
}

// Example: a configureProxy() run with decision 3 waits for the pre-proxy; this call makes
// m_decision 4, and the run drops its result when it resumes. The health manager's switches arrive
// here too.
void NetworkService::setProxy(bool useProxy, std::optional<int> port)
{
    // A choice made from outside wins over a route choice still waiting.
    ++m_decision;
    applyRoute(useProxy, port);
}

// Leaves m_decision alone, so a choice in progress can call it and still count as current. A
// missing port means direct even when useProxy is true.
void NetworkService::applyRoute(bool useProxy, std::optional<int> port)
{
    if (useProxy && port) {
        m_route = HttpRoute::localProxy(*port);
        log(QStringLiteral("🔗 使用代理: 127.0.0.1:%1").arg(*port));
    } else {
        m_route = HttpRoute::direct();
        log(QStringLiteral("🔗 直连模式（无代理）"));
    }
}

// Clients are kept per proxy port and reused, with -1 for direct, which no port can equal. After a
// switch from 7890 to direct and back, the first client serves again unless init() emptied the
// table.
std::shared_ptr<HttpClient> NetworkService::clientFor(const HttpRoute &route)
{
    const int key = route.proxyPort.value_or(-1);
    auto it = m_clients.find(key);
    if (it != m_clients.end())
        return *it;
    HttpClientSettings settings;
    settings.connectTimeout = kTimeout;
    settings.receiveTimeout = kTimeout;
    settings.acceptLocalCertificateErrors = !route.isDirect();
    const UserAgentService &userAgent = m_peers.userAgent;
    auto client =
        HttpClient::create(m_clock, route, std::move(settings), [&userAgent] { return userAgent.userAgent(); });
    m_clients.insert(key, client);
    return client;
}

// Chooses the route from the configuration. Without an active pre-proxy it is direct; otherwise a
// ready core wins with the mixed port. Failing that, forced mode waits for the pre-proxy to start,
// while the other mode uses it if it runs, or goes direct and starts it in the background. Each
// branch that sets the route also sets m_fallbackEnabled, so the two stay in step.
QCoro::Task<> NetworkService::configureProxy(quint64 decision)
{
    const Lifetime::Watch alive = m_life.watch();
    // Needed after a wait, when a newer choice may have been made or the object destroyed. The
    // lifetime is tested first because m_decision is itself a member.
    const auto current = [this, &alive, decision] { return alive.alive() && decision == m_decision; };
    try {
        if (!m_peers.config.isInitialized()) {
            log(QStringLiteral("⏳ 配置尚未加载"));
            m_fallbackEnabled = false;
            applyRoute(false, std::nullopt);
            co_return;
        }
        const PreProxyConfig preProxy = m_peers.config.preProxy();
        const bool active = isPreProxyActive(preProxy);
        log(QStringLiteral("🔍 配置代理:"));
        log(QStringLiteral("  - 前置代理启用: ") + boolText(active));
        log(QStringLiteral("  - 强制模式: ") + boolText(preProxy.forced));
        if (!active) {
            log(QStringLiteral("📡 前置代理未启用，使用直连"));
            m_fallbackEnabled = false;
            applyRoute(false, std::nullopt);
            co_return;
        }
        if (preProxy.forced) {
            log(QStringLiteral("🔒 强制模式，启动前置代理..."));
            if (m_peers.connection.isCoreReady()) {
                log(QStringLiteral("✅ 主核心已就绪，使用主核心端口处理 App 请求"));
                m_fallbackEnabled = false;
                applyRoute(true, m_peers.mixedPort());
                co_return;
            }
            const bool started = co_await m_peers.preProxy.ensureStarted();
            if (!current())
                co_return;
            if (started) {
                log(QStringLiteral("✅ 前置代理已启动，使用代理"));
                m_fallbackEnabled = false;
                log(QStringLiteral("📡 仅前置代理运行，使用端口: %1").arg(m_peers.preProxyPort()));
                applyRoute(true, m_peers.preProxyPort());
            } else {
                log(QStringLiteral("❌ 前置代理启动失败，强制模式下无法继续"));
                log(QStringLiteral("⚠️ 降级为直连模式"));
                m_fallbackEnabled = true;
                m_health.stop();
                applyRoute(false, std::nullopt);
            }
            co_return;
        }
        log(QStringLiteral("📡 非强制模式：启动前置代理，优先走代理"));
        if (m_peers.connection.isCoreReady()) {
            log(QStringLiteral("✅ 主核心已就绪，使用主核心端口处理 App 请求"));
            m_fallbackEnabled = true;
            applyRoute(true, m_peers.mixedPort());
        } else if (m_peers.preProxy.isRunning()) {
            log(QStringLiteral("✅ 前置代理已在运行，使用代理"));
            m_fallbackEnabled = true;
            applyRoute(true, m_peers.preProxyPort());
        } else {
            log(QStringLiteral("📡 先用直连，后台启动前置代理..."));
            m_fallbackEnabled = true;
            // Direct is set first and the start is detached, so this choice finishes without
            // waiting for the pre-proxy, and neither do get and post.
            applyRoute(false, std::nullopt);
            runDetached(startPreProxyInBackground(decision), kTag + QStringLiteral("⚠️ 配置代理失败: "));
        }
    } catch (const std::exception &e) {
        // An overtaken run must stay silent here: resetting the route would undo the newer choice.
        if (current()) {
            log(QStringLiteral("⚠️ 配置代理失败: ") + tamsel::errorText(e));
            m_fallbackEnabled = false;
            applyRoute(false, std::nullopt);
        }
    }
}

// Upgrades a direct route once the pre-proxy runs, if decision is still the latest. Either result
// clears m_fallbackEnabled, so from then on only a mandatory pre-proxy opens the ladder.
QCoro::Task<> NetworkService::startPreProxyInBackground(quint64 decision)
{
    const Lifetime::Watch alive = m_life.watch();
    const bool started = co_await m_peers.preProxy.ensureStarted();
    if (!alive.alive() || decision != m_decision)
        co_return;
    if (started) {
        log(QStringLiteral("✅ 前置代理已启动，切换到代理模式"));
        m_fallbackEnabled = false;
        applyRoute(true, m_peers.preProxyPort());
    } else {
        log(QStringLiteral("⚠️ 前置代理启动失败，保持直连"));
        m_fallbackEnabled = false;
    }
}

QCoro::Task<> NetworkService::waitForProxySetup()
{
    // The local copy keeps the flight alive if a newer choice replaces m_pendingSetup during the
    // wait. Only a running flight is joined, so the empty function handed to run() merely fills
    // the parameter.
    const std::shared_ptr<SingleFlight<void>> flight = m_pendingSetup;
    if (flight && flight->isRunning())
        co_await flight->run({});
}

QCoro::Task<> NetworkService::awaitPreProxyCheck()
{
    // Only evaluated; the request never waits for the pre-proxy here.
    (void)isPreProxyMandatory(m_peers.config.preProxy());
    co_return;
}

// The three timeouts share one text, and provenUnsent() travels along so the caller can tell
// whether a repeat could duplicate the request. A badResponse without a response shows status 0.
HttpException NetworkService::errorText(const TransportError &error)
{
    const bool unsent = error.provenUnsent();
    switch (error.kind()) {
    case TransportErrorKind::connectTimeout:
    case TransportErrorKind::sendTimeout:
    case TransportErrorKind::receiveTimeout:
        return HttpException(QStringLiteral("请求超时"), unsent);
    case TransportErrorKind::badCertificate:
        return HttpException(QStringLiteral("未知错误"), unsent);
    case TransportErrorKind::badResponse:
        return HttpException(QStringLiteral("服务器错误: %1").arg(error.response() ? error.response()->statusCode : 0),
                             unsent);
    case TransportErrorKind::cancelled:
        return HttpException(QStringLiteral("请求被取消"), unsent);
    case TransportErrorKind::connectionError:
        return HttpException(QStringLiteral("未知错误"), unsent);
    case TransportErrorKind::otherError:
        return HttpException(QStringLiteral("网络错误"), unsent);
    }
    return HttpException(QStringLiteral("网络错误"), unsent);
}

// Needs a connection failure, then either the enabled flag or a mandatory pre-proxy with no health
// check under way. While probing runs, traffic is already direct, so the mandatory rule alone no
// longer opens the ladder.
bool NetworkService::shouldFallback(bool enabled, const TransportError &error) const
{
    if (!isConnectionFailure(error.kind()))
        return false;
    return enabled || (isPreProxyMandatory(m_peers.config.preProxy()) && !m_health.isChecking());
}

// Adds the repeat rule to shouldFallback(): a failed GET passes, while a POST passes only with
// proof that it never left.
bool NetworkService::mayFallBack(const QByteArray &method, const TransportError &error) const
{
    if (!shouldFallback(m_fallbackEnabled, error))
        return false;
    if (NetworkFallbackExecutor::mayResend(method) || error.provenUnsent())
        return true;
    // It may have reached the panel: sending it again could place an order twice.
    log(QStringLiteral("⛔ 请求可能已送达服务器，不再重发: ") + error.message());
    return false;
}

bool NetworkService::isAuthPath(const QString &path)
{
    const QString lower = path.toLower();
    return lower.contains(QStringLiteral("passport/auth")) || lower.contains(QStringLiteral("/auth/login"))
           || lower.contains(QStringLiteral("/auth/register"));
}

QString NetworkService::logHeaders(const HeaderMap &headers) const
{
    return redactHeaders(headers, customHeaderNames(m_peers.config));
}

QCoro::Task<NetworkService::Outcome> NetworkService::exchange(HttpRequest request, std::optional<QString> originalPath)
{
    const Lifetime::Watch alive = m_life.watch();
    const QString shownUrl = redactUrl(request.url);
    appLog(QStringLiteral("REQUEST[") + QString::fromLatin1(request.method) + QStringLiteral("] => PATH: ") + shownUrl);
    appLog(QStringLiteral("REQUEST HEADERS: ") + logHeaders(request.headers));

    // Epoch, URL and client are fixed before the wait: the request is moved into send(), and the
    // route or epoch may change before the answer arrives. A 401 must be judged by the epoch at
    // sending time.
    const quint64 epoch = m_signOutEpoch;
    const QUrl url = request.url;
    const std::shared_ptr<HttpClient> client = clientFor(m_route);
    Outcome outcome;
    try {
        outcome.response = co_await client->send(std::move(request));
    } catch (const TransportError &e) {
        outcome.failure = e;
    }
    ensureAlive(alive);
    if (outcome.response)
        appLog(QStringLiteral("RESPONSE[%1] => PATH: ").arg(outcome.response->statusCode) + shownUrl);
    else
        onError(*outcome.failure, url, originalPath, epoch);
    co_return outcome;
}

// Runs only for failures: a status the request accepts, as in a form post up to 599, arrives as a
// response and does not come here. The sign-out is detached, so the caller gets its 401 answer
// without waiting for it.
void NetworkService::onError(const TransportError &error, const QUrl &url, const std::optional<QString> &originalPath,
                             quint64 epoch)
{
    const std::optional<HttpResponse> &response = error.response();
    appLog(QStringLiteral("ERROR[") + (response ? QString::number(response->statusCode) : QStringLiteral("null"))
           + QStringLiteral("] => PATH: ") + redactUrl(url));
    if (!response)
        return;
    log(QStringLiteral("Error Response Body: ") + response->text());
    if (response->statusCode != 401)
        return;
    // The path as the client built it: an encrypted one says nothing.
    const QString path = originalPath.value_or(QString::fromUtf8(url.toEncoded()));
    if (isAuthPath(path)) {
        log(QStringLiteral("401 on auth path, skipping logout"));
        return;
    }
    log(QStringLiteral("401 Unauthorized - 正在退出登录..."));
    runDetached(handleUnauthorized(epoch), kTag + QStringLiteral("处理 401 错误时发生异常: "));
}

QCoro::Task<> NetworkService::handleUnauthorized(quint64 epoch)
{
    // One sign-out for every 401 of the requests sent before it began.
    if (m_handlingUnauthorized || epoch != m_signOutEpoch)
        co_return;
    m_handlingUnauthorized = true;
    // Raised before the wait to merge repeats. Two requests sent at epoch 0 both get 401: the
    // first raises it to 1, the second still carries 0 and is ignored. A request sent at epoch 1
    // while logout() runs is held off by the flag instead.
    ++m_signOutEpoch;
    const Lifetime::Watch alive = m_life.watch();
    QString failure;
    try {
        co_await m_signOut.logout();
    } catch (const std::exception &e) {
        failure = tamsel::errorText(e);
    }
    if (!alive.alive())
        co_return;
    if (failure.isEmpty()) {
        log(QStringLiteral("已退出登录"));
        try {
            if (m_showLogin && m_showLogin())
                log(QStringLiteral("已跳转到登录页面"));
        } catch (const std::exception &e) {
            failure = tamsel::errorText(e);
        }
    }
    if (!failure.isEmpty())
        log(QStringLiteral("处理 401 错误时发生异常: ") + failure);
    // Reached after a failed sign-out as well, so a later 401 can try again.
    m_handlingUnauthorized = false;
}

// Common path of get, post and put. A failure that carries a response, such as a 404, is returned
// as a normal answer; one without goes to the ladder or is thrown as HttpException.
QCoro::Task<HttpResponse> NetworkService::send(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                               HeaderMap headers, std::optional<QString> originalPath,
                                               bool waitForSetup)
{
    const Lifetime::Watch alive = m_life.watch();
    if (waitForSetup) {
        co_await waitForProxySetup();
        ensureAlive(alive);
    }
    co_await awaitPreProxyCheck();
    ensureAlive(alive);

    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = std::move(headers);
    request.body = body;
    // JSON unless the caller said otherwise; a retry carries the same headers.
    if (!request.headers.contains(kContentType))
        request.headers.set(kContentType, QStringLiteral("application/json"));
    // Copied after the default content type is set and before the request is moved away, so the
    // ladder gets exactly these headers.
    const HeaderMap sentHeaders = request.headers;

    Outcome outcome = co_await exchange(std::move(request), originalPath);
    ensureAlive(alive);
    if (outcome.response)
        co_return std::move(*outcome.response);
    const TransportError &failure = *outcome.failure;
    if (failure.hasResponse())
        co_return *failure.response();
    if (mayFallBack(method, failure))
        co_return co_await m_fallback.execute(sentHeaders, method, failure, url, body);
    throw errorText(failure);
}

QCoro::Task<HttpResponse> NetworkService::get(QUrl url, HeaderMap headers, std::optional<QString> originalPath)
{
    return send("GET", std::move(url), std::nullopt, std::move(headers), std::move(originalPath), true);
}

QCoro::Task<HttpResponse> NetworkService::post(QUrl url, std::optional<Json> data, HeaderMap headers,
                                               std::optional<QString> originalPath)
{
    return send("POST", std::move(url), bodyOf(data), std::move(headers), std::move(originalPath), true);
}

QCoro::Task<HttpResponse> NetworkService::put(QUrl url, std::optional<Json> data, HeaderMap headers,
                                              std::optional<QString> originalPath)
{
    return send("PUT", std::move(url), bodyOf(data), std::move(headers), std::move(originalPath), false);
}

// Uses the route in force without waiting for a pending choice. A failure of the exchange or of
// the ladder is saved, logged and rethrown with its type unchanged, where send() would convert its
// own to HttpException.
QCoro::Task<HttpResponse> NetworkService::postFormData(QUrl url, std::optional<Json> data, HeaderMap headers,
                                                       std::optional<QString> originalPath)
{
    const Lifetime::Watch alive = m_life.watch();
    co_await awaitPreProxyCheck();
    ensureAlive(alive);
    appLog(QStringLiteral("[postFormData] ===== REQUEST START ====="));
    appLog(QStringLiteral("[postFormData] URL: ") + redactUrl(url));
    appLog(QStringLiteral("[postFormData] Data: ") + redactFormData(data));

    HeaderMap sent{{kContentType, QStringLiteral("application/x-www-form-urlencoded")},
                   {QStringLiteral("Accept"), QStringLiteral("application/json")}};
    sent.setAll(headers);
    const QByteArray body = encodeFormBody(data);

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = sent;
    request.body = body;
    request.maxAcceptedStatus = 599;
    request.followRedirects = false;

    std::optional<HttpResponse> response;
    QString failureText;
    std::exception_ptr failure;
    try {
        Outcome outcome = co_await exchange(std::move(request), originalPath);
        ensureAlive(alive);
        if (outcome.response)
            response = std::move(outcome.response);
        else if (mayFallBack("POST", *outcome.failure))
            response = co_await m_fallback.execute(sent, "POST", *outcome.failure, url, body);
        else
            throw *outcome.failure;
    } catch (const std::exception &e) {
        failureText = tamsel::errorText(e);
        failure = std::current_exception();
    }
    if (failure) {
        if (alive.alive()) {
            appLog(QStringLiteral("[postFormData] ===== REQUEST FAILED ====="));
            appLog(QStringLiteral("[postFormData] Error: ") + failureText);
        }
        std::rethrow_exception(failure);
    }
    appLog(QStringLiteral("[postFormData] ===== RESPONSE ====="));
    appLog(QStringLiteral("[postFormData] Status: %1").arg(response->statusCode));
    co_return std::move(*response);
}

QString NetworkService::encodeUriComponent(const QString &text)
{
    // Qt already leaves letters, digits and - . _ ~ alone; the second argument adds ! * ' ( ). A
    // space becomes %20 and not +, so "a b&c" gives "a%20b%26c".
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

// Missing, non-object or empty data gives an empty body. Both sides are escaped before joining, so
// a "&" or "=" inside one cannot split a pair, and the ASCII result makes toLatin1() lossless.
QByteArray NetworkService::encodeFormBody(const std::optional<Json> &data)
{
    if (!data || !data->is_object() || data->empty())
        return {};
    QStringList pairs;
    for (const auto &[key, value] : data->items())
        pairs.append(encodeUriComponent(fromStd(key)) + u'=' + encodeUriComponent(textForm(value)));
    return pairs.join(u'&').toLatin1();
}

}  // namespace tamsel
