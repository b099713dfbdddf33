/*
 * Builds one ordered list of rule lines from the user's text and from lists fetched by URL, and
 * keeps both sources and result in storage. init loads the stored state. Each edit then changes
 * the members, writes the changed source and runs mergeRules, which compiles the local text,
 * appends the cached remote lines and stores the result. Before the coroutines touch members after
 * a wait, they check a Lifetime watch, since the service may have been destroyed meanwhile.
 * Merging leaves m_hash alone; updateHash sets it in a separate call.
 */
#include "core/CustomRulesService.h"

#include "storage/SecureStorage.h"
#include "util/Async.h"
#include "util/Json.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QCryptographicHash>
#include <QSet>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[CustomRulesService] ");

void log(const QString &text)
{
    appLog(kTag + text);
}

const QSet<QString> &acceptedTypes()
{
    static const QSet<QString> types{
        QStringLiteral("DOMAIN"),  QStringLiteral("DOMAIN-SUFFIX"), QStringLiteral("DOMAIN-KEYWORD"),
        QStringLiteral("IP-CIDR"), QStringLiteral("IP-CIDR6"),      QStringLiteral("GEOIP"),
        QStringLiteral("MATCH"),
    };
    return types;
}

Json textArray(const QStringList &lines)
{
    Json out = Json::array();
    for (const QString &line : lines)
        out.push_back(line.toStdString());
    return out;
}

// Throws JsonError unless the value is an array of texts.
QStringList readTextArray(const Json &value)
{
    // A single wrong item rejects the whole array, so a caller gets either every line or an
    // exception.
    if (!value.is_array())
        throw JsonError("type '" + jsonTypeName(value).toStdString() + "' is not a subtype of type 'List<dynamic>'");
    QStringList out;
    for (const Json &item : value) {
        if (!item.is_string())
            throw JsonError("type '" + jsonTypeName(item).toStdString()
                            + "' is not a subtype of type 'String' in type cast");
        out.append(QString::fromStdString(item.get<std::string>()));
    }
    return out;
}

void logRules(const QStringList &rules)
{
    for (const QString &rule : rules)
        log(QStringLiteral("  - ") + rule);
}

// A stored JSON list of texts; an unreadable one is logged and counts as empty.
QStringList storedList(const QString &text, const QString &failure)
{
    try {
        return readTextArray(parseJson(text));
    } catch (const std::exception &e) {
        log(failure + errorText(e));
        return {};
    }
}

}  // namespace

CustomRulesService::CustomRulesService(SecureStorage &storage, std::shared_ptr<HttpClient> http,
                                       HttpClient::UserAgentProvider userAgent)
    : m_storage(storage), m_http(std::move(http)), m_userAgent(std::move(userAgent))
{}

CustomRulesService::~CustomRulesService()
{
    // A coroutine still waiting on storage or the network sees this through its watch and returns
    // without touching a member.
    m_life.end();
}

QCoro::Task<> CustomRulesService::init()
{
    const Lifetime::Watch alive = m_life.watch();
    const std::optional<QString> urls = co_await m_storage.read(kRemoteUrlsKey);
    if (!alive.alive())
        co_return;
    // An absent key keeps the current list, but an unreadable one empties it, because storedList
    // then answers with an empty list.
    if (urls)
        m_remoteUrls = storedList(*urls, QStringLiteral("解析远程 URL 列表失败: "));

    const std::optional<QString> local = co_await m_storage.read(kLocalKey);
    if (!alive.alive())
        co_return;
    // Here an absent key does clear the member, unlike the lists around it.
    m_localRules = local.value_or(QString());

    const std::optional<QString> cache = co_await m_storage.read(kRemoteCacheKey);
    if (!alive.alive())
        co_return;
    if (cache) {
        try {
            const Json parsed = parseJson(*cache);
            if (!parsed.is_object())
                throw JsonError("type '" + jsonTypeName(parsed).toStdString()
                                + "' is not a subtype of type 'Map<String, dynamic>'");
            // Passing each value through readTextArray keeps the rule that every cache entry is an
            // array of texts, which mergeRules and remoteRulesOf rely on when they read it back
            // without a catch. An unreadable entry ends the loop: those copied before it stay, and
            // the former cache is already replaced.
            m_remoteCache = Json::object();
            for (auto it = parsed.begin(); it != parsed.end(); ++it)
                m_remoteCache[it.key()] = textArray(readTextArray(it.value()));
            log(QStringLiteral("已从缓存加载 ") + QString::number(m_remoteCache.size())
                + QStringLiteral(" 个远程 URL 的规则"));
        } catch (const std::exception &e) {
            log(QStringLiteral("解析远程规则缓存失败: ") + errorText(e));
        }
    }

    const std::optional<QString> merged = co_await m_storage.read(kMergedKey);
    if (!alive.alive())
        co_return;
    if (merged)
        m_merged = storedList(*merged, QStringLiteral("解析缓存规则失败: "));

    const std::optional<QString> hash = co_await m_storage.read(kHashKey);
    if (!alive.alive())
        co_return;
    // Without a stored hash the value is computed from m_merged, so the merged list has to be
    // loaded before this step.
    m_hash = hash ? *hash : computeHash();
    log(QStringLiteral("初始化完成: ") + QString::number(m_remoteUrls.size()) + QStringLiteral(" 个远程 URL, 本地规则 ")
        + QString::number(m_localRules.size()) + QStringLiteral(" 字符, 缓存 ") + QString::number(m_merged.size())
        + QStringLiteral(" 条规则"));
}

