/*
 * Downloads a subscription, remembers its text and falls back to a stored copy when the download
 * brings no nodes. A fetch asks the panel for the URL, walks through candidate hosts, encrypts the
 * path where the middleware applies, and sends each request directly, through the pre-proxy or
 * through the user's proxy. Lower steps report failure by throwing or by an empty body, and the
 * host loop answers both with the next candidate. The remembered text feeds the configuration
 * generation, the last successful host steers the next fetch's order, and the last transport
 * records how the body came.
 */
#include "connection/SubscriptionService.h"

#include "connection/Base64Text.h"
#include "connection/ConnectionFlags.h"
#include "connection/ProtocolParser.h"
#include "connection/ProxyServiceState.h"
#include "net/HttpClient.h"
#include "net/Middleware.h"
#include "storage/SecureStorage.h"
#include "util/Async.h"
#include "util/Json.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <stdexcept>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[SubscriptionService] ");

void log(const QString &text)
{
    appLog(kTag + text);
}

QString masked(const QString &text)
{
    return SubscriptionService::maskSubscriptionUrl(text);
}

// Exception texts can quote the requested URL, so they are masked like any other logged text.
QString errorOf(std::exception_ptr error)
{
    return masked(errorText(error));
}

// Throws on malformed input instead of putting in replacement characters, so a damaged body counts
// as a failed download. Stateless makes a sequence cut off at the end an error too, rather than
// something held back for a next call.
QString strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode is evaluated lazily; assigning it to a QString runs the conversion, which has to
    // happen before hasError is asked.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw std::runtime_error("FormatException: Invalid UTF-8 byte");
    return text;
}

bool looksLikeClashYaml(const QString &text)
{
    return text.contains(QStringLiteral("proxies:"));
}

// Gives an empty string for a URL that does not parse or has no host; selectHostAndFetch skips
// such entries.
QString hostNameOf(const QString &url)
{
    const QUrl parsed = urlFromText(url);
    return parsed.isValid() ? parsed.host() : QString();
}

QString joined(const QStringList &items)
{
    return QStringLiteral("[") + items.join(QStringLiteral(", ")) + QStringLiteral("]");
}

QStringList maskedList(QStringList items)
{
    for (QString &item : items)
        item = masked(item);
    return items;
}

// Names only, so that header values stay out of the log.
QStringList headerNames(const HeaderMap &headers)
{
    QStringList names;
    for (const auto &entry : headers)
        names << entry.first;
    return names;
}

}  // namespace

QString transportName(SubscriptionTransport transport)
{
    switch (transport) {
    case SubscriptionTransport::direct:
        return QStringLiteral("direct");
    case SubscriptionTransport::preProxy:
        return QStringLiteral("pre-proxy");
    case SubscriptionTransport::userProxy:
        return QStringLiteral("user-proxy");
    }
    // Reached only by a value outside the enumeration. With no default label, compilers can warn
    // when an enumerator is added without a case.
    return {};
}

SubscriptionService::SubscriptionService(Clock &clock, const SubscriptionContext &context, SecureStorage &storage,
                                         SubscriptionUrlSource &urlSource, const ProxyServiceState &state,
                                         const ConnectionFlags &flags, SubscriptionPreProxy &preProxy,
                                         SubscriptionCoreStarter &coreStarter, RandomSource &random)
    : m_clock(clock), m_context(context), m_storage(storage), m_urlSource(urlSource), m_state(state), m_flags(flags),
      m_preProxy(preProxy), m_coreStarter(coreStarter), m_random(random)
{
    // One client serves the direct downloads for the service's whole life. Its user agent is a
    // callback that reads the context when called, not a value frozen here. The callback captures
    // this, so the client must not be used beyond the service; the destructor closes it.
    HttpClientSettings settings;
    settings.totalTimeout = kDirectTimeout;
    m_directClient =
        HttpClient::create(m_clock, HttpRoute::direct(), settings, [this] { return m_context.userAgent(); });
}

SubscriptionService::~SubscriptionService()
{
    m_directClient->close();
}

