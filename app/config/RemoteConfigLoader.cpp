/*
 * Obtains the application configuration, and sections of it kept elsewhere, from web addresses or
 * from DNS TXT records asked over HTTPS. loadConfig tries its locations in order, then the bundled
 * asset, then the built-in default, and records which one served. Fetched text is read as plain
 * JSON first and as protected content second, for the configuration as for the sections. The
 * loader may be destroyed while a request is pending, so code that uses it after an await either
 * checks a Lifetime watch taken before, or relies on the awaited function throwing once the loader
 * is gone.
 */
#include "config/RemoteConfigLoader.h"

#include "BuildSettings.h"
#include "config/AssetDecoder.h"
#include "config/ConfigFieldReaders.h"
#include "config/ProtectedContent.h"
#include "net/HttpClient.h"
#include "net/LogRedaction.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QStringDecoder>
#include <QUrlQuery>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace tamsel {

namespace {

const QString kParseFailed = QStringLiteral("Failed to parse config content");

// Malformed JSON and a valid value of another kind both end in an exception, so callers need one
// catch for the two.
Json decodeObject(const QString &text)
{
    Json value = parseJson(text);
    if (!value.is_object())
        throw JsonError(toStd(QStringLiteral("FormatException: expected a JSON object, found ") + jsonTypeName(value)));
    return value;
}

// A declared charset wins; without one JSON is UTF-8 and anything else Latin-1.
QString bodyText(const HttpResponse &response)
{
    const QString contentType = response.contentType();
    if (const auto charset = charsetOf(contentType); charset && !charset->isEmpty()) {
        QStringDecoder decoder(charset->toLatin1().constData());
        // A charset the decoder does not know falls through to the rules below instead of failing.
        if (decoder.isValid())
            return decoder.decode(response.body);
    }
    // Parameters and letter case are removed first: "Application/JSON; v=1" compares as
    // "application/json".
    const QString mediaType = contentType.section(u';', 0, 0).trimmed().toLower();
    if (mediaType == u"application/json")
        return QString::fromUtf8(response.body);
    return QString::fromLatin1(response.body);
}

bool isHttpSource(const QString &source)
{
    // Whatever does not start with one of these schemes is treated by fetchText as a DNS name.
    return source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"));
}

QString secondsText(Millis bound)
{
    const qint64 ms = bound.count();
    // Whole seconds are printed without a fraction: 5000 ms gives "5", 1500 ms gives "1.5".
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(double(ms) / 1000.0);
}

QString listText(const QStringList &items)
{
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << fromStd(it.key());
    return keys;
}

// A free function, so it can be called when no member may be touched any more. The exception
// travels up through the awaiting coroutines and ends them.
[[noreturn]] void loaderGone()
{
    throw std::runtime_error("RemoteConfigLoader was destroyed");
}

// Closes a short-lived client when the request ends, however it ends.
struct ClosesClient {
    std::shared_ptr<HttpClient> client;
    ~ClosesClient() { client->close(); }
};

// Both parameters are taken by value so that they live in the coroutine frame across the await.
// This is the strong reference that keeps the client alive, since the loader's own list holds weak
// ones.
QCoro::Task<HttpResponse> exchange(std::shared_ptr<HttpClient> client, HttpRequest request)
{
    // Must exist before the await, so that a failed request closes the client too.
    const ClosesClient closer{client};
    HttpResponse response = co_await client->send(std::move(request));
    co_return response;
}

// The first two sections' decoding: a reader throws on a value it cannot read
// and answers nothing for a value of another kind.
template<typename T, typename Read>
std::optional<T> decodeOrRestore(RemoteConfigLoader &loader, const QString &tag, const QString &text, Read read)
{
    try {
        // A reader that answers nothing ends the matter here without decryption. An exception,
        // from the parser or the reader, leads on to it.
        return read(parseJson(text));
    } catch (const std::exception &) {
        appLog(tag + QStringLiteral(" 内容非 JSON，尝试解密..."));
    }
    const std::optional<QString> restored = loader.restoreProtectedContent(text);
    if (!restored)
        return std::nullopt;
    try {
        return read(parseJson(*restored));
    } catch (const std::exception &e) {
        appLog(tag + QStringLiteral(" 解密后仍非有效 JSON: ") + errorText(e));
        return std::nullopt;
    }
}

// The other sections' decoding: plain JSON object, else protected content.
template<typename T, typename Read>
std::optional<T> decodeObjectOrRestore(RemoteConfigLoader &loader, const QString &tag, const QString &text, Read read)
{
    const QString trimmed = text.trimmed();
    // The brace is a cheap test: Base64 has no such character, so protected content never takes
    // this branch.
    if (trimmed.startsWith(u'{')) {
        try {
            const Json object = decodeObject(trimmed);
            appLog(tag + QStringLiteral(" ✓ 检测到明文 JSON，直接解析"));
            // The reader runs inside the try as well, so an object it refuses is also passed on to
            // decryption.
            return read(object);
        } catch (const std::exception &e) {
            appLog(tag + QStringLiteral(" JSON 解析失败: ") + errorText(e) + QStringLiteral("，尝试解密..."));
        }
    }
    // Reached for text without a brace and also after plain reading has failed.
    appLog(tag + QStringLiteral(" 🔐 检测到加密内容，开始解密..."));
    const std::optional<QString> restored = loader.restoreProtectedContent(trimmed);
    if (!restored) {
        appLog(tag + QStringLiteral(" ❌ 解密失败"));
        return std::nullopt;
    }
    try {
        return read(decodeObject(restored->trimmed()));
    } catch (const std::exception &e) {
        appLog(tag + QStringLiteral(" ❌ JSON 解析失败: ") + errorText(e));
        return std::nullopt;
    }
}

std::optional<QList<QuickLink>> readQuickLinkList(const Json &value)
{
    // An object with an address is refused, so loaded content cannot point to yet another source.
    // For a list the items are set, if perhaps empty.
    if (!value.is_array())
        return std::nullopt;
    return QuickLinksConfig::fromJson(&value).items;
}

// A bare list and a full object are both accepted; each has its own reader.
std::optional<CampusNetworkConfig> readCampusNetwork(const Json &value)
{
    if (value.is_array())
        return CampusNetworkConfig::fromJsonArray(value);
    if (value.is_object())
        return CampusNetworkConfig::fromJson(value);
    return std::nullopt;
}

}  // namespace