// Positions in this list are the indexes removeLocalRule expects. The lines are not checked as
// rules, so one that compileRules would drop is still listed and can be removed.
QStringList CustomRulesService::localRuleLines() const
{
    QStringList lines;
    if (m_localRules.trimmed().isEmpty())
        return lines;
    for (const QString &raw : m_localRules.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            lines.append(line);
    }
    return lines;
}

// Takes plain rule lines as well as the items of a YAML "payload:" list. Lines it cannot use are
// logged and skipped, so one bad line does not cost the others.
QStringList CustomRulesService::compileRules(const QString &text)
{
    QStringList out;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line == QLatin1String("payload:"))
            continue;
        // The dash goes only when a space follows it; "-DOMAIN,a.com" keeps it and is dropped
        // below as an unknown type.
        if (line.startsWith(QLatin1String("- ")))
            line = line.mid(2).trimmed();
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() < 2) {
            log(QStringLiteral("忽略格式错误的规则: ") + line);
            continue;
        }
        // Only the comparison ignores case. The output keeps the type as it was written.
        if (!acceptedTypes().contains(fields[0].toUpper())) {
            log(QStringLiteral("忽略未知规则类型: ") + line);
            continue;
        }
        // Writing P for the default policy, "DOMAIN,a.com" becomes "DOMAIN,a.com,P". A third field
        // may be an option instead of a policy, and the policy has to stand before it:
        // "GEOIP,CN,no-resolve" becomes "GEOIP,CN,P,no-resolve". Lines with another third field,
        // or with more fields, pass unchanged.
        if (fields.size() == 2)
            out.append(line + QLatin1Char(',') + kDefaultPolicy);
        else if (fields.size() == 3 && fields[2].toLower() == QLatin1String("no-resolve"))
            out.append(fields[0] + QLatin1Char(',') + fields[1] + QLatin1Char(',') + kDefaultPolicy
                       + QStringLiteral(",no-resolve"));
        else
            out.append(line);
    }
    return out;
}

QString CustomRulesService::hashOf(const QStringList &rules)
{
    // Order counts: "a", "b" is hashed as "a|b" and "b", "a" as "b|a", which gives different
    // values. An empty list hashes the empty text and still yields 32 digits.
    return QString::fromLatin1(
        QCryptographicHash::hash(rules.join(QLatin1Char('|')).toUtf8(), QCryptographicHash::Md5).toHex());
}

QString CustomRulesService::computeHash() const
{
    return hashOf(m_merged);
}

void CustomRulesService::updateHash()
{
    // hash() answers with the new value at once, possibly before the store holds it.
    m_hash = computeHash();
    runDetached(m_storage.write(kHashKey, *m_hash), kTag + QStringLiteral("保存 hash 失败: "));
}

QCoro::Task<std::optional<QStringList>> CustomRulesService::fetchRemoteRules(QString url)
{
    HttpRequest request;
    request.url = urlFromText(url);
    // The provider is asked anew for each request. The check matters because calling an empty
    // std::function would throw.
    request.headers.set(QStringLiteral("User-Agent"), m_userAgent ? m_userAgent() : QString());
    // Error statuses should come back as responses, so that the check below can log their number.
    request.maxAcceptedStatus = 999;
    request.totalTimeout = kFetchTimeout;
    // The client outlives this exchange even when the service goes first.
    const std::shared_ptr<HttpClient> http = m_http;
    try {
        const HttpResponse response = co_await http->send(std::move(request));
        if (response.statusCode != 200) {
            log(QStringLiteral("HTTP 错误 ") + QString::number(response.statusCode) + QStringLiteral(": ") + url);
            co_return std::nullopt;
        }
        // Without a named charset, valid UTF-8 is read as UTF-8 so that
        // Chinese and emoji policy names arrive intact.
        QStringList rules = compileRules(decodeHttpBody(response.body, response.contentType()));
        log(QStringLiteral("从 ") + url + QStringLiteral(" 获取 ") + QString::number(rules.size())
            + QStringLiteral(" 条规则"));
        co_return rules;
    } catch (const std::exception &e) {
        log(QStringLiteral("获取远程规则失败: ") + url + QStringLiteral(", 错误: ") + errorText(e));
    }
    // Reached only after the catch above. No value means failure, which callers must tell apart
    // from a fetched list without a usable rule.
    co_return std::nullopt;
}