// Shortens URLs and absolute paths inside free text, keeping scheme, host and first path segment
// so that a log line still tells which endpoint was meant. Text between matches is copied
// unchanged. As a path, "/api/v1/abc" becomes "/api/[REDACTED]/[REDACTED]".
QString SubscriptionService::maskSubscriptionUrl(const QString &text)
{
    static const QRegularExpression token(QStringLiteral("(token=)([^&\\s]+)"));
    // scheme://[userinfo@]authority[/path], or a bare absolute path at a word start
    static const QRegularExpression url(QStringLiteral(
        "([a-zA-Z][a-zA-Z0-9+.-]*://)([^/\\s@?#]*@)?([^/\\s?#]*)(/[^\\s?#]*)?|(^|(?<=\\s))(/[^\\s?#]*)"));
    // Empty segments are left alone, so doubled and trailing slashes survive: "/a/b/" turns into
    // "/a/[REDACTED]/".
    auto maskPath = [](const QString &path) {
        QStringList segments = path.split(u'/');
        // segments[0] is empty (leading "/"), segments[1] is the first segment
        for (qsizetype i = 2; i < segments.size(); ++i) {
            if (!segments[i].isEmpty())
                segments[i] = QStringLiteral("[REDACTED]");
        }
        return segments.join(u'/');
    };
    QString out;
    qsizetype last = 0;
    auto it = url.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        // Group 1 is the scheme and takes part only in the URL alternative. Its length thus tells
        // a full URL, with the path in group 4, from a bare path in group 6.
        if (m.capturedLength(1) > 0) {
            out += m.captured(1);
            if (m.capturedLength(2) > 0)
                out += QStringLiteral("[REDACTED]@");
            out += m.captured(3);
            out += maskPath(m.captured(4));
        } else {
            out += maskPath(m.captured(6));
        }
        last = m.capturedEnd();
    }
    out += text.mid(last);
    // Runs last and over the whole result, because the URL pattern stops at "?" and leaves queries
    // to the plain copying above.
    out.replace(token, QStringLiteral("\\1[REDACTED]"));
    return out;
}

// Flagged entries come first, then the plain list, with duplicates dropped by exact text and the
// first position kept. With A flagged, B not flagged and a plain list of B, A, the result is A, B.
QStringList SubscriptionService::subscriptionHosts(const ApiSettings &settings)
{
    QStringList hosts;
    auto add = [&hosts](const QString &url) {
        if (!url.isEmpty() && !hosts.contains(url))
            hosts << url;
    };
    for (const ApiUrlEntry &entry : settings.urlEntries) {
        if (entry.isSubscription)
            add(entry.url);
    }
    for (const QString &url : settings.subscriptionUrls)
        add(url);
    return hosts;
}

// Takes scheme, host and port from `base` and keeps path and query of `url`; a path in `base` is
// ignored. If either side has no usable host, `url` comes back unchanged, so the caller still has
// something to request.
QString SubscriptionService::replaceHost(const QString &url, const QString &base)
{
    QUrl target = urlFromText(url);
    const QUrl from = urlFromText(base);
    if (!target.isValid() || !from.isValid() || target.host().isEmpty() || from.host().isEmpty())
        return url;
    target.setScheme(from.scheme());
    target.setHost(from.host());
    // port() is -1 when the base names none, and setPort(-1) clears the port, so an old 8443 does
    // not stick to the new host.
    target.setPort(from.port());
    return target.toString(QUrl::FullyEncoded);
}

