/*
 * Turns a raw HTTP response into either accepted data or a failure with a text for the user and a
 * status code. parse first rules out a Cloudflare challenge, then tries JSON, and last words the
 * remaining non-JSON errors; parseActionResult is the shorter path for calls that need no data.
 * Both take their fallback texts from statusMessage, and a message the server sent in JSON is
 * preferred to those. No state is kept between calls: the page detectors judge a response by its
 * headers, status and body alone.
 */
#include "net/v2board/ApiResult.h"

#include "net/LogRedaction.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QRegularExpression>

namespace tamsel {

namespace {

QString cut(const QString &text)
{
    return text.size() > 200 ? text.left(200) + QStringLiteral("...") : text;
}

bool inSuccessRange(int status)
{
    return status >= 200 && status < 300;
}

QString withAction(const QString &text, const std::optional<QString> &action)
{
    return action && !action->isEmpty() ? *action + QStringLiteral("失败：") + text : text;
}

std::optional<QString> messageOf(const Json &value)
{
    if (const Json *m = member(value, "message"))
        return textForm(*m);
    return std::nullopt;
}

QString firstValidationError(const Json &value)
{
    // Looks only at the first field and its first entry:
    // {"errors":{"email":["taken"]},"message":"bad"} gives "taken", while an empty errors object,
    // or a first field that is not a filled array, gives "bad".
    const Json *errors = member(value, "errors");
    if (errors && errors->is_object() && !errors->empty()) {
        const Json &first = errors->begin().value();
        if (first.is_array() && !first.empty())
            return textForm(first.front());
    }
    return messageOf(value).value_or(QStringLiteral("验证失败"));
}

}  // namespace

bool ApiReply::isJson(const HttpResponse &response)
{
    return response.header(QStringLiteral("content-type"))
        .value_or(QString())
        .contains(QStringLiteral("application/json"));
}

Json ApiReply::decodeJson(const HttpResponse &response)
{
    try {
        return parseJson(response.text());
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[BaseApi] JSON decode error: ") + errorText(e));
        throw JsonError("Invalid JSON response");
    }
}

QString ApiReply::cloudflareMessage()
{
    return QStringLiteral("检测到 Cloudflare 防护（5秒盾），APP 无法通过此验证。请联系服务商在 Cloudflare 中关闭"
                          "\"Under Attack\"模式或将 API 域名加入白名单");
}

std::optional<ApiReply::Failure> ApiReply::parse(const HttpResponse &response, const Accept &accept,
                                                 const std::optional<QString> &action)
{
    const int status = response.statusCode;
    // Must come first: a challenge page with status 403 would otherwise go out as a plain HTTP
    // error under 403 instead of kCloudflareCode.
    if (isCloudflareChallenge(response)) {
        appLog(QStringLiteral("[BaseApi] Cloudflare Challenge detected in parseResponse (HTTP %1)").arg(status));
        return Failure{cloudflareMessage(), kCloudflareCode};
    }
    const bool json = isJson(response);
    if (json) {
        if (const auto value = tryParseJson(response.text().toStdString()))
            appLog(QStringLiteral("[BaseApi] Response Body: ") + redactForLog(*value));
        else
            appLog(QStringLiteral("[BaseApi] Response Body (invalid JSON): ") + cut(response.text()));
    } else if (status != 200) {
        appLog(QStringLiteral("[BaseApi] Non-JSON Error Response (%1): ").arg(status) + cut(response.text()));
    }

    // A 2xx reply is read as JSON even without a JSON content type; an error status is read only
    // when it claims to be JSON, to get at the server's message.
    if (inSuccessRange(status) || json) {
        try {
            const Json value = decodeJson(response);
            if (status == 200) {
                const Json *data = value.is_object() ? member(value, "data") : nullptr;
                // accept runs inside the try, so an exception it throws over unexpected fields
                // becomes the invalid-format failure. Without a data member it gets the whole
                // value.
                accept(data ? *data : value);
                return std::nullopt;
            }
            if (status == 401 || status == 403)
                return Failure{messageOf(value).value_or(QStringLiteral("登录已过期，请重新登录")), status};
            if (status == 422)
                return Failure{firstValidationError(value), status};
            return Failure{messageOf(value).value_or(statusMessage(status, action)), status};
        } catch (const std::exception &e) {
            appLog(QStringLiteral("[BaseApi] Parse response error: ") + errorText(e));
            // For an error status the status text says more than a complaint about the format,
            // which is kept for 2xx.
            if (!inSuccessRange(status))
                return Failure{statusMessage(status, action), status};
            return Failure{withAction(kInvalidFormat, action), status};
        }
    }

    const bool nginxBlocked = isNginxBlock(response);
    if (nginxBlocked)
        appLog(QStringLiteral("[BaseApi] HTTP %1 nginx block detected").arg(status));
    const QString text = statusMessage(status, action, nginxBlocked);
    appLog(QStringLiteral("[BaseApi] HTTP %1 (non-JSON response): ").arg(status) + text);
    // An nginx block goes out as 502, since 401 and 403 are the codes the JSON branch returns for
    // an expired sign-in; a caller can then tell the two apart.
    return Failure{text, nginxBlocked ? 502 : status};
}

ApiResult<bool> ApiReply::parseActionResult(const HttpResponse &response, const std::optional<QString> &action)
{
    const int status = response.statusCode;
    if (!inSuccessRange(status) && !isJson(response))
        return ApiResult<bool>::failure(statusMessage(status, action), status);
    try {
        // At status 200 the body has to parse, but its content is not looked at; at other statuses
        // it supplies the message.
        const Json value = decodeJson(response);
        if (status == 200)
            return ApiResult<bool>::ok(true);
        return ApiResult<bool>::failure(messageOf(value).value_or(statusMessage(status, action)), status);
    } catch (const std::exception &) {
        if (!inSuccessRange(status))
            return ApiResult<bool>::failure(statusMessage(status, action), status);
        return ApiResult<bool>::failure(withAction(kInvalidFormat, action), status);
    }
}

QString ApiReply::statusMessage(int status, const std::optional<QString> &action, bool nginxBlocked)
{
    // Comes before the switch because the blocked statuses, 401 and 403, would otherwise read as
    // an expired sign-in.
    if (nginxBlocked) {
        const QString text = QStringLiteral("服务器访问被拒绝，正在切换线路重试");
        return action ? *action + QStringLiteral("失败：") + text : text;
    }
    QString text;
    switch (status) {
    case 400:
        text = QStringLiteral("请求参数错误");
        break;
    case 401:
    case 403: {
        // These actions can be taken without a session, so a text about an expired sign-in would
        // mislead. The match is on the exact action text, so a reworded action falls back to that
        // text.
        static const QStringList own{QStringLiteral("注册"), QStringLiteral("登录"), QStringLiteral("发送验证码"),
                                     QStringLiteral("重置密码")};
        text = action && own.contains(*action) ? QStringLiteral("服务器拒绝了请求，请检查输入或稍后重试")
                                               : QStringLiteral("登录已过期，请重新登录");
        break;
    }
    case 404:
        text = QStringLiteral("接口不存在，请检查服务器配置");
        break;
    case 405:
        text = QStringLiteral("请求方式不被允许，请检查服务器配置");
        break;
    case 408:
        text = QStringLiteral("请求超时，请稍后再试");
        break;
    case 429:
        text = QStringLiteral("请求过于频繁，请稍后再试");
        break;
    case 500:
        text = QStringLiteral("服务器内部错误");
        break;
    case 502:
        text = QStringLiteral("服务器网关错误，请稍后再试");
        break;
    case 503:
        text = QStringLiteral("服务器维护中，请稍后再试");
        break;
    case 504:
        text = QStringLiteral("服务器响应超时，请稍后再试");
        break;
    default:
        text = status < 500 ? QStringLiteral("请求失败 (%1)").arg(status)
                            : QStringLiteral("服务器错误 (%1)，请稍后再试").arg(status);
    }
    return withAction(text, action);
}

bool ApiReply::isCloudflareChallenge(const HttpResponse &response)
{
    if (response.header(QStringLiteral("cf-mitigated")).value_or(QString()).contains(QStringLiteral("challenge")))
        return true;
    const bool behindCloudflare =
        response.header(QStringLiteral("server")).value_or(QString()).contains(QStringLiteral("cloudflare"))
        || response.header(QStringLiteral("cf-ray")).has_value();
    const QString body = response.text().toLower();
    const bool challengePage =
        body.contains(QStringLiteral("_cf_chl_opt")) || body.contains(QStringLiteral("cf-challenge"))
        || (body.contains(QStringLiteral("just a moment")) && body.contains(QStringLiteral("cloudflare")));
    const int status = response.statusCode;
    // With 403 or 503 the page markers are enough. A 200 must also carry a Cloudflare header,
    // since an ordinary page may happen to contain the same words.
    return ((status == 403 || status == 503) && challengePage) || (status == 200 && behindCloudflare && challengePage);
}

bool ApiReply::isCdnErrorPage(const HttpResponse &response)
{
    if (response.statusCode != 200 || isJson(response))
        return false;
    const QString body = response.text().toLower();
    if (body.size() > 2048 || !body.contains(QStringLiteral("<html")))
        return false;
    // The body is already in lower case. A title starting with "404 not found" matches, while
    // "4040 items" does not, as white space must follow the number.
    static const QRegularExpression title(QStringLiteral("<title>\\s*(403|404|405|502|503|504)\\s"));
    if (title.match(body).hasMatch())
        return true;
    const bool server = body.contains(QStringLiteral("nginx")) || body.contains(QStringLiteral("cloudflare"))
                        || body.contains(QStringLiteral("<center>"));
    const bool error = body.contains(QStringLiteral("forbidden")) || body.contains(QStringLiteral("not found"))
                       || body.contains(QStringLiteral("not allowed")) || body.contains(QStringLiteral("bad gateway"))
                       || body.contains(QStringLiteral("service unavailable"));
    // Without such a title, a sign of a server page and an error phrase are both needed, so a page
    // that merely mentions nginx does not count.
    return server && error;
}

// A JSON reply never counts, so a refusal worded by the panel itself keeps its own message and
// status.
bool ApiReply::isNginxBlock(const HttpResponse &response)
{
    return !isJson(response) && (response.statusCode == 401 || response.statusCode == 403)
           && response.text().toLower().contains(QStringLiteral("nginx"));
}

}  // namespace tamsel