RemoteConfigSettings RemoteConfigSettings::builtIn()
{
    RemoteConfigSettings settings;
    settings.locations = splitList(QString::fromUtf8(build::kConfigLocations));
    settings.dohResolvers = splitList(QString::fromUtf8(build::kDohResolvers));
    return settings;
}

QStringList RemoteConfigSettings::splitList(const QString &text)
{
    QStringList parts;
    // Blank pieces are dropped: " a, ,b " gives a and b. An empty text splits into one blank piece
    // and so gives an empty list.
    for (const QString &part : text.split(u',')) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    return parts;
}

// The DNS settings and the user agent are kept as functions and called when a query or request is
// made, so it uses the values of that moment. Either function may be empty; the callers test for
// that.
RemoteConfigLoader::RemoteConfigLoader(Clock &clock, RemoteConfigSettings settings, DnsSettingsSource dns,
                                       UserAgentSource userAgent)
    : m_clock(clock), m_settings(std::move(settings)), m_dns(std::move(dns)), m_userAgent(std::move(userAgent))
{}

RemoteConfigLoader::~RemoteConfigLoader()
{
    // Requests still running end now; their coroutines see the loader gone.
    m_life.end();
    // The list is moved out so that the loop does not depend on the member while clients are being
    // closed. Expired entries belong to requests that have finished.
    const auto clients = std::move(m_clients);
    for (const auto &weak : clients) {
        if (auto client = weak.lock())
            client->close();
    }
}

// --- The configuration ---