// Returns the IV together with the URL to request. The IV is set only when the path was encrypted;
// otherwise, failures during encryption included, the pair is no IV and the URL as given. Callers
// pass the IV on to middlewareHeaders, so header and path have to come from the same call.
std::pair<std::optional<QString>, QString> SubscriptionService::applyMiddleware(const QString &url) const
{
    const ApiSettings api = m_context.apiSettings();
    if (!Middleware::isEnabled(api)) {
        log(QStringLiteral("🔓 中间件未启用 (key长度=%1)，跳过加密").arg(api.key.size()));
        return {std::nullopt, url};
    }
    log(QStringLiteral("🔑 中间件已启用 (key长度=16, path=%1)").arg(api.path));
    try {
        QUrl parsed = urlFromText(url);
        const QString host = parsed.host();
        bool matches = false;
        QStringList apiHosts;
        // The loop does not stop at the first match because it also gathers the host names for the
        // log. Hosts are compared without scheme and port.
        for (const QString &apiUrl : api.urls) {
            const QUrl apiParsed = urlFromText(apiUrl);
            if (!apiParsed.isValid() || apiParsed.host().isEmpty()) {
                apiHosts << apiUrl;
                continue;
            }
            apiHosts << apiParsed.host();
            if (parsed.isValid() && apiParsed.host() == host)
                matches = true;
        }
        if (!matches) {
            log(QStringLiteral("ℹ️ 订阅地址 ") + host + QStringLiteral(" 非中间件域名，跳过加密"));
            log(QStringLiteral("   配置的 API 域名: ") + joined(apiHosts));
            return {std::nullopt, url};
        }
        log(QStringLiteral("✅ 域名 ") + host + QStringLiteral(" 匹配中间件，开始加密..."));
        // The text to encrypt is prefix, path and query in one. With prefix "/sub/", path
        // "/link/x" and query "a=1" it is "/sub/link/x?a=1"; dropping the prefix's last slash
        // avoids a double one.
        QString prefix = api.subscriptionPrefix.isEmpty() ? QStringLiteral("/sub") : api.subscriptionPrefix;
        if (prefix.endsWith(u'/'))
            prefix.chop(1);
        QString webPath = prefix + parsed.path(QUrl::FullyEncoded);
        const QString query = parsed.query(QUrl::FullyEncoded);
        if (!query.isEmpty())
            webPath += u'?' + query;
        const PathTransform encrypted =
            Middleware::encryptPath(webPath, api.key, api.path.isEmpty() ? Middleware::kDefaultPrefix : api.path);
        // The query now sits inside the encrypted path, so it is removed here and not sent a
        // second time in the clear. A null QString removes the query including its "?".
        parsed.setQuery(QString());
        // StrictMode takes the path as already percent-encoded text.
        parsed.setPath(encrypted.path, QUrl::StrictMode);
        QString target = parsed.toString(QUrl::FullyEncoded);
        if (target.endsWith(u'?'))
            target.chop(1);
        log(QStringLiteral("🔐 中间件加密:"));
        log(QStringLiteral("   原路径: ") + masked(webPath));
        log(QStringLiteral("   加密后: ") + masked(encrypted.path));
        log(QStringLiteral("   完整 URL: ") + masked(target));
        return {encrypted.iv, target};
    } catch (...) {
        log(QStringLiteral("⚠️ 中间件加密失败，使用原始 URL: ") + errorOf(std::current_exception()));
        return {std::nullopt, url};
    }
}

// Without an IV the URL went out unencrypted, so no header is added.
HeaderMap SubscriptionService::middlewareHeaders(const std::optional<QString> &iv) const
{
    if (!Middleware::isEnabled(m_context.apiSettings()) || !iv)
        return {};
    log(QStringLiteral("📤 添加中间件请求头 X-IV: ") + *iv);
    return {{Middleware::kIvHeader, *iv}};
}

// Custom headers are applied after the middleware's, so on an equal name the user's value is the
// one set last.
HeaderMap SubscriptionService::requestHeaders(const HeaderMap &middleware, const QMap<QString, QString> &custom) const
{
    HeaderMap headers = middleware;
    for (auto it = custom.begin(); it != custom.end(); ++it)
        headers.set(it.key(), it.value());
    return headers;
}

// Puts the last successful host first and shuffles the others, which spreads requests over equal
// hosts. With three left, index 2 swaps with one of 0 to 2, then index 1 with 0 or 1; with one or
// none no random number is drawn.
QStringList SubscriptionService::orderedHosts(const QStringList &hosts)
{
    QStringList rest = hosts;
    QStringList order;
    // The remembered host counts only while it is still configured; after a settings change it may
    // be gone from the list.
    if (m_lastSuccessfulHost && hosts.contains(*m_lastSuccessfulHost)) {
        log(QStringLiteral("⭐ 优先使用上次成功地址: ") + masked(*m_lastSuccessfulHost));
        order << *m_lastSuccessfulHost;
        rest.removeAll(*m_lastSuccessfulHost);
    }
    // Fisher-Yates, anew on every call
    for (qsizetype i = rest.size() - 1; i > 0; --i)
        rest.swapItemsAt(i, qsizetype(m_random.bounded(quint32(i + 1))));
    return order + rest;
}

// An exception from the source becomes an answer without URL, so both kinds of failure go on to
// fetchSubscriptionFrom, which then serves the cache.
QCoro::Task<Subscription> SubscriptionService::fetchSubscription()
{
    log(QStringLiteral("从 API 获取订阅 URL..."));
    SubscriptionUrlAnswer answer;
    try {
        answer = co_await m_urlSource.subscriptionUrl();
    } catch (...) {
        answer = {std::nullopt, errorOf(std::current_exception()), false};
    }
    if (answer.url && !answer.url->isEmpty())
        log(QStringLiteral("获取到订阅 URL: ") + masked(*answer.url));
    else
        log(QStringLiteral("获取订阅 URL 失败: ") + masked(answer.failureMessage));
    co_return co_await fetchSubscriptionFrom(answer.url, answer.customSourceMode);
}

