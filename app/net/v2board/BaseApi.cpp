/*
 * Carries a panel request from path to reply. The get, post and postForm methods transform the
 * path, build headers with the iv that came with it, and hand both to sendWithEndpointRetry, which
 * sends to the currently selected base URL. A connection error or a broken-endpoint reply can move
 * that selection on and cause another send, within a limited number of tries. The selection
 * belongs to the shared endpoint manager, so a switch made here also applies to later requests.
 * Exceptions that end the loop reach the caller, and callWith turns them into failure results.
 */
#include "net/v2board/BaseApi.h"

#include "net/ApiEndpointManager.h"
#include "net/LogRedaction.h"
#include "net/Middleware.h"
#include "net/NetworkConfigSource.h"
#include "net/NetworkService.h"
#include "net/TransportError.h"
#include "net/UserAgentService.h"
#include "net/v2board/ApiResult.h"
#include "net/v2board/AppEventBus.h"
#include "storage/TokenService.h"
#include "util/Log.h"
#include "util/Text.h"

#include <algorithm>
#include <exception>

namespace tamsel {

namespace {

const QString kContentType = QStringLiteral("Content-Type");

// Initializer lists inside coroutines trip the compiler: built out here.
HeaderMap jsonHeaders()
{
    return HeaderMap{{kContentType, QStringLiteral("application/json")},
                     {QStringLiteral("Accept"), QStringLiteral("application/json")}};
}

// Whether a failed send may go to the next URL: a GET always, anything else
// only when the request provably never left this machine.
bool mayResend(bool idempotent, std::exception_ptr error)
{
    if (idempotent)
        return true;
    // An exception_ptr can be examined only by rethrowing it. Any type other than these two says
    // nothing about delivery, so it counts as possibly delivered.
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        return e.provenUnsent();
    } catch (const HttpException &e) {
        return e.provenUnsent();
    } catch (...) {
        return false;
    }
}

}  // namespace

BaseApi::BaseApi(PanelServices services) : m_services(services) {}

QCoro::Task<QString> BaseApi::userAgent()
{
    co_return co_await m_services.userAgent.buildUserAgent();
}

void BaseApi::addCustomHeaders(HeaderMap &headers) const
{
    const auto custom = m_services.config.customHeadersForScope(CustomHeaderScope::all, false);
    QStringList names;
    for (const auto &[name, value] : custom) {
        // An entry lacking a name or a value is skipped, not sent as an empty header.
        if (name.isEmpty() || value.isEmpty())
            continue;
        headers.set(name, value);
        names.append(name);
    }
    // Names only: the values are often tokens.
    if (!names.isEmpty())
        appLog(QStringLiteral("[BaseApi] 📋 注入自定义请求头(scope=all): ") + names.join(QStringLiteral(", ")));
}

QCoro::Task<HeaderMap> BaseApi::buildHeaders(std::optional<QString> iv)
{
    HeaderMap headers = jsonHeaders();
    headers.set(QStringLiteral("User-Agent"), co_await userAgent());
    // The iv has to be the one transformPath returned for the path being sent; get and post pass
    // the two on together.
    headers.setAll(Middleware::ivHeaders(m_services.config.apiSettings(), iv));
    addCustomHeaders(headers);
    co_return headers;
}

QCoro::Task<HeaderMap> BaseApi::buildAuthHeaders(std::optional<HeaderMap> extra, std::optional<QString> iv)
{
    HeaderMap headers = jsonHeaders();
    headers.set(QStringLiteral("User-Agent"), co_await userAgent());
    headers.setAll(Middleware::ivHeaders(m_services.config.apiSettings(), iv));
    // With no stored token the request still goes out, just without an Authorization header.
    const std::optional<QString> auth = co_await m_services.tokens.getAuthData();
    if (auth && !auth->isEmpty())
        headers.set(QStringLiteral("Authorization"), *auth);
    addCustomHeaders(headers);
    // Applied last, so that the caller's own headers, such as the checkout's "Referer", come after
    // the configured ones.
    if (extra)
        headers.setAll(*extra);
    co_return headers;
}