QCoro::Task<AppConfig> RemoteConfigLoader::loadConfig()
{
    // The watch lives in the coroutine frame and can still be asked when the loader, and m_life
    // with it, is gone. It has to be taken before the first await.
    const Lifetime::Watch alive = m_life.watch();
    QStringList locations;
    // Blank entries are removed before counting, so index 0 below is the first real location and
    // gets the first timeout.
    for (const QString &location : m_settings.locations) {
        if (!location.trimmed().isEmpty())
            locations << location.trimmed();
    }
    if (locations.isEmpty()) {
        appLog(QStringLiteral("[Config] 未配置 OSS URL，使用本地配置"));
    } else {
        for (qsizetype i = 0; i < locations.size(); ++i) {
            const QString location = locations[i];
            // With three locations the first gets firstLocationTimeout and the other two
            // laterLocationTimeout.
            const Millis bound = i == 0 ? m_settings.firstLocationTimeout : m_settings.laterLocationTimeout;
            appLog(QStringLiteral("[Config] 尝试从 OSS 加载: ") + location + QStringLiteral(" (超时: ")
                   + secondsText(bound) + QStringLiteral("s)"));
            std::optional<AppConfig> loaded;
            QString failure;
            try {
                const QString text = co_await fetchText(location, bound);
                // Keeps parseConfigContent from running on a destroyed loader. The exception is
                // caught just below like any other, so the check after the catch is the one that
                // ends the coroutine.
                if (!alive.alive())
                    loaderGone();
                loaded = parseConfigContent(text);
            } catch (const std::exception &e) {
                failure = errorText(e);
            }
            // A request cut short by the destructor arrives as an ordinary failure. Without this
            // check the loop would go on to read the settings of a destroyed object.
            if (!alive.alive())
                loaderGone();
            if (loaded) {
                appLog(QStringLiteral("[Config] ✅ OSS 加载成功: ") + location);
                // Origin and location are set together, and only after the content has parsed, so
                // a failed attempt leaves them unchanged.
                m_lastOrigin = Origin::location;
                m_lastLocation = location;
                co_return std::move(*loaded);
            }
            appLog(QStringLiteral("[Config] ❌ OSS 加载失败 (") + location + QStringLiteral("): ") + failure);
        }
        appLog(QStringLiteral("[Config] 所有 OSS 都失败，降级到本地配置"));
    }
    // Reached when no location is configured or when each one has failed.
    AppConfig config = co_await loadLocalOrDefault();
    co_return config;
}