QCoro::Task<Subscription> SubscriptionService::fetchSubscriptionFrom(std::optional<QString> url, bool customSourceMode)
{
    // Cleared first so that the transport of an earlier fetch cannot be taken for this one's.
    m_lastTransport.reset();
    if (url && !url->isEmpty()) {
        try {
            QString fetchUrl = *url;
            const QStringList params = m_context.subscriptionParams();
            if (!params.isEmpty()) {
                // Parameters are joined by "&" and attached with "?" only if the URL has no query
                // yet: "flag=1" and "x=2" after "s?a=0" give "s?a=0&flag=1&x=2".
                fetchUrl += (fetchUrl.contains(u'?') ? QStringLiteral("&") : QStringLiteral("?")) + params.join(u'&');
                log(QStringLiteral("🔗 拼接自定义参数: ") + masked(fetchUrl));
            } else {
                log(QStringLiteral("请求订阅配置（原始格式）: ") + masked(fetchUrl));
            }
            const bool viaProxy = m_flags.fetchSubscriptionViaProxy;
            log(QStringLiteral("🔧 代理更新订阅开关: ") + (viaProxy ? QStringLiteral("true") : QStringLiteral("false")));
            const QMap<QString, QString> headers = m_context.subscriptionCustomHeaders();
            if (!headers.isEmpty())
                log(QStringLiteral("📋 自定义请求头: ") + headers.keys().join(QStringLiteral(", ")));
            const QString body = co_await selectHostAndFetch(fetchUrl, headers, customSourceMode, viaProxy);
            if (!body.isEmpty()) {
                // The body is kept as received, before parsing, because generateClashConfig works
                // on the full text and not just on the nodes.
                m_cachedConfig = body;
                if (looksLikeClashYaml(body))
                    log(QStringLiteral("✅ 收到 Clash YAML 格式"));
                else
                    log(QStringLiteral(
                        "ℹ️ 收到 Base64/URI 格式，将使用客户端配置生成完整 Clash 配置"));
                QList<ProxyNode> nodes = ProtocolParser::parse(body);
                if (!nodes.isEmpty()) {
                    // Only a body that yields nodes is stored, so an unusable reply does not
                    // overwrite a good cached copy. cacheSubscription handles its own errors, so a
                    // failed save does not cost the fetched result.
                    co_await cacheSubscription(body, fetchUrl, headers);
                    co_return Subscription::real(std::move(nodes), m_clock.now(), fetchUrl, headers);
                }
            }
        } catch (...) {
            log(QStringLiteral("获取订阅失败: ") + errorOf(std::current_exception()));
        }
    }
    // A missing URL, an exception, an empty body and a body without nodes all arrive here. The
    // load stands after the handler because co_await is not allowed inside a catch block.
    std::optional<Subscription> cached = co_await loadCachedSubscription();
    if (cached) {
        log(QStringLiteral("📦 API 不可用，使用本地缓存（%1 个节点）").arg(cached->nodes.size()));
        co_return std::move(*cached);
    }
    co_return Subscription::empty(m_clock.now());
}

