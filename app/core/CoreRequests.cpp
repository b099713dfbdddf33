/*
 * Turns controller operations into HTTP exchanges over one client, which the constructor creates
 * and the destructor closes. Each operation ends in send, which adds the base URL, the current
 * secret headers and a time limit. The writes share writeRequest, where an empty text means
 * success, while the reads fall back to an empty text or map. Exceptions pass through send and are
 * logged and turned into values by its callers here.
 */
#include "core/CoreRequests.h"

#include "net/HttpClient.h"
#include "net/TransportError.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QFuture>
#include <QPromise>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUrl>

#include <QCoro/QCoroFuture>

#include <limits>
#include <memory>

namespace tamsel {

namespace {

const QString kLogTag = QStringLiteral("[MihomoCoreService] ");

bool isDone(int status)
{
    return status == 200 || status == 204;
}

// The body's "proxies" map, or the body itself without one; {} for anything else.
Json proxiesOf(const QString &text)
{
    std::optional<Json> parsed = tryParseJson(text.toStdString());
    if (!parsed || !parsed->is_object())
        return Json::object();
    // A key that is present with another type gives an empty map, not the whole body:
    // {"proxies":[]} becomes {}.
    const auto proxies = parsed->find("proxies");
    if (proxies == parsed->end())
        return std::move(*parsed);
    return proxies->is_object() ? std::move(*proxies) : Json::object();
}

}  // namespace

Json ChangeProxyParams::toJson() const
{
    Json json = Json::object();
    json["group-name"] = groupName.toStdString();
    json["proxy-name"] = proxyName.toStdString();
    return json;
}

QString percentEncodeComponent(const QString &text)
{
    // Letters, digits and "-._~" stay as they are anyway.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

QString decodeControllerBody(const HttpResponse &response)
{
    const QString contentType = response.contentType();
    const std::optional<QString> charset = charsetOf(contentType);
    // An empty charset counts as none. A charset that is named but unknown to QStringDecoder also
    // skips the UTF-8 case below and ends as Latin-1, even for application/json.
    const bool named = charset && !charset->isEmpty();
    if (named) {
        QStringDecoder decoder(charset->toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(response.body);
    }
    // Parameters and letter case are cut away, so "Application/JSON; v=1" still matches.
    const QString mediaType = contentType.section(u';', 0, 0).trimmed().toLower();
    if (!named && mediaType == u"application/json")
        return QString::fromUtf8(response.body);
    return QString::fromLatin1(response.body);
}

QString controllerErrorText(const std::exception &error)
{
    if (const auto *transport = dynamic_cast<const TransportError *>(&error))
        return transport->message();
    return errorText(error);
}

CoreRequests::CoreRequests(Clock &clock, const CorePorts &ports, const ControllerSecret &secret)
    : m_ports(ports), m_secret(secret)
{
    HttpClientSettings settings;
    // Every status is an answer the operations judge themselves.
    settings.maxAcceptedStatus = std::numeric_limits<int>::max();
    // A 3xx answer comes back as it is, and isDone then counts it as a failure.
    settings.followRedirects = false;
    m_client = HttpClient::create(clock, HttpRoute::direct(), std::move(settings), {});
}

CoreRequests::~CoreRequests()
{
    // The operations touch no member after their exchange, so they may end after us.
    m_client->close();
}

void CoreRequests::close()
{
    m_client->close();
}

// The parameters are values because the coroutine frame has to own them; a reference could dangle
// once the caller has moved on.
QCoro::Task<HttpResponse> CoreRequests::send(QByteArray method, QString path, std::optional<Json> body, Millis limit)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = urlFromText(m_ports.baseUrl() + path);
    // Built afresh: the secret is made once the first configuration is written.
    request.headers = m_secret.headers();
    if (body)
        request.body = QByteArray::fromStdString(dumpCompact(*body));
    request.totalTimeout = limit;
    // The frame holds its own reference, so the client lives until the exchange ends even when
    // this object is destroyed during the wait.
    const std::shared_ptr<HttpClient> client = m_client;
    co_return co_await client->send(std::move(request));
}

QCoro::Task<QString> CoreRequests::writeRequest(QByteArray method, QString path, Json body)
{
    try {
        // method and path are copied, not moved, because the catch branch still needs them for its
        // log line.
        const HttpResponse response = co_await send(method, path, std::move(body), kRequestLimit);
        if (isDone(response.statusCode))
            co_return QString();
        // A status of 400 with the body "x" gives "400: x". Such an answer is not logged here;
        // only a failed exchange reaches the catch.
        co_return QString::number(response.statusCode) + QStringLiteral(": ") + decodeControllerBody(response);
    } catch (const std::exception &e) {
        const QString error = controllerErrorText(e);
        appLog(kLogTag + QString::fromLatin1(method) + u' ' + path + QStringLiteral(" 失败: ") + error);
        co_return error;
    }
}

QCoro::Task<QString> CoreRequests::patchConfigs(Json body)
{
    return writeRequest("PATCH", QStringLiteral("/configs"), std::move(body));
}

QCoro::Task<QString> CoreRequests::setMode(QString mode)
{
    Json body = Json::object();
    body["mode"] = mode.toStdString();
    return patchConfigs(std::move(body));
}

QCoro::Task<QString> CoreRequests::selectProxy(ChangeProxyParams params)
{
    Json body = Json::object();
    body["name"] = params.proxyName.toStdString();
    // The group name must stay one path segment: "a/b" is sent as "a%2Fb", since a bare slash
    // would split it in two.
    return putRequest(QStringLiteral("/proxies/") + percentEncodeComponent(params.groupName), std::move(body));
}

QCoro::Task<QString> CoreRequests::putRequest(QString path, Json body)
{
    return writeRequest("PUT", std::move(path), std::move(body));
}

QCoro::Task<QString> CoreRequests::getProxiesText()
{
    try {
        const HttpResponse response = co_await send("GET", QStringLiteral("/proxies"), std::nullopt, kRequestLimit);
        co_return response.statusCode == 200 ? decodeControllerBody(response) : QString();
    } catch (const std::exception &e) {
        appLog(kLogTag + QStringLiteral("GET /proxies 失败: ") + controllerErrorText(e));
        co_return QString();
    }
}

QCoro::Task<Json> CoreRequests::getProxies()
{
    const QString text = co_await getProxiesText();
    // A failed request and an empty body look alike here, and both skip the trip to the thread
    // pool.
    if (text.isEmpty())
        co_return Json::object();
    // Every node with its delay history: read on a worker, the views keep their frames.
    auto map = std::make_shared<Json>();
    // The worker fills the map before it finishes the promise, so the map is complete once the
    // wait below ends and can be moved out. Shared ownership keeps map and promise alive for the
    // worker even when the coroutine is gone.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, map, text] {
        *map = proxiesOf(text);
        promise->finish();
    });
    co_await done;
    co_return std::move(*map);
}

QCoro::Task<bool> CoreRequests::closeConnections()
{
    try {
        const HttpResponse response =
            co_await send("DELETE", QStringLiteral("/connections"), std::nullopt, kRequestLimit);
        co_return isDone(response.statusCode);
    } catch (const std::exception &e) {
        appLog(kLogTag + QStringLiteral("DELETE /connections 失败: ") + controllerErrorText(e));
        co_return false;
    }
}

}  // namespace tamsel
