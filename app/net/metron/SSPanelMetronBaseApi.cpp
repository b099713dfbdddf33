/*
 * Shared ground for the SSPanel-Metron calls: it builds URLs and headers, sends requests with the
 * session cookie, and reads the answers. get, post and put join the path to the current base URL,
 * await buildHeaders, log a redacted form and pass the request to the network service. precheck
 * and tablePrecheck turn an unusable answer into a message and return nothing when decoding may
 * follow. The JSON readers come in two sorts: the strict ones throw PanelFormatError on a wrong
 * type, the loose ones fall back to zero.
 */
#include "net/metron/SSPanelMetronBaseApi.h"

#include "net/ApiEndpointManager.h"
#include "net/LogRedaction.h"
#include "net/NetworkConfigSource.h"
#include "net/NetworkService.h"
#include "net/UserAgentService.h"
#include "net/v2board/ApiResult.h"
#include "net/v2board/PanelJson.h"
#include "storage/TokenService.h"
#include "util/Text.h"

#include <cmath>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[SSPanelMetronBaseApi] ");

HeaderMap formHeaders()
{
    return HeaderMap{{QStringLiteral("Accept"), QStringLiteral("application/json")},
                     {QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}};
}

// Gives messages such as "ret must be an integer, got ..." with the actual JSON type at the end,
// which then reach the log through errorText.
[[noreturn]] void wrongKind(std::string_view key, const char *wanted, const Json &value)
{
    throw PanelFormatError(QString::fromUtf8(key.data(), qsizetype(key.size())) + QStringLiteral(" must be ")
                           + QLatin1String(wanted) + QStringLiteral(", got ") + jsonTypeName(value));
}

// Makes a missing key and a null value the same for the strict readers, which return nullopt for
// both.
const Json *present(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    return v && !v->is_null() ? v : nullptr;
}

}  // namespace

SSPanelMetronBaseApi::SSPanelMetronBaseApi(PanelServices services) : m_services(services) {}

std::optional<QString> SSPanelMetronBaseApi::sessionCookie() const
{
    return m_services.tokens.sspanelCookie();
}

QUrl SSPanelMetronBaseApi::urlFor(const QString &path) const
{
    // Plain joining: the path has to bring its leading slash, as in "/auth/login". fromEncoded
    // takes the text as already percent-encoded, so an escape such as %20 is not escaped a second
    // time.
    return QUrl::fromEncoded((m_services.endpoints.currentApiBaseUrl() + path).toUtf8());
}

// The order sets the precedence: form headers, User-Agent, cookie, custom headers, and the
// caller's extra ones last. Sign-in, registration and the mailed code pass withCookie as false, so
// an older session is not sent along.
QCoro::Task<HeaderMap> SSPanelMetronBaseApi::buildHeaders(std::optional<HeaderMap> extra, bool withCookie)
{
    HeaderMap headers = formHeaders();
    const QString agent = co_await m_services.userAgent.buildUserAgent();
    headers.set(QStringLiteral("User-Agent"), agent);
    if (withCookie) {
        const std::optional<QString> cookie = sessionCookie();
        if (cookie && !cookie->isEmpty())
            headers.set(QStringLiteral("Cookie"), *cookie);
    }
    const auto custom = m_services.config.customHeadersForScope(CustomHeaderScope::all, false);
    if (!custom.isEmpty()) {
        QStringList names;
        for (const auto &[name, value] : custom) {
            headers.set(name, value);
            names.append(name);
        }
        // Only the names are logged, as the values may hold secrets.
        appLog(kTag + QStringLiteral("📋 注入自定义请求头(scope=all): ") + names.join(QStringLiteral(", ")));
    }
    if (extra)
        headers.setAll(*extra);
    co_return headers;
}

void SSPanelMetronBaseApi::logRequest(const QString &method, const QUrl &url, const HeaderMap &headers,
                                      const std::optional<Json> &data) const
{
    appLog(kTag + method + u' ' + redactUrl(url));
    // The names of the custom headers are passed along because redactHeaders cannot know which
    // headers the user has configured.
    appLog(kTag + QStringLiteral("Headers: ") + redactHeaders(headers, customHeaderNames(m_services.config)));
    if (data)
        appLog(kTag + QStringLiteral("Data: ") + redactFormFields(data));
}