// Goes through up to three rounds until a body is not empty: the configured subscription hosts,
// the API endpoints not covered yet, and the original URL. Failures in the first two rounds are
// logged and passed over; one in the last round reaches the caller.
QCoro::Task<QString> SubscriptionService::selectHostAndFetch(QString url, QMap<QString, QString> headers,
                                                             bool customSourceMode, bool viaUserProxy)
{
    const ApiSettings api = m_context.apiSettings();
    const QStringList hosts = subscriptionHosts(api);
    log(QStringLiteral("📋 中间件状态: ")
        + (Middleware::isEnabled(api) ? QStringLiteral("已启用") : QStringLiteral("未启用")));
    log(QStringLiteral("📋 API 域名: ") + joined(maskedList(api.urls)));
    log(QStringLiteral("📋 自定义订阅地址: ") + joined(maskedList(hosts)));
    log(QStringLiteral("📋 原始订阅 URL: ") + masked(url));
    if (customSourceMode)
        log(QStringLiteral("📋 SSPanel 自定义订阅源模式，跳过 subscriptionUrls 域名替换"));
    // Custom source mode skips the API endpoints as well: it makes one attempt with the URL's own
    // host, and a failure goes straight to the caller.
    if (customSourceMode || hosts.isEmpty()) {
        log(QStringLiteral("➡️ 无自定义订阅地址，使用原始 URL"));
        const auto [iv, target] = applyMiddleware(url);
        co_return co_await fetchWithTransport(target, requestHeaders(middlewareHeaders(iv), headers), viaUserProxy);
    }

    log(QStringLiteral("📋 发现 %1 个自定义订阅地址").arg(hosts.size()));
    for (const QString &host : orderedHosts(hosts)) {
        const QString candidate = replaceHost(url, host);
        log(QStringLiteral("🔄 尝试自定义订阅地址: ") + masked(host));
        log(QStringLiteral("🔗 替换后 URL: ") + masked(candidate));
        // Repeated for each candidate, since whether the middleware applies depends on the
        // candidate's host.
        const auto [iv, target] = applyMiddleware(candidate);
        try {
            const QString body =
                co_await fetchWithTransport(target, requestHeaders(middlewareHeaders(iv), headers), viaUserProxy);
            if (!body.isEmpty()) {
                // Remembered for orderedHosts on the next fetch. An API endpoint that succeeds
                // further down is not remembered.
                m_lastSuccessfulHost = host;
                log(QStringLiteral("✅ 自定义订阅地址成功: ") + masked(host));
                co_return body;
            }
            // A host that answers with nothing loses its preference, as one that throws does
            // below, and goes back into the shuffle next time.
            if (m_lastSuccessfulHost == host)
                m_lastSuccessfulHost.reset();
            log(QStringLiteral("⚠️ 自定义订阅地址返回空内容: ") + masked(host));
        } catch (...) {
            if (m_lastSuccessfulHost == host)
                m_lastSuccessfulHost.reset();
            log(QStringLiteral("❌ 自定义订阅地址失败: ") + masked(host) + QStringLiteral(", 错误: ")
                + errorOf(std::current_exception()));
        }
    }

    // Compared by host name, so an API endpoint that differs from a tried address only in port or
    // path is skipped. With "a" tried, "b" in the original URL and API hosts a, b, c, c, only c is
    // requested, and once.
    QSet<QString> tried;
    for (const QString &host : hosts) {
        const QString name = hostNameOf(host);
        if (!name.isEmpty())
            tried.insert(name);
    }
    // The original host is left out of this round because the last resort requests it anyway.
    const QString ownHost = hostNameOf(url);
    for (const QString &apiUrl : api.urls) {
        const QString name = hostNameOf(apiUrl);
        if (name.isEmpty() || tried.contains(name) || name == ownHost)
            continue;
        tried.insert(name);
        const QString candidate = replaceHost(url, apiUrl);
        log(QStringLiteral("🔄 尝试 API 端点作为订阅地址: ") + masked(apiUrl));
        log(QStringLiteral("🔗 替换后 URL: ") + masked(candidate));
        const auto [iv, target] = applyMiddleware(candidate);
        try {
            const QString body =
                co_await fetchWithTransport(target, requestHeaders(middlewareHeaders(iv), headers), viaUserProxy);
            if (!body.isEmpty()) {
                log(QStringLiteral("✅ API 端点订阅成功: ") + masked(apiUrl));
                co_return body;
            }
            log(QStringLiteral("⚠️ API 端点订阅返回空内容: ") + masked(apiUrl));
        } catch (...) {
            log(QStringLiteral("❌ API 端点订阅失败: ") + masked(apiUrl) + QStringLiteral(", 错误: ")
                + errorOf(std::current_exception()));
        }
    }

    log(QStringLiteral("⚠️ 所有地址都失败，最终回退到原始 URL"));
    log(QStringLiteral("🔙 原始 URL: ") + masked(url));
    const auto [iv, target] = applyMiddleware(url);
    // The last resort goes without the custom headers.
    co_return co_await fetchWithTransport(target, middlewareHeaders(iv), viaUserProxy);
}