QCoro::Task<AppConfig> RemoteConfigLoader::loadLocalOrDefault()
{
    const Lifetime::Watch alive = m_life.watch();
    QString failure;
    try {
        AppConfig config = co_await loadLocalConfig();
        if (!alive.alive())
            loaderGone();
        m_lastOrigin = Origin::asset;
        // The location is meaningful for Origin::location only, so the other two outcomes clear
        // it.
        m_lastLocation.clear();
        co_return config;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // The same second check as in loadConfig, needed before the members below are written.
    if (!alive.alive())
        loaderGone();
    appLog(QStringLiteral("[AppConfigService] Local config also failed: ") + failure);
    appLog(QStringLiteral("[AppConfigService] Using default config as final fallback"));
    m_lastOrigin = Origin::builtInDefault;
    m_lastLocation.clear();
    co_return copyOf(*AppConfig::builtInDefault());
}

// Nothing is awaited here. An unreadable asset or unusable content leaves as an exception, which
// loadLocalOrDefault answers with the default.
QCoro::Task<AppConfig> RemoteConfigLoader::loadLocalConfig()
{
    appLog(QStringLiteral("[Config] 从本地文件加载: ") + assetName());
    const QString text = AssetDecoder::readText(m_settings.assetPath);
    appLog(QStringLiteral("[Config] 本地文件读取成功，长度: ") + QString::number(text.size()));
    co_return parseConfigContent(text);
}

QString RemoteConfigLoader::assetName() const
{
    const QString &path = m_settings.assetPath;
    // Removes the resource prefix: ":/config/app.json" becomes "config/app.json". Other paths are
    // left as they are.
    return path.startsWith(QLatin1String(":/")) ? path.mid(2) : path;
}

// Returns a configuration or throws; there is no empty result. A throw makes loadConfig try its
// next location.
AppConfig RemoteConfigLoader::parseConfigContent(const QString &content)
{
    const QString text = content.trimmed();
    appLog(QStringLiteral("[Config] 开始解析配置，内容长度: ") + QString::number(text.size()));
    appLog(QStringLiteral("[Config] 内容前20字符: ") + text.left(20) + QStringLiteral("..."));

    if (text.startsWith(u'{')) {
        try {
            const Json object = decodeObject(text);
            appLog(QStringLiteral("[Config] ✓ 解析为明文 JSON 成功"));
            logObjectSummary(object);
            // Still inside the try: if the object cannot be turned into a configuration, the text
            // is tried as protected content next.
            const ConfigParseResult result = AppConfig::fromJson(object);
            const QList<CustomHeader> &headers = result.config.customHeaders();
            if (!headers.isEmpty()) {
                appLog(QStringLiteral("[Config] 📋 自定义请求头: ") + QString::number(headers.size())
                       + QStringLiteral(" 个"));
                // Custom headers often carry credentials: the value stays out of the log.
                for (const CustomHeader &header : headers)
                    appLog(QStringLiteral("[Config]   - ") + header.key + QStringLiteral(": ") + kRedacted
                           + QStringLiteral(" (scope: ") + enumText(header.scope).section(u'.', -1)
                           + QStringLiteral(")"));
            }
            // Comes after the last step that decides the parse, so the recorded values belong to
            // the configuration returned.
            recordParse(result, object);
            return result.config;
        } catch (const std::exception &e) {
            appLog(QStringLiteral("[Config] JSON 解析失败: ") + errorText(e) + QStringLiteral("，尝试处理..."));
        }
    }

    appLog(QStringLiteral("[Config] 检测为处理后的格式，开始还原..."));
    const std::optional<QString> restored = restoreProtectedContent(text);
    // An empty plain text counts as a failed restore.
    if (restored && !restored->isEmpty()) {
        appLog(QStringLiteral("[Config] ✓ 还原成功，长度: ") + QString::number(restored->size()));
        // No catch surrounds this second attempt, since there is no further format to try; errors
        // go straight to the caller.
        const Json object = decodeObject(*restored);
        appLog(QStringLiteral("[Config] ✓ JSON 解析成功"));
        logObjectSummary(object);
        const ConfigParseResult result = AppConfig::fromJson(object);
        recordParse(result, object);
        return result.config;
    }
    appLog(QStringLiteral("[Config] ✗ 配置解析失败"));
    throw std::runtime_error(toStd(kParseFailed));
}

void RemoteConfigLoader::logObjectSummary(const Json &object) const
{
    appLog(QStringLiteral("[Config] JSON keys: ") + listText(keysOf(object)));
    const auto campus = object.find("campusNetwork");
    const bool hasCampus = campus != object.end();
    appLog(QStringLiteral("[Config] campusNetwork 存在: ")
           + (hasCampus ? QStringLiteral("true") : QStringLiteral("false")));
    if (hasCampus)
        appLog(QStringLiteral("[Config] campusNetwork 值: ") + textForm(*campus));
}

// The three values change only once a parse has succeeded whole.
void RemoteConfigLoader::recordParse(const ConfigParseResult &result, const Json &object)
{
    // The object is stored as it was received, including fields that failed to parse. A later
    // failed parse leaves this one in place.
    m_raw = object;
    m_failedKeys = result.failedFields;
    m_failedCount = result.failedCount;
    if (result.failedCount > 0) {
        appLog(QStringLiteral("[Config] ⚠️ 解析失败字段数: ") + QString::number(result.failedCount));
        appLog(QStringLiteral("[Config] ⚠️ 失败字段: ") + listText(result.failedFields));
    }
}

// --- Fetching ---

std::shared_ptr<HttpClient> RemoteConfigLoader::shortLivedClient(Millis bound)
{
    HttpClientSettings settings;
    // The bound covers the whole request, not a single read.
    settings.totalTimeout = bound;
    // Every status comes back as a response; the callers judge it.
    settings.maxAcceptedStatus = 599;
    auto client = HttpClient::create(m_clock, HttpRoute::direct(), std::move(settings), {});
    // Clears out finished clients on each new request, so the list does not grow by one entry for
    // every fetch. The entries are weak: they let the destructor close a running client without
    // keeping it alive.
    std::erase_if(m_clients, [](const std::weak_ptr<HttpClient> &weak) { return weak.expired(); });
    m_clients.push_back(client);
    return client;
}

// Arguments are taken by value because a reference could dangle while the coroutine is suspended.
// Members are used only before the await, so no watch is needed.
QCoro::Task<HttpResponse> RemoteConfigLoader::get(QUrl url, HeaderMap headers, Millis bound)
{
    HttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    auto client = shortLivedClient(bound);
    HttpResponse response = co_await exchange(std::move(client), std::move(request));
    co_return response;
}

// Fails by exception, unlike fetchUrl, which returns nothing.
QCoro::Task<QString> RemoteConfigLoader::fetchText(QString source, std::optional<Millis> timeout)
{
    // The caller's timeout applies to web addresses; a DNS lookup uses dohTimeout for each
    // resolver instead.
    if (!isHttpSource(source)) {
        appLog(QStringLiteral("[Config] 🔍 检测到 DNS TXT 记录格式: ") + source);
        QString text = co_await fetchDnsTxt(source);
        co_return text;
    }
    const Lifetime::Watch alive = m_life.watch();
    // Without a user agent function the header is sent with an empty value.
    const HeaderMap headers{{QStringLiteral("User-Agent"), m_userAgent ? m_userAgent() : QString()}};
    const HttpResponse response = co_await get(urlFromText(source), headers, timeout.value_or(m_settings.urlTimeout));
    if (!alive.alive())
        loaderGone();
    // Error statuses arrive as normal responses because of the raised limit in shortLivedClient,
    // so they have to be refused here. Any other 2xx status is refused too.
    if (response.statusCode != 200)
        throw std::runtime_error("HTTP " + std::to_string(response.statusCode));
    co_return bodyText(response);
}

// Failures are logged and answered with nothing, which lets fetchSectionTextOrDns go on to the DNS
// name.
QCoro::Task<std::optional<QString>> RemoteConfigLoader::fetchUrl(QString url)
{
    const Lifetime::Watch alive = m_life.watch();
    const HeaderMap headers{{QStringLiteral("User-Agent"), m_userAgent ? m_userAgent() : QString()}};
    std::optional<HttpResponse> response;
    QString failure;
    try {
        response = co_await get(urlFromText(url), headers, m_settings.urlTimeout);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // A vanished loader gives the same empty result as a failed request, so a caller that goes on
    // using the loader must check its own watch.
    if (!alive.alive())
        co_return std::nullopt;
    if (!response) {
        appLog(QStringLiteral("[RemoteConfigLoader] ✗ URL 请求异常: ") + failure);
        co_return std::nullopt;
    }
    if (response->statusCode != 200) {
        appLog(QStringLiteral("[RemoteConfigLoader] ✗ URL 请求失败: HTTP ") + QString::number(response->statusCode));
        co_return std::nullopt;
    }
    QString text = bodyText(*response);
    appLog(QStringLiteral("[RemoteConfigLoader] ✓ URL 请求成功，长度: ") + QString::number(text.size()));
    co_return text;
}

QCoro::Task<QString> RemoteConfigLoader::fetchDnsTxt(QString name)
{
    const Lifetime::Watch alive = m_life.watch();
    // Without a settings function the DNS section of the built-in default applies.
    const DnsConfig dns = m_dns ? m_dns() : AppConfig::builtInDefault()->dns();
    QStringList custom;
    // Only entries with an https address can serve as resolvers here; other kinds in the list are
    // passed over.
    if (dns.enabled) {
        for (const QString &entry : dns.appBootstrapDns) {
            if (entry.toLower().startsWith(QLatin1String("https://")))
                custom << entry;
        }
    }
    // Custom resolvers replace the built-in ones and are not added to them. The built-in list
    // serves when the DNS settings are disabled or hold no https entry.
    const QStringList resolvers = custom.isEmpty() ? m_settings.dohResolvers : custom;
    appLog(QStringLiteral("[Config] 🔎 DoH 查询 TXT(") + name + QStringLiteral("): ")
           + (custom.isEmpty() ? QStringLiteral("hardcoded(%1)").arg(m_settings.dohResolvers.size())
                               : QStringLiteral("custom(%1)").arg(custom.size()))
           + (dns.enabled ? QString() : QStringLiteral(" [DnsConfig.enabled=false]")));

    for (const QString &resolver : resolvers) {
        appLog(QStringLiteral("[Config] 🌐 尝试 DoH 服务: ") + resolver);
        QUrl url = urlFromText(resolver);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("name"), name);
        query.addQueryItem(QStringLiteral("type"), QStringLiteral("TXT"));
        // setQuery replaces any query the resolver address already had.
        url.setQuery(query);
        const HeaderMap headers{{QStringLiteral("Accept"), QStringLiteral("application/dns-json")},
                                {QStringLiteral("User-Agent"), m_userAgent ? m_userAgent() : QString()}};
        std::optional<HttpResponse> response;
        QString failure;
        try {
            response = co_await get(url, headers, m_settings.dohTimeout);
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        // Needed before the next round as well as before parsing, since the loop reads the
        // settings and the user agent function again.
        if (!alive.alive())
            loaderGone();
        if (!response) {
            appLog(QStringLiteral("[Config] ❌ DoH 查询失败 (") + resolver + QStringLiteral("): ") + failure);
            continue;
        }
        // This and each later problem with an answer moves on to the next resolver; none ends the
        // lookup.
        if (response->statusCode != 200)
            continue;

        QStringList texts;
        // Declared outside the try so that an answer with no records can be told apart from one
        // whose records are all of other types, each with its own log line.
        bool emptyAnswer = false;
        try {
            const Json body = decodeObject(bodyText(*response));
            const Json *answer = member(body, "Answer");
            // A missing Answer is an ordinary empty reply, but one of another kind is an error.
            if (answer && !answer->is_array())
                throw JsonError(toStd(QStringLiteral("Answer is no list but ") + jsonTypeName(*answer)));
            emptyAnswer = !answer || answer->empty();
            if (!emptyAnswer) {
                for (const Json &record : *answer) {
                    const Json *type = member(record, "type");
                    const Json *data = member(record, "data");
                    // 16 is the DNS type number of TXT. Other records, such as the CNAME that led
                    // to the name, are skipped, and so is one whose data is no text.
                    if (!type || asNumber(*type) != 16.0 || !data || !data->is_string())
                        continue;
                    QString text = *asText(*data);
                    // The outer quotes go first, which leaves abc" "def for the step below to
                    // join.
                    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
                        text = text.mid(1, text.size() - 2);
                    // The character strings of one record: "abc" "def" is abcdef.
                    text.remove(QStringLiteral("\" \""));
                    texts << text;
                }
            }
        } catch (const std::exception &e) {
            appLog(QStringLiteral("[Config] ❌ DoH 查询失败 (") + resolver + QStringLiteral("): ") + errorText(e));
            continue;
        }
        if (emptyAnswer) {
            appLog(QStringLiteral("[Config] ⚠️ DNS TXT 记录为空"));
            continue;
        }
        if (texts.isEmpty()) {
            appLog(QStringLiteral("[Config] ⚠️ 未找到 TXT 类型记录"));
            continue;
        }
        // Several TXT records form one content, joined in the order of the answer with nothing
        // between them.
        QString joined = texts.join(QString());
        appLog(QStringLiteral("[Config] ✅ DNS TXT 记录获取成功，长度: ") + QString::number(joined.size()));
        co_return joined;
    }
    // Also the outcome when the resolver list is empty, as the loop then never runs.
    throw std::runtime_error(toStd(QStringLiteral("所有 DoH 服务均失败，无法获取 DNS TXT 记录: ") + name));
}

// Uses no member of the loader. Its client is not entered in m_clients, so destroying a loader
// does not end the request. The status is left for the caller to judge.
QCoro::Task<HttpResponse> RemoteConfigLoader::httpHead(Clock &clock, QString url, HeaderMap headers, Millis timeout)
{
    HttpClientSettings settings;
    settings.totalTimeout = timeout;
    settings.maxAcceptedStatus = 599;
    auto client = HttpClient::create(clock, HttpRoute::direct(), std::move(settings), {});
    HttpRequest request;
    request.method = "HEAD";
    request.url = urlFromText(url);
    request.headers = std::move(headers);
    HttpResponse response = co_await exchange(std::move(client), std::move(request));
    co_return response;
}

// --- Protected content ---

std::optional<QString> RemoteConfigLoader::restoreProtectedContent(const QString &content)
{
    appLog(QStringLiteral("[Config] 🔐 开始处理受保护的配置内容..."));
    const ContentKeyPair &primary = protectedcontent::primaryKeys();
    // This is the member function, which logs the reason of a failure, not the one of the
    // namespace. The first pair that yields valid UTF-8 wins; whether the text is JSON is left to
    // the caller.
    if (auto plain = tryDecrypt(content, primary.key, primary.iv)) {
        appLog(QStringLiteral("[Config] ✅ 解密成功！原始: ") + QString::number(content.size())
               + QStringLiteral(" → 解密后: ") + QString::number(plain->size()));
        return plain;
    }
    appLog(QStringLiteral("[Config] 🔄 自定义 key 解密失败，回退尝试默认 key..."));
    const ContentKeyPair &fallback = protectedcontent::fallbackKeys();
    if (auto plain = tryDecrypt(content, fallback.key, fallback.iv)) {
        appLog(QStringLiteral("[Config] ✅ 使用默认 key/iv 解密成功！原始: ") + QString::number(content.size())
               + QStringLiteral(" → 解密后: ") + QString::number(plain->size()));
        return plain;
    }
    appLog(QStringLiteral("[Config] ❌ 默认 key/iv 也无法解密"));
    appLog(QStringLiteral("[Config] ❌ 所有 key/iv 都无法解密，将降级到本地配置"));
    return std::nullopt;
}

// Adds the log line to the namespace function. The error text is the only detail logged.
std::optional<QString> RemoteConfigLoader::tryDecrypt(const QString &content, const QString &keyText,
                                                      const QString &ivText)
{
    QString error;
    auto plain = protectedcontent::tryDecrypt(content, ContentKeyPair{keyText, ivText}, &error);
    if (!plain)
        appLog(QStringLiteral("[Config] ⚠️ 解密尝试失败: ") + error);
    return plain;
}

QString RemoteConfigLoader::configFingerprint(const QString &text)
{
    // An empty text has no last character to read, so it is answered before the indices are
    // computed.
    if (text.isEmpty())
        return QString();
    const qsizetype n = text.size();
    QStringList parts{QString::number(n)};
    // Samples five UTF-16 units. For "abcdefgh" n is 8 and the indices are 0, 2, 4, 6 and 7, which
    // gives 8_97_99_101_103_104. In shorter texts indices may coincide. Texts of equal length that
    // differ elsewhere share a fingerprint, so a match does not prove equality.
    for (qsizetype index : {qsizetype(0), n / 4, n / 2, 3 * n / 4, n - 1})
        parts << QString::number(text.at(index).unicode());
    return parts.join(u'_');
}

// --- Sections loaded from elsewhere ---

QCoro::Task<std::optional<QString>> RemoteConfigLoader::fetchSectionText(QString tag, SourceAddress source)
{
    std::optional<QString> text;
    // The URL excludes the DNS name: if it fails, the exception leaves this function and the name
    // is not tried. fetchSectionTextOrDns differs in just this.
    if (source.hasUrl()) {
        appLog(tag + QStringLiteral(" 从 URL 加载: ") + *source.url);
        text = co_await fetchText(*source.url);
    } else if (source.hasDns()) {
        appLog(tag + QStringLiteral(" 从 DNS TXT 加载: ") + *source.dns);
        text = co_await fetchDnsTxt(*source.dns);
    }
    // Also covers a source with neither address.
    if (!text || text->isEmpty()) {
        appLog(tag + QStringLiteral(" ⚠️ 无法获取远程内容"));
        co_return std::nullopt;
    }
    co_return text;
}

QCoro::Task<std::optional<QString>> RemoteConfigLoader::fetchSectionTextOrDns(QString tag, SourceAddress source)
{
    const Lifetime::Watch alive = m_life.watch();
    std::optional<QString> text;
    if (source.hasUrl()) {
        appLog(tag + QStringLiteral(" 从 URL 加载: ") + *source.url);
        text = co_await fetchUrl(*source.url);
        // fetchUrl answers nothing when the loader is gone, which would otherwise look like a
        // reason to try DNS on a destroyed object.
        if (!alive.alive())
            loaderGone();
    }
    // An empty body counts as a failed URL. If the lookup fails too, its exception goes to the
    // caller.
    if ((!text || text->isEmpty()) && source.hasDns()) {
        appLog(tag + QStringLiteral(" 从 DNS TXT 加载: ") + *source.dns);
        text = co_await fetchDnsTxt(*source.dns);
    }
    if (!text || text->isEmpty()) {
        appLog(tag + QStringLiteral(" ⚠️ 获取内容为空"));
        co_return std::nullopt;
    }
    co_return text;
}

QCoro::Task<std::optional<QList<QuickLink>>> RemoteConfigLoader::loadQuickLinks(SourceAddress source)
{
    const QString tag = QStringLiteral("[QuickLinks]");
    // Fetch errors pass through to the caller as exceptions. A destroyed loader also shows up as
    // one, so the use of *this below is reached only while the loader exists.
    const std::optional<QString> text = co_await fetchSectionText(tag, source);
    if (!text)
        co_return std::nullopt;
    // Nothing is returned for content that cannot be decoded, while an empty list is a valid
    // result.
    co_return decodeOrRestore<QList<QuickLink>>(*this, tag, *text, readQuickLinkList);
}

QCoro::Task<std::optional<CampusNetworkConfig>> RemoteConfigLoader::loadCampusNetwork(SourceAddress source)
{
    const QString tag = QStringLiteral("[CampusNetwork]");
    const std::optional<QString> text = co_await fetchSectionText(tag, source);
    if (!text)
        co_return std::nullopt;
    // The reader takes a list or an object, so the decoding that does not insist on an object is
    // used.
    co_return decodeOrRestore<CampusNetworkConfig>(*this, tag, *text, readCampusNetwork);
}

QCoro::Task<std::optional<ThemeConfig>> RemoteConfigLoader::loadThemeConfig(SourceAddress source)
{
    const QString tag = QStringLiteral("[ThemeConfig]");
    const std::optional<QString> text = co_await fetchSectionTextOrDns(tag, source);
    if (!text)
        co_return std::nullopt;
    // The decoder has already made sure of an object. An exception from the reader becomes an
    // empty result, after decryption has been tried.
    co_return decodeObjectOrRestore<ThemeConfig>(*this, tag, *text,
                                                 [](const Json &object) { return ThemeConfig::fromJson(object); });
}

QCoro::Task<std::optional<SSPanelConfig>> RemoteConfigLoader::loadSSPanelConfig(SourceAddress source)
{
    const QString tag = QStringLiteral("[SSPanelConfig]");
    // With both addresses set, the DNS name serves as the reserve for the URL.
    const std::optional<QString> text = co_await fetchSectionTextOrDns(tag, source);
    if (!text)
        co_return std::nullopt;
    co_return decodeObjectOrRestore<SSPanelConfig>(*this, tag, *text,
                                                   [](const Json &object) { return SSPanelConfig::fromJson(object); });
}

QCoro::Task<std::optional<UpdateInfo>> RemoteConfigLoader::loadUpdateInfo(SourceAddress source)
{
    const QString tag = QStringLiteral("[UpdateInfo]");
    const std::optional<QString> text = co_await fetchSectionTextOrDns(tag, source);
    if (!text)
        co_return std::nullopt;
    // As with the other object sections, an empty result means unusable content, while a failed
    // DNS lookup arrives as an exception.
    co_return decodeObjectOrRestore<UpdateInfo>(*this, tag, *text,
                                                [](const Json &object) { return UpdateInfo::fromJson(object); });
}

}  // namespace tamsel
