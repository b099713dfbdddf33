/*
 * Sends a request that has already failed again over other routes, one after another, until one
 * gives an answer. With a mandatory pre-proxy, execute first tries its other nodes and then the
 * other API addresses; after that, or at once without one, it goes direct and finally through the
 * user proxy if that is running. Each try runs inside tryRoute, which turns exceptions into a
 * RouteOutcome for the caller to judge. One Attempt in execute's frame is shared by reference with
 * the steps, and after a wait the Lifetime watch must be checked before a member is touched.
 */
#include "net/NetworkFallbackExecutor.h"

#include "net/ApiEndpointManager.h"
#include "net/LogRedaction.h"
#include "net/NetworkConfigSource.h"
#include "net/NetworkHealthManager.h"
#include "net/UserAgentService.h"
#include "util/Log.h"
#include "util/Text.h"

#include <algorithm>

namespace tamsel {

namespace {

// One route's try: its answer, or its failure and the failure's text.
struct RouteOutcome {
    std::optional<HttpResponse> answer;
    std::optional<TransportError> failure;
    QString failureText;
};

// co_await is not allowed inside a catch handler, so the exception becomes a value here and the
// caller can await the next route after judging it.
QCoro::Task<RouteOutcome> tryRoute(QCoro::Task<HttpResponse> send)
{
    RouteOutcome outcome;
    try {
        outcome.answer = co_await std::move(send);
    } catch (const TransportError &e) {
        outcome.failure = e;
        outcome.failureText = e.message();
    } catch (const std::exception &e) {
        // `failure` stays empty here; callers take a missing answer together with a missing
        // failure as an unexpected exception of which only the text is known.
        outcome.failureText = errorText(e);
    }
    co_return outcome;
}

const QString kTag = QStringLiteral("[NetworkFallbackExecutor] ");

void log(const QString &text)
{
    appLog(kTag + text);
}

}  // namespace

struct NetworkFallbackExecutor::Attempt {
    HeaderMap headers;
    QByteArray method;
    QUrl url;
    std::optional<QByteArray> body;
    bool resendable = true;