// Chooses the route for one address. The user's proxy has its own way back to a direct download,
// so it returns at once. The pre-proxy is tried when either source reports it active, and both an
// exception and an empty body from it lead to the direct download, whose exception goes to the
// caller.
QCoro::Task<QString> SubscriptionService::fetchWithTransport(QString url, HeaderMap headers, bool viaUserProxy)
{
    if (viaUserProxy) {
        log(QStringLiteral("➡️ 尝试通过用户代理拉取订阅..."));
        co_return co_await fetchViaUserProxy(url, headers);
    }
    if (m_preProxy.isRunning() || m_context.isPreProxyActive()) {
        log(QStringLiteral("➡️ 优先通过前置代理拉取订阅..."));
        try {
            QString body = co_await fetchViaPreProxy(url, headers);
            if (!body.isEmpty()) {
                // Recorded here for the pre-proxy; fetchDirect and fetchViaUserProxy record theirs
                // themselves.
                m_lastTransport = SubscriptionTransport::preProxy;
                co_return body;
            }
        } catch (...) {
            log(QStringLiteral("⚠️ 前置代理拉取失败: ") + errorOf(std::current_exception())
                + QStringLiteral("，回退直连..."));
        }
    }
    log(QStringLiteral("➡️ 直连拉取订阅..."));
    co_return co_await fetchDirect(url, headers);
}

QCoro::Task<QString> SubscriptionService::fetchDirect(QString url, HeaderMap headers)
{
    const qint64 started = m_clock.nowMs();
    log(QStringLiteral("获取订阅: ") + masked(url) + QStringLiteral(", region=") + m_context.regionName());
    try {
        // The user agent goes in first and the other headers after it, so a custom User-Agent can
        // take its place.
        HeaderMap request{{QStringLiteral("User-Agent"), m_context.userAgent()}};
        request.setAll(headers);
        log(QStringLiteral("直连请求头: ") + headerNames(request).join(QStringLiteral(", ")));
        HttpRequest get;
        get.url = urlFromText(url);
        get.headers = request;
        // Lets error statuses come back as responses, so that status and size are logged before
        // the check below turns anything but 200 into an exception.
        get.maxAcceptedStatus = 599;
        const HttpResponse response = co_await m_directClient->send(get);
        QString body = response.text();
        log(QStringLiteral("HTTP %1, %2B, %3ms")
                .arg(response.statusCode)
                .arg(body.size())
                .arg(m_clock.nowMs() - started));
        if (response.statusCode != 200)
            throw std::runtime_error("HTTP " + std::to_string(response.statusCode));
        // Some gateways send their error page with status 200. A short HTML body with one of these
        // marks is treated as a failure, so the next host gets its turn. The text is lowercased
        // first: "<TITLE>404 Not Found" matches "<title>404".
        if (response.contentType().contains(QStringLiteral("text/html")) && body.size() < kCdnPageLimit) {
            const QString lower = body.toLower();
            static const QStringList marks = {QStringLiteral("<title>403"), QStringLiteral("<title>404"),
                                              QStringLiteral("<title>405"), QStringLiteral("<title>502"),
                                              QStringLiteral("<title>503"), QStringLiteral("nginx</center>")};
            for (const QString &mark : marks) {
                if (lower.contains(mark))
                    throw std::runtime_error(QStringLiteral("CDN error page (HTTP 200 but HTML error: %1 bytes)")
                                                 .arg(body.size())
                                                 .toStdString());
            }
        }
        body = decodeIfBase64Quietly(body);
        log(QStringLiteral("OK, %1B, %2ms").arg(body.size()).arg(m_clock.nowMs() - started));
        // An empty body is returned without an exception but does not count as a delivery, so no
        // transport is recorded.
        if (!body.isEmpty())
            m_lastTransport = SubscriptionTransport::direct;
        co_return body;
    } catch (...) {
        log(QStringLiteral("FAIL: ") + errorOf(std::current_exception())
            + QStringLiteral(" (%1ms)").arg(m_clock.nowMs() - started));
        // Rethrown after logging the duration, since the choice of the next address lies with the
        // callers.
        throw;
    }
}