QCoro::Task<HttpResponse> BaseApi::get(QString path, bool withAuth)
{
    // Transformed once, before the retry loop: a resend to another base URL reuses the same path
    // and iv headers. The untransformed path travels alongside for NetworkService.
    const PathTransform sent = Middleware::transformPath(m_services.config.apiSettings(), path);
    // Two co_awaits in one conditional expression are miscompiled by g++ 12.
    HeaderMap headers;
    if (withAuth)
        headers = co_await buildAuthHeaders(std::nullopt, sent.iv);
    else
        headers = co_await buildHeaders(sent.iv);
    co_return co_await sendWithEndpointRetry(Send::get, std::move(headers), QStringLiteral("GET"), sent.path, path,
                                             std::nullopt);
}

QCoro::Task<HttpResponse> BaseApi::post(QString path, Json data, bool withAuth)
{
    const PathTransform sent = Middleware::transformPath(m_services.config.apiSettings(), path);
    // Two co_awaits in one conditional expression are miscompiled by g++ 12.
    HeaderMap headers;
    if (withAuth)
        headers = co_await buildAuthHeaders(std::nullopt, sent.iv);
    else
        headers = co_await buildHeaders(sent.iv);
    co_return co_await sendWithEndpointRetry(Send::post, std::move(headers), QStringLiteral("POST"), sent.path, path,
                                             std::move(data));
}

QCoro::Task<HttpResponse> BaseApi::postForm(Json data, HeaderMap extra)
{
    const PathTransform sent = Middleware::transformPath(m_services.config.apiSettings(), kCheckoutPath);
    HeaderMap headers = co_await buildAuthHeaders(std::move(extra), sent.iv);
    // Has to follow buildAuthHeaders, which starts from the JSON content type.
    headers.set(kContentType, QStringLiteral("application/x-www-form-urlencoded"));
    co_return co_await sendWithEndpointRetry(Send::postForm, std::move(headers), QStringLiteral("postForm"), sent.path,
                                             kCheckoutPath, std::move(data));
}

QCoro::Task<ApiResult<bool>> BaseApi::callAction(Send kind, QString path, Json body, bool withAuth, CallText text)
{
    // Copied first because text is moved away in the call below, and the order in which arguments
    // are evaluated is not fixed.
    std::optional<QString> action = text.action;
    return callWith<bool>(
        kind, std::move(path), std::move(body), withAuth,
        [action](const HttpResponse &r) { return ApiReply::parseActionResult(r, action); }, std::move(text));
}

QString BaseApi::joinUrl(const QString &path) const
{
    // Read at each call, so a switch of endpoint shows in the next URL. Exactly one slash joins
    // the parts: "host/" with "api/v1" and "host" with "/api/v1" both give "host/api/v1".
    QString base = m_services.endpoints.currentApiBaseUrl();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return path.startsWith(QLatin1Char('/')) ? base + path : base + QLatin1Char('/') + path;
}

// True means the selection has already moved to another URL and the caller should send again;
// false means the reply is to be used as it is.
bool BaseApi::checkEndpointFailure(const HttpResponse &response)
{
    const int status = response.statusCode;
    const bool statusFailure = status == 404 || status == 405 || status == 502 || status == 503 || status == 504;
    const bool cdnPage = ApiReply::isCdnErrorPage(response);
    const bool nginxBlock = ApiReply::isNginxBlock(response);
    if (!statusFailure && !cdnPage && !nginxBlock) {
        // A reply showing none of these signs counts as a working endpoint, even with a status
        // such as 400 or 500.
        m_services.endpoints.resetBounces();
        return false;
    }
    if (m_services.config.apiUrls().size() <= 1)
        return false;
    // A JSON body suggests that the panel itself answered. With two URLs, a 404 carrying JSON is
    // returned to the caller, while a 502 with an HTML page goes on to the switch.
    if (statusFailure && !cdnPage && !nginxBlock && ApiReply::isJson(response))
        return false;
    const std::optional<QString> next = m_services.endpoints.switchToNextApiUrl();
    if (!next)
        return false;
    const QString reason = cdnPage      ? QStringLiteral("CDN 错误页面 (HTTP 200 但返回 HTML 错误)")
                           : nginxBlock ? QStringLiteral("nginx 拦截 (HTTP %1 HTML)").arg(status)
                                        : QStringLiteral("HTTP %1").arg(status);
    appLog(QStringLiteral("[BaseApi] ⚠️ 端点故障 (") + reason + QStringLiteral(")，已切换到: ") + *next);
    return true;
}