QCoro::Task<> CustomRulesService::saveRemoteState()
{
    const Lifetime::Watch alive = m_life.watch();
    // Both texts are made before the wait, so they describe the same state even when another call
    // changes the members during the write.
    const QString urls = dumpCompactText(textArray(m_remoteUrls));
    const QString cache = dumpCompactText(m_remoteCache);
    // One rewrite of the store for both: the cache can hold many thousands of rules.
    QList<std::pair<QString, QString>> entries;
    entries.append({kRemoteUrlsKey, urls});
    entries.append({kRemoteCacheKey, cache});
    co_await m_storage.writeAll(std::move(entries));
    if (!alive.alive())
        co_return;
    log(QStringLiteral("已保存 ") + QString::number(m_remoteUrls.size()) + QStringLiteral(" 个远程 URL 和规则缓存"));
}

QCoro::Task<> CustomRulesService::mergeRules()
{
    log(QStringLiteral("========== 开始合并规则 =========="));
    // Local lines come first and the remote lists follow in the order of m_remoteUrls. Duplicates
    // are kept.
    QStringList merged = compileRules(m_localRules);
    log(QStringLiteral("本地规则: ") + QString::number(merged.size()) + QStringLiteral(" 条"));
    logRules(merged);
    // Nothing in this loop suspends, so neither the URL list nor the cache can change under it.
    for (const QString &url : std::as_const(m_remoteUrls)) {
        // A URL can be without an entry, for instance after init found the stored cache
        // unreadable. It stays in the list and adds nothing until a refresh succeeds.
        const Json *cached = member(m_remoteCache, url.toStdString());
        if (!cached) {
            log(QStringLiteral("远程(") + url + QStringLiteral("): 无缓存"));
            continue;
        }
        // These lines went through compileRules when they were fetched, so they are appended as
        // they are.
        const QStringList rules = readTextArray(*cached);
        log(QStringLiteral("远程(") + url + QStringLiteral("): ") + QString::number(rules.size())
            + QStringLiteral(" 条"));
        logRules(rules);
        merged.append(rules);
    }
    // Set before the write, so mergedRules already answers with the new list while the store is
    // still busy.
    m_merged = merged;
    // This value serves only the log line below and is taken before the wait, during which
    // m_merged may change.
    const QString hash = computeHash();
    const Lifetime::Watch alive = m_life.watch();
    co_await m_storage.write(kMergedKey, dumpCompactText(textArray(merged)));
    if (!alive.alive())
        co_return;
    log(QStringLiteral("合并完成: 总计 ") + QString::number(merged.size()) + QStringLiteral(" 条, hash: ") + hash);
    log(QStringLiteral("========== 合并结束 =========="));
}

QCoro::Task<int> CustomRulesService::addRemoteUrl(QString url)
{
    url = url.trimmed();
    if (url.isEmpty())
        co_return -1;
    if (m_remoteUrls.contains(url)) {
        log(QStringLiteral("URL 已存在: ") + url);
        co_return -1;
    }
    const Lifetime::Watch alive = m_life.watch();
    // The fetch comes before any change, so a URL that cannot be fetched never enters the list or
    // the store.
    const std::optional<QStringList> rules = co_await fetchRemoteRules(url);
    if (!alive.alive())
        co_return -1;
    if (!rules) {
        log(QStringLiteral("获取远程规则失败: ") + url);
        co_return -1;
    }
    // Another call may have added it while this fetch ran.
    if (m_remoteUrls.contains(url)) {
        log(QStringLiteral("URL 已存在: ") + url);
        co_return -1;
    }
    m_remoteUrls.append(url);
    m_remoteCache[url.toStdString()] = textArray(*rules);
    co_await saveRemoteState();
    if (!alive.alive())
        co_return -1;
    co_await mergeRules();
    if (!alive.alive())
        co_return -1;
    log(QStringLiteral("添加远程 URL 成功: ") + url + QStringLiteral(" (") + QString::number(rules->size())
        + QStringLiteral(" 条规则)"));
    // 0 is still a success: the URL was added, but none of its lines passed compileRules.
    co_return int(rules->size());
}