// Builds a client for this one request, because port and timeouts differ between the pre-proxy and
// the user's proxy. The result is the body as text, not yet Base64-decoded; any other status than
// 200 throws.
QCoro::Task<QString> SubscriptionService::fetchThroughProxy(QString url, HeaderMap headers, int port,
                                                            Millis openTimeout, Millis headTimeout, QString headerLog)
{
    HttpClientSettings settings;
    settings.connectTimeout = openTimeout;
    settings.receiveTimeout = headTimeout;
    settings.acceptLocalCertificateErrors = true;
    // Read once, so the client's callback and the explicit header carry the same value even if the
    // context changes during the request.
    const QString agent = m_context.userAgent();
    auto client = HttpClient::create(m_clock, HttpRoute::localProxy(port), settings, [agent] { return agent; });
    std::exception_ptr failure;
    QString body;
    try {
        HeaderMap request{{QStringLiteral("User-Agent"), agent}};
        request.setAll(headers);
        log(headerLog);
        HttpRequest get;
        get.url = urlFromText(url);
        get.headers = request;
        get.maxAcceptedStatus = 599;
        const HttpResponse response = co_await client->send(get);
        if (response.statusCode != 200)
            throw std::runtime_error("HTTP " + std::to_string(response.statusCode));
        body = strictUtf8(response.body);
    } catch (...) {
        // Held back instead of rethrown at once, so that the client is closed on success and
        // failure alike.
        failure = std::current_exception();
    }
    client->close();
    if (failure)
        std::rethrow_exception(failure);
    co_return body;
}

QCoro::Task<QString> SubscriptionService::fetchViaPreProxy(QString url, HeaderMap headers)
{
    int port = 0;
    // A ready main core serves the mixed port itself; otherwise the pre-proxy listens one above.
    // With mixed port 7890 the request goes to 7890 or 7891.
    if (m_state.coreReady) {
        port = m_context.mixedPort();
        log(QStringLiteral("📡 主核心已就绪，通过主核心拉取: 127.0.0.1:%1").arg(port));
    } else {
        if (!m_preProxy.isRunning()) {
            log(QStringLiteral("⏳ 前置代理内核未就绪，尝试启动..."));
            // A failed start throws before the try block below, so it is not counted by
            // recordFailure, which covers the download and its decoding.
            if (!co_await m_preProxy.ensureStarted())
                throw std::runtime_error("前置代理内核启动失败");
        }
        port = m_context.mixedPort() + 1;
        log(QStringLiteral("📡 通过前置代理拉取: 127.0.0.1:%1").arg(port));
    }
    try {
        const QString headerLog = QStringLiteral("前置代理请求头: User-Agent=") + m_context.userAgent()
                                  + QStringLiteral(", extras=") + joined(headerNames(headers));
        const QString body =
            co_await fetchThroughProxy(url, headers, port, kPreProxyOpenTimeout, kPreProxyHeadTimeout, headerLog);
        log(QStringLiteral("✅ 前置代理拉取成功，长度: %1").arg(body.size()));
        // Reset as soon as the proxy has delivered a reply with status 200, even when its body is
        // empty.
        m_preProxy.resetFailureCount();
        co_return decodeIfBase64(body);
    } catch (...) {
        // The count works towards a node switch. The exception still goes on, and
        // fetchWithTransport answers it with a direct download.
        m_preProxy.recordFailure();
        throw;
    }
}