QCoro::Task<HttpResponse> BaseApi::sendWithEndpointRetry(Send kind, HeaderMap headers, QString label, QString path,
                                                         QString originalPath, std::optional<Json> data)
{
    const qsizetype urlCount = m_services.config.apiUrls().size();
    // Counts the resends after the first send: 1 URL gives 0, 3 give 2 and 10 give 3, so there are
    // at most four sends. An empty list gives -1, which is clamped to 0.
    const int tries = int(std::clamp<qsizetype>(urlCount - 1, 0, 3));
    const QString tag = QStringLiteral("[BaseApi.") + label + QStringLiteral("] ");
    for (int attempt = 0;; ++attempt) {
        // Built inside the loop because a switch changes the base URL between attempts.
        const QString url = joinUrl(path);
        appLog(tag + QStringLiteral("URL: ") + url
               + (attempt > 0 ? QStringLiteral(" (重试 #%1)").arg(attempt) : QString()));
        appLog(tag + QStringLiteral("Headers: ") + redactHeaders(headers, customHeaderNames(m_services.config)));
        if (data)
            appLog(tag + QStringLiteral("Data: ") + redactForLog(data));

        // After the try block exactly one of these two is set; the dereferences further down rely
        // on it.
        std::optional<HttpResponse> response;
        std::exception_ptr failure;
        try {
            const QUrl target(url);
            switch (kind) {
            case Send::get:
                response = co_await m_services.network.get(target, headers, originalPath);
                break;
            case Send::post:
                // The body and headers are passed without a move, since another attempt may need
                // them again.
                response = co_await m_services.network.post(target, data, headers, originalPath);
                break;
            case Send::postForm:
                response = co_await m_services.network.postFormData(target, data, headers, originalPath);
                break;
            }
        } catch (...) {
            failure = std::current_exception();
        }

        if (failure) {
            const QString text = errorText(failure);
            // On the last attempt, or with a single URL, the original exception goes to the caller
            // with its type intact.
            if (attempt < tries && urlCount > 1) {
                if (!mayResend(kind == Send::get, failure)) {
                    // It may have reached the panel: an order must never go twice.
                    appLog(QStringLiteral("[BaseApi] ⛔ 请求可能已送达服务器，不再重发: ") + text);
                    std::rethrow_exception(failure);
                }
                if (const std::optional<QString> next = m_services.endpoints.switchToNextApiUrl()) {
                    appLog(QStringLiteral("[BaseApi] ⚠️ 连接失败 (") + text + QStringLiteral(")，自动切换到: ")
                           + *next);
                    continue;
                }
            }
            std::rethrow_exception(failure);
        }

        if (response->statusCode == 401) {
            appLog(QStringLiteral("[BaseApi] ⚠️ 收到 401 未授权，通知登录过期"));
            // Listeners run inside this call, before the caller sees the reply.
            m_services.events.send(AppEvent{SubscriptionEventType::tokenExpired});
        }
        // The attempt count is tested first: once the tries are used up, the check does not run,
        // so it neither switches the endpoint nor resets the bounces.
        if (attempt < tries && checkEndpointFailure(*response))
            continue;
        // Only logged here; the reply is returned like any other, for the caller to interpret.
        if (ApiReply::isCloudflareChallenge(*response))
            appLog(QStringLiteral("[BaseApi] ⚠️ 检测到 Cloudflare 5秒盾"));
        co_return std::move(*response);
    }
}

}  // namespace tamsel