QCoro::Task<> CustomRulesService::removeRemoteUrl(QString url)
{
    // The text is compared as given, without the trimming that addRemoteUrl does.
    if (!m_remoteUrls.contains(url))
        co_return;
    const Lifetime::Watch alive = m_life.watch();
    m_remoteUrls.removeAll(url);
    m_remoteCache.erase(url.toStdString());
    co_await saveRemoteState();
    if (!alive.alive())
        co_return;
    // The cache entry is gone by now, so this merge takes the URL's lines out of the result.
    co_await mergeRules();
    if (!alive.alive())
        co_return;
    log(QStringLiteral("移除远程 URL: ") + url);
}

QStringList CustomRulesService::remoteRulesOf(const QString &url) const
{
    const Json *cached = member(m_remoteCache, url.toStdString());
    return cached ? readTextArray(*cached) : QStringList();
}

QCoro::Task<int> CustomRulesService::refreshRemoteRules()
{
    log(QStringLiteral("========== 开始刷新远程规则 =========="));
    log(QStringLiteral("待刷新 URL 数量: ") + QString::number(m_remoteUrls.size()));
    const Lifetime::Watch alive = m_life.watch();
    // A copy: the list may change while a fetch runs.
    const QStringList urls = m_remoteUrls;
    int failed = 0;
    for (const QString &url : urls) {
        log(QStringLiteral("正在拉取: ") + url);
        const std::optional<QStringList> rules = co_await fetchRemoteRules(url);
        if (!alive.alive())
            co_return failed;
        if (!rules) {
            log(QStringLiteral("拉取失败"));
            ++failed;
            continue;
        }
        // A URL removed meanwhile gets no entry back.
        if (m_remoteUrls.contains(url))
            m_remoteCache[url.toStdString()] = textArray(*rules);
        log(QStringLiteral("拉取成功: ") + QString::number(rules->size()) + QStringLiteral(" 条规则"));
    }
    // One save and one merge serve the whole round, and they run even when every fetch failed.
    co_await saveRemoteState();
    if (!alive.alive())
        co_return failed;
    co_await mergeRules();
    if (!alive.alive())
        co_return failed;
    log(QStringLiteral("========== 刷新完成 =========="));
    co_return failed;
}

QCoro::Task<> CustomRulesService::removeLocalRule(int index)
{
    QStringList lines = localRuleLines();
    if (index < 0 || index >= lines.size())
        co_return;
    lines.removeAt(index);
    // The text is rebuilt from the listed lines, so comments and empty lines go along with the
    // removed rule. A text with the lines "# a", "X" and "Y" and index 0 leaves just "Y".
    m_localRules = lines.join(QLatin1Char('\n'));
    const Lifetime::Watch alive = m_life.watch();
    co_await m_storage.write(kLocalKey, m_localRules);
    if (!alive.alive())
        co_return;
    co_await mergeRules();
    if (!alive.alive())
        co_return;
    log(QStringLiteral("移除本地规则 #") + QString::number(index) + QStringLiteral("，剩余 ")
        + QString::number(lines.size()) + QStringLiteral(" 条"));
}

QCoro::Task<> CustomRulesService::clearLocalRules()
{
    m_localRules.clear();
    const Lifetime::Watch alive = m_life.watch();
    // An empty text is stored and the key stays; init reads an empty and an absent value alike.
    co_await m_storage.write(kLocalKey, QString());
    if (!alive.alive())
        co_return;
    co_await mergeRules();
    if (!alive.alive())
        co_return;
    log(QStringLiteral("本地规则已更新: 0 字符"));
}

QCoro::Task<> CustomRulesService::addStructuredRule(QString type, QString value, QString policy)
{
    // The parts are joined unchecked. mergeRules sends the line through compileRules, so a rule of
    // unknown type stays in the local text but does not reach the merged list.
    const QString rule = type + QLatin1Char(',') + value + QLatin1Char(',') + policy;
    // The newline keeps the new rule from running into the last line. An empty text, or one that
    // already ends in a newline, needs none.
    if (!m_localRules.isEmpty() && !m_localRules.endsWith(QLatin1Char('\n')))
        m_localRules += QLatin1Char('\n');
    m_localRules += rule;
    const Lifetime::Watch alive = m_life.watch();
    co_await m_storage.write(kLocalKey, m_localRules);
    if (!alive.alive())
        co_return;
    co_await mergeRules();
    if (!alive.alive())
        co_return;
    log(QStringLiteral("添加结构化规则: ") + rule);
}

}  // namespace tamsel