QCoro::Task<QString> SubscriptionService::fetchViaUserProxy(QString url, HeaderMap headers)
{
    log(QString(59, QChar(0x2550)));
    log(QStringLiteral("通过代理拉取订阅"));
    log(QStringLiteral("URL: ") + masked(url));
    // Holds the exception until after the handlers, because the direct fallback needs a co_await
    // and a catch block cannot contain one.
    std::exception_ptr failure;
    bool coreUp = false;
    try {
        coreUp = co_await m_coreStarter.startCoreForSubscriptionFetch();
    } catch (...) {
        failure = std::current_exception();
    }
    // The direct download's own failure goes to the caller, it is not tried twice.
    if (!failure && !coreUp) {
        log(QStringLiteral("⚠️ 内核启动失败，回退直连"));
        co_return co_await fetchDirect(url, headers);
    }
    if (!failure) {
        try {
            // Read after the start attempt, which can change which core is up: the user's own core
            // serves the mixed port, the minimal configuration the port above it.
            const int port = m_state.coreReady ? m_context.mixedPort() : m_context.mixedPort() + 1;
            log(QStringLiteral("代理: 127.0.0.1:%1").arg(port));
            const QString headerLog = QStringLiteral("代理请求头 User-Agent: ") + m_context.userAgent();
            const QString body =
                co_await fetchThroughProxy(url, headers, port, kUserProxyOpenTimeout, kUserProxyHeadTimeout, headerLog);
            log(QStringLiteral("✅ 代理拉取成功，长度: %1").arg(body.size()));
            QString decoded = decodeIfBase64(body);
            // An empty body is returned as it is, without a direct retry and without a recorded
            // transport; selectHostAndFetch then moves on to its next address, if one is left.
            if (!decoded.isEmpty())
                m_lastTransport = SubscriptionTransport::userProxy;
            co_return decoded;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Reached when the starter threw or when the proxied download or its decoding did.
    log(QStringLiteral("⚠️ 代理拉取失败: ") + errorOf(failure));
    log(QStringLiteral("➡️ 回退直连..."));
    co_return co_await fetchDirect(url, headers);
}

// Stores text, URL and headers as one set for loadCachedSubscription. Failures are logged and
// swallowed, so the caller can go on with the nodes it already has.
QCoro::Task<> SubscriptionService::cacheSubscription(QString text, QString url, QMap<QString, QString> headers)
{
    try {
        bool stored = co_await m_storage.write(kCachedConfigKey, text);
        // The write stands left of && so that it runs even after an earlier one failed; the other
        // way round, short-circuiting would skip it.
        stored = co_await m_storage.write(kCachedFetchUrlKey, url) && stored;
        if (!headers.isEmpty()) {
            Json object = Json::object();
            for (auto it = headers.begin(); it != headers.end(); ++it)
                object[it.key().toStdString()] = it.value().toStdString();
            stored = co_await m_storage.write(kCachedHeadersKey, QString::fromStdString(object.dump())) && stored;
        } else {
            // Headers of an older fetch must not pair with this URL.
            stored = co_await m_storage.remove(kCachedHeadersKey) && stored;
        }
        // Thrown to land in the handler below, so a refused write and a throwing one are logged in
        // one place. Entries already written stay.
        if (!stored)
            throw std::runtime_error("secure storage not saved");
        log(QStringLiteral("💾 订阅已缓存到本地"));
    } catch (...) {
        log(QStringLiteral("⚠️ 订阅缓存失败: ") + errorOf(std::current_exception()));
    }
}

// Rebuilds a subscription from storage, or gives none when the text is missing, empty, without
// nodes, or when reading throws. The text is parsed again because the nodes themselves are not
// stored.
QCoro::Task<std::optional<Subscription>> SubscriptionService::loadCachedSubscription()
{
    try {
        const std::optional<QString> text = co_await m_storage.read(kCachedConfigKey);
        if (!text || text->isEmpty())
            co_return std::nullopt;
        QList<ProxyNode> nodes = ProtocolParser::parse(*text);
        if (nodes.isEmpty())
            co_return std::nullopt;
        // Set only once the text has yielded nodes, so an unusable stored text does not replace
        // the one in memory.
        m_cachedConfig = *text;
        std::optional<QString> url = co_await m_storage.read(kCachedFetchUrlKey);
        if (url && url->isEmpty())
            url.reset();
        QMap<QString, QString> headers;
        const std::optional<QString> headerText = co_await m_storage.read(kCachedHeadersKey);
        if (headerText && !headerText->isEmpty()) {
            const Json object = Json::parse(headerText->toStdString());
            if (object.is_object()) {
                for (auto it = object.begin(); it != object.end(); ++it) {
                    // Values that are not strings are skipped, as get<std::string> would throw on
                    // them and the whole cache would count as unreadable.
                    if (it.value().is_string())
                        headers.insert(QString::fromStdString(it.key()),
                                       QString::fromStdString(it.value().get<std::string>()));
                }
            }
        }
        co_return Subscription::cached(std::move(nodes), m_clock.now(), url, std::move(headers));
    } catch (...) {
        log(QStringLiteral("⚠️ 读取订阅缓存失败: ") + errorOf(std::current_exception()));
        co_return std::nullopt;
    }
}

// Forgets the text and the preferred host but leaves storage alone, so the next failed fetch can
// still load the cached copy.
void SubscriptionService::clearMemory()
{
    m_cachedConfig.reset();
    m_lastSuccessfulHost.reset();
}

QCoro::Task<> SubscriptionService::clearCache()
{
    // Memory goes first: the removals below suspend, and a configuration generated meanwhile
    // should no longer find the old text.
    clearMemory();
    co_await m_storage.remove(kCachedConfigKey);
    co_await m_storage.remove(kCachedFetchUrlKey);
    co_await m_storage.remove(kCachedHeadersKey);
}

}  // namespace tamsel