QCoro::Task<HttpResponse> SSPanelMetronBaseApi::get(QString path, std::optional<HeaderMap> extra)
{
    // Taken before the headers are awaited, so the request stays with the endpoint that was
    // current when the call began; post and put do the same.
    const QUrl url = urlFor(path);
    const HeaderMap headers = co_await buildHeaders(std::move(extra), true);
    logRequest(QStringLiteral("GET"), url, headers, std::nullopt);
    HttpResponse response = co_await m_services.network.get(url, headers, path);
    appLog(kTag + QStringLiteral("Response: ") + QString::number(response.statusCode));
    co_return response;
}

QCoro::Task<HttpResponse> SSPanelMetronBaseApi::post(QString path, std::optional<Json> data)
{
    const QUrl url = urlFor(path);
    const HeaderMap headers = co_await buildHeaders(std::nullopt, true);
    logRequest(QStringLiteral("POST"), url, headers, data);
    HttpResponse response = co_await m_services.network.postFormData(url, data, headers, path);
    appLog(kTag + QStringLiteral("Response: ") + QString::number(response.statusCode));
    co_return response;
}

QCoro::Task<HttpResponse> SSPanelMetronBaseApi::put(QString path, Json data)
{
    const QUrl url = urlFor(path);
    const HeaderMap headers = co_await buildHeaders(std::nullopt, true);
    const std::optional<Json> logged = data;
    logRequest(QStringLiteral("PUT"), url, headers, logged);
    // The body is form-encoded here and handed over as a JSON string value, not as an object. Null
    // and {} both count as empty and give an empty body.
    const QByteArray encoded = data.empty() ? QByteArray() : NetworkService::encodeFormBody(data);
    const Json body = QString::fromLatin1(encoded).toStdString();
    HttpResponse response = co_await m_services.network.put(url, body, headers, path);
    appLog(kTag + QStringLiteral("Response: ") + QString::number(response.statusCode));
    co_return response;
}

bool SSPanelMetronBaseApi::isHtmlPage(const QString &body)
{
    // Leading white space is ignored, but case matters: "<html" matches and "<HTML" does not.
    const QString t = body.trimmed();
    return t.startsWith(QLatin1String("<!DOCTYPE")) || t.startsWith(QLatin1String("<html"));
}

// Returns the message to show, or nullopt when the body can go on to decoding. The challenge is
// tested first because it would otherwise be reported by its status alone.
std::optional<QString> SSPanelMetronBaseApi::precheck(const HttpResponse &response)
{
    if (ApiReply::isCloudflareChallenge(response))
        return ApiReply::cloudflareMessage();
    if (response.statusCode != 200)
        return answerStatusMessage(response.statusCode);
    const QString body = response.text();
    if (body.isEmpty())
        return kEmpty;
    if (isHtmlPage(body))
        return kHtmlConfig;
    return std::nullopt;
}

// Missing or null fields stay nullopt, a wrong type throws. {"ret":1} gives ret 1 and no msg,
// while {"ret":"1"} throws PanelFormatError because a text is not taken for an integer.
SSPanelMetronBaseApi::Reply SSPanelMetronBaseApi::readReply(const HttpResponse &response)
{
    Reply reply{decodeObject(response), std::nullopt, std::nullopt};
    reply.ret = integer(reply.body, "ret");
    reply.msg = text(reply.body, "msg");
    return reply;
}

Json SSPanelMetronBaseApi::decodeObject(const HttpResponse &response)
{
    Json json = parseJson(response.text());
    // Called only for its check: it throws when the top level is a list or a plain value.
    objectOf(json);
    return json;
}

QString SSPanelMetronBaseApi::answerStatusMessage(int status)
{
    switch (status) {
    case 401:
    case 403:
        return kSignedOut;
    case 404:
        return QStringLiteral("接口不存在，请检查服务器配置");
    case 405:
        return QStringLiteral("请求方式不被允许，请检查服务器配置");
    case 429:
        return QStringLiteral("请求过于频繁，请稍后再试");
    case 502:
        return QStringLiteral("服务器网关错误，请稍后再试");
    case 503:
        return QStringLiteral("服务器维护中，请稍后再试");
    default:
        break;
    }
    // Codes without a case keep their number in the text: 418 reads "请求失败 (418)" and 500 reads
    // "服务器错误 (500)，请稍后再试".
    if (status < 500)
        return QStringLiteral("请求失败 (%1)").arg(status);
    return QStringLiteral("服务器错误 (%1)，请稍后再试").arg(status);
}