    // A request that changes something goes out once more only when the
    // failure proves the last copy never left; otherwise the ladder ends here.
    void stopIfMaybeDelivered(const TransportError &error) const
    {
        // A failure that carries a response passes, because callers treat it separately: the node
        // and address steps return it as the answer, and settle does so for requests that must not
        // be repeated.
        if (resendable || error.provenUnsent() || error.hasResponse())
            return;
        log(QStringLiteral("⛔ 请求可能已送达服务器，不再重发: ") + error.message());
        throw error;
    }
};

NetworkFallbackExecutor::NetworkFallbackExecutor(Clock &clock, NetworkPeers peers, ApiEndpointManager &endpoints,
                                                 NetworkHealthManager &health)
    : m_clock(clock), m_peers(peers), m_endpoints(endpoints), m_health(health)
{}

NetworkFallbackExecutor::~NetworkFallbackExecutor()
{
    // Ended before the clients are closed, so that a cancelled try which resumes finds its watch
    // dead and throws in ensureAlive instead of using the destroyed executor.
    m_life.end();
    for (const auto &weak : m_clients) {
        if (auto client = weak.lock())
            client->close();
    }
}

// Called outside tryRoute, so the cancellation ends execute itself and isn't taken for one more
// failed route.
void NetworkFallbackExecutor::ensureAlive(const Lifetime::Watch &alive)
{
    if (!alive.alive())
        throw TransportError(TransportErrorKind::cancelled, QStringLiteral("the network layer was shut down"));
}

std::shared_ptr<HttpClient> NetworkFallbackExecutor::makeClient(HttpRoute route, Millis timeout)
{
    HttpClientSettings settings;
    // totalTimeout stays zero: these two limits are per phase, so a long answer may finish as long
    // as it keeps making progress.
    settings.connectTimeout = timeout;
    settings.receiveTimeout = timeout;
    settings.acceptLocalCertificateErrors = !route.isDirect();
    settings.defaultHeaders.set(QStringLiteral("User-Agent"), m_peers.userAgent.userAgent());
    auto client = HttpClient::create(m_clock, route, std::move(settings), {});
    // Weak entries don't keep clients alive; clearing the expired ones here stops the list from
    // growing by one with each try.
    std::erase_if(m_clients, [](const std::weak_ptr<HttpClient> &weak) { return weak.expired(); });
    m_clients.push_back(client);
    return client;
}

// `attempt` is a reference used across a wait, so its owner must outlive this task, as execute
// does by keeping it in its own frame. `client` is taken by value and held until the send ends.
QCoro::Task<HttpResponse> NetworkFallbackExecutor::sendWith(std::shared_ptr<HttpClient> client, const Attempt &attempt,
                                                            QUrl url, bool logHeaders)
{
    HttpRequest request;
    request.url = url;
    request.headers = attempt.headers;
    if (attempt.method == "POST" || attempt.method == "PUT") {
        request.method = attempt.method;
        request.body = attempt.body.value_or(QByteArray());
    } else if (attempt.method == "DELETE") {
        request.method = attempt.method;
    }
    if (logHeaders) {
        HeaderMap shown = client->settings().defaultHeaders;
        shown.setAll(attempt.headers);
        log(QString::fromLatin1(attempt.method) + u' ' + redactUrl(url) + QStringLiteral(" Headers: ")
            + redactHeaders(shown, customHeaderNames(m_peers.config)));
    }
    co_return co_await client->send(std::move(request));
}

QCoro::Task<HttpResponse> NetworkFallbackExecutor::sendViaPreProxy(const Attempt &attempt)
{
    // The port is read anew for each try, so one that changed with a node switch is picked up.
    auto client = makeClient(HttpRoute::localProxy(m_peers.preProxyPort()), kRetryTimeout);
    co_return co_await sendWith(client, attempt, attempt.url, true);
}

QCoro::Task<HttpResponse> NetworkFallbackExecutor::sendDirect(const Attempt &attempt)
{
    log(QStringLiteral("🔗 降级直连（无代理）"));
    auto client = makeClient(HttpRoute::direct(), kDirectTimeout);
    co_return co_await sendWith(client, attempt, attempt.url, true);
}

QCoro::Task<HttpResponse> NetworkFallbackExecutor::sendViaUserProxy(const Attempt &attempt)
{
    log(QStringLiteral("🔄 通过用户代理重试..."));
    const int port = m_peers.mixedPort();
    auto client = makeClient(HttpRoute::localProxy(port), kDirectTimeout);
    log(QStringLiteral("🔗 用户代理: 127.0.0.1:%1").arg(port));
    co_return co_await sendWith(client, attempt, attempt.url, true);
}

// There are three endings: a response, even with a status that isn't accepted, is the answer; an
// empty result sends execute on to its next step; a thrown error ends the whole ladder.
QCoro::Task<std::optional<HttpResponse>> NetworkFallbackExecutor::tryOtherPreProxyNodes(const Attempt &attempt)
{
    const Lifetime::Watch alive = m_life.watch();
    for (int i = 1; i <= kMaxNodeSwitches; ++i) {
        log(QStringLiteral("🔀 切换前置代理节点 (#%1/%2)...").arg(i).arg(kMaxNodeSwitches));
        const bool switched = co_await m_peers.preProxy.switchNow();
        ensureAlive(alive);
        if (!switched) {
            log(QStringLiteral("❌ 所有前置代理节点不可达，准备降级"));
            co_return std::nullopt;
        }
        auto nodeTry = tryRoute(sendViaPreProxy(attempt));
        RouteOutcome outcome = co_await std::move(nodeTry);
        ensureAlive(alive);
        if (outcome.answer) {
            log(QStringLiteral("✅ 切换节点后请求成功 (attempt #%1)").arg(i));
            co_return std::move(outcome.answer);
        }
        if (!outcome.failure) {
            log(QStringLiteral("⚠️ 重试异常，继续切换: ") + outcome.failureText);
            continue;
        }
        const TransportError &failure = *outcome.failure;
        if (failure.hasResponse()) {
            log(QStringLiteral("⚠️ 新节点有响应但状态码非成功: %1")
                    .arg(failure.response()->statusCode));
            co_return failure.response();
        }
        if (!isConnectionFailure(failure.kind())) {
            log(QStringLiteral("⚠️ 非连接错误，停止切换: ") + enumText(failure.kind()));
            // This leaves execute too, so neither the other API addresses nor the direct route are
            // tried after it.
            throw failure;
        }
        attempt.stopIfMaybeDelivered(failure);
        log(QStringLiteral("⚠️ 新节点也失败 (") + enumText(failure.kind()) + QStringLiteral(")，继续切换"));
    }
    log(QStringLiteral("❌ 达到最大切换次数 (%1)，停止").arg(kMaxNodeSwitches));
    co_return std::nullopt;
}

QCoro::Task<std::optional<HttpResponse>> NetworkFallbackExecutor::tryOtherApiUrls(const Attempt &attempt)
{
    const QStringList urls = m_peers.config.apiUrls();
    if (urls.size() <= 1) {
        log(QStringLiteral("ℹ️ 无备用 API 地址，跳过切换"));
        co_return std::nullopt;
    }
    const Lifetime::Watch alive = m_life.watch();
    const QString startBase = m_endpoints.currentApiBaseUrl();
    // The current address has failed already, so two addresses give 1 try and six give 3.
    const int tries = std::clamp(int(urls.size()) - 1, 0, 3);
    const HttpRoute route =
        m_peers.preProxy.isRunning() ? HttpRoute::localProxy(m_peers.preProxyPort()) : HttpRoute::direct();
    auto client = makeClient(route, kRetryTimeout);
    const QString requestUrl = QString::fromUtf8(attempt.url.toEncoded());

    for (int n = 1; n <= tries; ++n) {
        const std::optional<QString> next = m_endpoints.switchEndpoint(urls, m_endpoints.currentApiBaseUrl());
        if (!next)
            break;
        // Starts from the original text each time, since startBase is looked for in it: with start
        // A and a failed try at B, "A/user" becomes "C/user" next.
        QString retryText = requestUrl;
        if (const qsizetype at = retryText.indexOf(startBase); at >= 0)
            retryText.replace(at, startBase.size(), *next);
        const QUrl retryUrl = urlFromText(retryText);
        log(QStringLiteral("🔄 切换API重试 (#%1): ").arg(n) + redactUrl(retryUrl));
        auto urlTry = tryRoute(sendWith(client, attempt, retryUrl, false));
        RouteOutcome outcome = co_await std::move(urlTry);
        ensureAlive(alive);
        if (outcome.answer) {
            log(QStringLiteral("✅ 切换API成功: ") + *next);
            // The endpoint manager stays on the address that answered; the start address is
            // restored only when the tries run out.
            co_return std::move(outcome.answer);
        }
        if (!outcome.failure) {
            log(QStringLiteral("⚠️ 切换API异常 (") + *next + QStringLiteral("): ") + outcome.failureText);
            continue;
        }
        const TransportError &failure = *outcome.failure;
        if (failure.hasResponse()) {
            log(QStringLiteral("⚠️ 切换API有响应但非成功 (") + *next
                + QStringLiteral("): %1").arg(failure.response()->statusCode));
            co_return failure.response();
        }
        attempt.stopIfMaybeDelivered(failure);
        log(QStringLiteral("⚠️ 切换API也失败 (") + *next + QStringLiteral("): ") + failure.message());
    }

    log(QStringLiteral("❌ 所有备用 API 均不可达，恢复原始地址: ") + startBase);
    // The manager is stepped from address to address until it is back at the start. The limit of
    // ten steps ends the loop even if the start address is not in the list.
    for (int i = 0; i < 10 && m_endpoints.currentApiBaseUrl() != startBase; ++i) {
        if (!m_endpoints.switchEndpoint(urls, m_endpoints.currentApiBaseUrl()))
            break;
    }
    co_return std::nullopt;
}

QCoro::Task<HttpResponse> NetworkFallbackExecutor::execute(HeaderMap headers, QByteArray method, TransportError error,
                                                           QUrl url, std::optional<QByteArray> body)
{
    const Lifetime::Watch alive = m_life.watch();
    Attempt attempt{std::move(headers), std::move(method), std::move(url), std::move(body), true};
    // Read from `attempt`, because the `method` parameter was moved from on the line above.
    attempt.resendable = mayResend(attempt.method);
    attempt.stopIfMaybeDelivered(error);

    // On the direct route, a 500 for a request that must not be repeated becomes the answer, while
    // for a resendable one it counts as a failure and the user proxy is next.
    const auto settle = [&attempt](RouteOutcome &outcome) {
        // Any status means the request arrived: one that changes something is not sent again.
        if (outcome.failure && outcome.failure->hasResponse() && !attempt.resendable)
            outcome.answer = outcome.failure->response();
        else if (outcome.failure)
            attempt.stopIfMaybeDelivered(*outcome.failure);
    };

    const bool mandatory = isPreProxyMandatory(m_peers.config.preProxy());
    if (mandatory) {
        log(QStringLiteral("⚠️ 前置代理请求失败: ") + error.message());
        if (auto response = co_await tryOtherPreProxyNodes(attempt)) {
            log(QStringLiteral("✅ 切换前置代理节点后请求成功"));
            co_return std::move(*response);
        }
        ensureAlive(alive);
        log(QStringLiteral("🔄 尝试切换其他可用 API..."));
        if (auto response = co_await tryOtherApiUrls(attempt)) {
            log(QStringLiteral("✅ 切换API后代理请求成功"));
            co_return std::move(*response);
        }
        ensureAlive(alive);
        log(QStringLiteral("🔄 降级: 所有API均不可达，尝试直连..."));
    } else {
        log(QStringLiteral("⚠️ 代理请求失败: ") + error.message());
        log(QStringLiteral("🔄 回退直连..."));
    }

    auto directTry = tryRoute(sendDirect(attempt));
    RouteOutcome direct = co_await std::move(directTry);
    ensureAlive(alive);
    if (direct.answer) {
        log(QStringLiteral("✅ 直连成功"));
        // A mandatory pre-proxy has just been bypassed. m_health is started only for an accepted
        // answer, not for one that settle fills in below.
        if (mandatory)
            m_health.start();
        co_return std::move(*direct.answer);
    }
    settle(direct);
    // settle may have filled in the answer; if it neither did that nor threw, the ladder goes on.
    if (direct.answer)
        co_return std::move(*direct.answer);
    log(QStringLiteral("⚠️ 直连也失败: ") + direct.failureText);

    if (m_peers.connection.isRunning()) {
        log(QStringLiteral("🔄 尝试用户代理..."));
        auto userTry = tryRoute(sendViaUserProxy(attempt));
        RouteOutcome viaUser = co_await std::move(userTry);
        ensureAlive(alive);
        if (viaUser.answer) {
            log(QStringLiteral("✅ 用户代理成功"));
            co_return std::move(*viaUser.answer);
        }
        settle(viaUser);
        if (viaUser.answer)
            co_return std::move(*viaUser.answer);
        log(QStringLiteral("❌ 用户代理也失败: ") + viaUser.failureText);
    } else {
        log(QStringLiteral("⚠️ 用户代理未运行，跳过"));
    }

    log(QStringLiteral("❌ 所有网络方式都失败"));
    // The caller gets one fixed message; what went wrong on each route is told only in the log.
    throw NetworkFailure(kFailureMessage);
}

}  // namespace tamsel