// Adds wording for four codes and leaves the rest to answerStatusMessage. A 400 reads "请求参数错误"
// here but "请求失败 (400)" through precheck, which calls the other method directly.
QString SSPanelMetronBaseApi::statusMessage(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("请求参数错误");
    case 408:
        return QStringLiteral("请求超时，请稍后再试");
    case 500:
        return QStringLiteral("服务器内部错误");
    case 504:
        return QStringLiteral("服务器响应超时，请稍后再试");
    default:
        return answerStatusMessage(status);
    }
}

// Differs from precheck in two ways: there is no challenge test, and the status texts come from
// statusMessage. For the ticket list an HTML page is taken as a hint to check the sign-in state.
std::optional<QString> SSPanelMetronBaseApi::tablePrecheck(const HttpResponse &response, TableVariant variant)
{
    if (response.statusCode != 200)
        return statusMessage(response.statusCode);
    const QString body = response.text();
    if (body.isEmpty())
        return kEmpty;
    if (isHtmlPage(body))
        return variant == TableVariant::ticketList ? QStringLiteral("服务器返回了 HTML 页面，请检查登录状态") : kHtml;
    return std::nullopt;
}

std::optional<QString> SSPanelMetronBaseApi::tableError(const Json &body, TableVariant variant)
{
    // The key decides, also when it holds null.
    if (variant == TableVariant::ticketList || !body.is_object() || !body.contains("error"))
        return std::nullopt;
    // {"error":null} and {"error":{}} both end in the default text, {"error":{"message":"x"}}
    // gives "x", and {"error":"x"} throws PanelFormatError from objectOf.
    const Json *error = present(body, "error");
    std::optional<QString> message;
    if (error)
        message = text(objectOf(*error), "message");
    return message.value_or(QStringLiteral("请求失败"));
}

void SSPanelMetronBaseApi::logTable(TableVariant variant, std::optional<qsizetype> count)
{
    QString noData;
    QString counted;
    switch (variant) {
    case TableVariant::payRecords:
        noData = QStringLiteral("[SSPanelMetronShopApi] No data field in response");
        counted = QStringLiteral("[SSPanelMetronShopApi] 成功解析 %1 条支付记录");
        break;
    case TableVariant::boughtRecords:
        noData = QStringLiteral("[SSPanelMetronShopApi] No data field in response");
        counted = QStringLiteral("[SSPanelMetronShopApi] 成功解析 %1 条套餐记录");
        break;
    case TableVariant::trafficLog:
        noData = QStringLiteral("[SSPanelMetronUserApi] No data field in traffic log response");
        counted = QStringLiteral("[SSPanelMetronUserApi] 成功解析 %1 条流量日志");
        break;
    case TableVariant::ticketList:
        return;
    }
    // An empty count means that the data field was absent; a count of 0 is logged as a parsed list
    // with no entries.
    appLog(count ? counted.arg(*count) : noData);
}

// Reduces the set-cookie header to a value for the Cookie header. "phpsessid=a1;
// path=/,uid=7,uid=8" becomes "PHPSESSID=a1; uid=8". Returns nullopt when the header is missing or
// no kept name occurs in it.
std::optional<QString> SSPanelMetronBaseApi::extractSessionCookie(const HttpResponse &response)
{
    const std::optional<QString> header = response.header(QStringLiteral("set-cookie"));
    if (!header)
        return std::nullopt;
    static const QStringList kept = {QStringLiteral("phpsessid"), QStringLiteral("uid"), QStringLiteral("email"),
                                     QStringLiteral("key"),       QStringLiteral("ip"),  QStringLiteral("expire_in")};
    QList<std::pair<QString, QString>> pairs;
    // Several cookies arrive in one text, separated by commas. An Expires date has a comma too,
    // but the piece after it has no "=" before its first ";" and is dropped below.
    for (const QString &raw : header->split(u',')) {
        const QString piece = raw.trimmed();
        const QString pair = piece.left(piece.indexOf(u';') < 0 ? piece.size() : piece.indexOf(u';')).trimmed();
        const qsizetype eq = pair.indexOf(u'=');
        // Skips a piece without "=" and one with an empty name. The cut is at the first "=", so a
        // value may contain more of them.
        if (eq <= 0)
            continue;
        QString name = pair.left(eq).trimmed();
        const QString value = pair.mid(eq + 1).trimmed();
        const QString lower = name.toLower();
        // The session name is put in upper case whatever the server sent, as PHP's default session
        // name is written so and cookie names are case-sensitive. Other names keep their case.
        if (lower == u"phpsessid")
            name = QStringLiteral("PHPSESSID");
        if (!kept.contains(lower))
            continue;
        // A repeated name keeps its place and takes the later value.
        const auto same = std::find_if(pairs.begin(), pairs.end(), [&](const auto &p) { return p.first == name; });
        if (same != pairs.end())
            same->second = value;
        else
            pairs.append({name, value});
    }
    if (pairs.isEmpty())
        return std::nullopt;
    QStringList joined;
    for (const auto &[name, value] : pairs)
        joined.append(name + u'=' + value);
    const QString cookie = joined.join(QStringLiteral("; "));
    appLog(kTag + QStringLiteral("Extracted cookies: ") + maskCookie(cookie));
    return cookie;
}

// For fields that may come as a number or as text. A missing value, another type or an unreadable
// text gives 0, so the result alone does not tell a real zero from a bad value.
qint64 SSPanelMetronBaseApi::readIntLoose(const Json *value)
{
    if (!value)
        return 0;
    if (value->is_number_integer())
        return asInteger(*value).value_or(0);
    if (value->is_number()) {
        const double d = value->get<double>();
        // Cuts towards zero, so 12.9 gives 12. The bound lies just below 2^63, about 9.223e18;
        // converting a double beyond the qint64 range is undefined behaviour.
        return std::isfinite(d) && std::abs(d) < 9.2e18 ? qint64(d) : 0;
    }
    if (value->is_string()) {
        bool ok = false;
        // " 42 " gives 42, but "4.5" gives 0 because the whole text must be an integer.
        const qint64 n = QString::fromStdString(value->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

double SSPanelMetronBaseApi::readDoubleLoose(const Json *value)
{
    if (!value)
        return 0.0;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string()) {
        bool ok = false;
        const double n = QString::fromStdString(value->get<std::string>()).trimmed().toDouble(&ok);
        return ok ? n : 0.0;
    }
    return 0.0;
}

// The strict readers from here on share one pattern: nullopt for missing or null, an exception
// naming the key for a wrong type, else the value.
std::optional<QString> SSPanelMetronBaseApi::text(const Json &object, std::string_view key)
{
    const Json *v = present(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongKind(key, "a text", *v);
    return QString::fromStdString(v->get<std::string>());
}

std::optional<qint64> SSPanelMetronBaseApi::integer(const Json &object, std::string_view key)
{
    const Json *v = present(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number_integer())
        wrongKind(key, "an integer", *v);
    return asInteger(*v);
}

std::optional<double> SSPanelMetronBaseApi::real(const Json &object, std::string_view key)
{
    const Json *v = present(object, key);
    if (!v)
        return std::nullopt;
    // Integers pass as well, so 5 is read as 5.0; integer() in turn rejects 5.0.
    if (!v->is_number())
        wrongKind(key, "a number", *v);
    return v->get<double>();
}

std::optional<bool> SSPanelMetronBaseApi::boolean(const Json &object, std::string_view key)
{
    const Json *v = present(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        wrongKind(key, "a bool", *v);
    return v->get<bool>();
}

// Returns its own argument, so the check can stand inside another call, as in tableError. The
// reference lasts only as long as the value passed in; listOf works the same way.
const Json &SSPanelMetronBaseApi::objectOf(const Json &value)
{
    if (!value.is_object())
        throw PanelFormatError(QStringLiteral("expected an object, got ") + jsonTypeName(value));
    return value;
}

const Json &SSPanelMetronBaseApi::listOf(const Json &value)
{
    if (!value.is_array())
        throw PanelFormatError(QStringLiteral("expected a list, got ") + jsonTypeName(value));
    return value;
}

}  // namespace tamsel
