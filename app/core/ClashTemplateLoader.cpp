/*
 * Supplies configuration templates: a bundled one, a small one built in code for when that cannot
 * be read, and one combined from remote sources. setRulesSources sets the source list and, when it
 * changes, clears the cached remote template and the replace flag; loadRemoteTemplates answers
 * from that cache or downloads. mergeTemplate lays one template over another. The loading methods
 * are coroutines that may still be waiting when the loader is destroyed, so they consult a
 * Lifetime watch after a co_await before they touch members.
 */
#include "core/ClashTemplateLoader.h"

#include "config/AssetDecoder.h"
#include "core/ConnectivityProbe.h"
#include "core/DnsDefaults.h"
#include "core/TemplateFetcher.h"
#include "net/HttpClient.h"
#include "net/HttpResponse.h"
#include "net/NetworkPeers.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"
#include "util/YamlReader.h"

#include <QSet>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ClashConfigService] ");

void log(const QString &text)
{
    appLog(kTag + text);
}

QString lower(const QString &text)
{
    return text.toLower();
}

// Any other mode, an empty one included, counts as merging; likewise, any priority that isLow does
// not recognise counts as high.
bool isReplace(const ClashRulesConfig &source)
{
    return lower(source.mode) == QLatin1String("replace");
}

bool isLow(const ClashRulesConfig &source)
{
    return lower(source.priority) == QLatin1String("low");
}

// A document whose root is not a map raises an exception, which the callers catch: the bundled
// template then gives way to defaultConfig, and a remote source is skipped.
Json parseMap(const QString &text)
{
    Json parsed = YamlReader::read(text);
    if (!parsed.is_object())
        throw std::runtime_error("type '" + jsonTypeName(parsed).toStdString()
                                 + "' is not a subtype of type 'Map<dynamic, dynamic>'");
    return parsed;
}

bool isAscii(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// normalizeRulePolicy for ASCII text, without the trip through QString.
std::string normalizeAsciiRulePolicy(const std::string &rule)
{
    const std::size_t first = rule.find(',');
    const std::size_t second = first == std::string::npos ? first : rule.find(',', first + 1);
    if (second == std::string::npos)
        return rule;
    // Without a third comma find gives npos, and min turns that into the line's end. In "GEOIP,CN,
    // reject ,no-resolve" the policy between the second and third comma is trimmed and
    // capitalised, which gives "GEOIP,CN,REJECT,no-resolve".
    const std::size_t third = std::min(rule.find(',', second + 1), rule.size());
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t begin = second + 1;
    std::size_t end = third;
    while (begin < end && isSpace(rule[begin]))
        ++begin;
    while (end > begin && isSpace(rule[end - 1]))
        --end;
    std::string policy = rule.substr(begin, end - begin);
    for (char &c : policy)
        c = c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
    // Other policies are group or proxy names, where letter case counts, so the rule is returned
    // untouched. The result must agree with normalizeRulePolicy, or a rule would be treated
    // differently merely for holding a character beyond ASCII.
    if (policy != "reject" && policy != "direct" && policy != "reject-drop" && policy != "pass")
        return rule;
    for (char &c : policy)
        c = c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c;
    return rule.substr(0, second + 1) + policy + rule.substr(third);
}

Json textList(const QStringList &items)
{
    Json out = Json::array();
    for (const QString &item : items)
        out.push_back(item.toStdString());
    return out;
}

}  // namespace

ClashTemplateLoader::ClashTemplateLoader(TemplateFetcher &fetcher, const MixedPortSource &proxyPort, int controllerPort,
                                         AppConfigService &config, CustomRulesService &customRules, QString assetPath)
    : m_fetcher(fetcher), m_proxyPort(proxyPort), m_controllerPort(controllerPort), m_config(config),
      m_customRules(customRules), m_assetPath(std::move(assetPath))
{}

// Coroutines still waiting for an asset or a response see the ended lifetime when they resume, and
// return without using the destroyed object.
ClashTemplateLoader::~ClashTemplateLoader()
{
    m_life.end();
}

void ClashTemplateLoader::setRulesSources(const QList<ClashRulesConfig> &sources)
{
    QList<ClashRulesConfig> kept;
    for (const ClashRulesConfig &source : sources) {
        if (!source.url.isEmpty())
            kept.append(source);
    }
    // Order counts too, because downloadTemplates works through the list in sequence. An equal
    // list keeps the cached template and so saves a new download.
    bool same = kept.size() == m_rulesSources.size();
    for (qsizetype i = 0; same && i < kept.size(); ++i) {
        const ClashRulesConfig &a = kept[i];
        const ClashRulesConfig &b = m_rulesSources[i];
        same = a.url == b.url && a.mode == b.mode && a.priority == b.priority;
    }
    if (same)
        return;
    m_rulesSources = kept;
    m_remoteTemplateCache.reset();
    m_replaceMode = false;
}

// A template is cached only after it has been read and parsed, so a failure gives defaultConfig
// for this call, and the next call tries the asset again.
QCoro::Task<Json> ClashTemplateLoader::loadBuiltinTemplate()
{
    if (m_builtinTemplate)
        co_return copyOf(*m_builtinTemplate);
    const Lifetime::Watch alive = m_life.watch();
    try {
        const QString text = co_await AssetDecoder::loadAsset(m_assetPath);
        Json parsed = parseMap(text);
        if (alive.alive())
            m_builtinTemplate = parsed;
        log(QStringLiteral("内置规则模板加载成功"));
        co_return parsed;
    } catch (const std::exception &e) {
        log(QStringLiteral("加载内置规则模板失败: ") + errorText(e));
    }
    // defaultConfig reads members, so it may not run once the loader is gone; an empty object goes
    // back instead.
    if (!alive.alive())
        co_return Json::object();
    co_return defaultConfig();
}

// The groups start with empty `proxies` lists, which fillProxyGroups fills with the whole node
// list. The text $app_name stands in both the select group's name and the MATCH rule, and the two
// must stay equal, or the rule would point at no group.
Json ClashTemplateLoader::defaultConfig() const
{
    Json config = Json::object();
    config["mixed-port"] = m_proxyPort.mixedPort();
    // Only this machine may use the proxy port.
    config["allow-lan"] = false;
    config["mode"] = "rule";
    config["log-level"] = "info";
    config["external-controller"] = (QStringLiteral("127.0.0.1:") + QString::number(m_controllerPort)).toStdString();
    Json dns = Json::object();
    dns["enable"] = true;
    dns["ipv6"] = false;
    dns["nameserver"] = textList(DnsDefaults::bootstrapNameservers());
    config["dns"] = dns;
    config["proxies"] = Json::array();
    Json select = Json::object();
    select["name"] = "$app_name";
    select["type"] = "select";
    select["proxies"] = Json::array();
    Json autoSelect = Json::object();
    autoSelect["name"] = "♻️ 自动选择";
    autoSelect["type"] = "url-test";
    autoSelect["url"] = ConnectivityProbe::kUrl.toStdString();
    autoSelect["interval"] = 300;
    autoSelect["proxies"] = Json::array();
    config["proxy-groups"] = Json::array({select, autoSelect});
    config["rules"] = Json::array({"GEOIP,CN,DIRECT", "MATCH,$app_name"});
    return config;
}

// An empty result means there is no remote template to use: no sources are set, none of them
// loaded, or the loader is gone.
QCoro::Task<std::optional<Json>> ClashTemplateLoader::loadRemoteTemplates()
{
    log(QStringLiteral("🔍 检查远程规则模板..."));
    QStringList listed;
    for (const ClashRulesConfig &source : std::as_const(m_rulesSources))
        listed << source.url + QLatin1Char('(') + source.mode + QLatin1Char('/') + source.priority + QLatin1Char(')');
    log(QStringLiteral("📍 远程配置列表: [") + listed.join(QStringLiteral(", ")) + QLatin1Char(']'));
    if (m_rulesSources.isEmpty()) {
        log(QStringLiteral("⚠️ 未配置远程规则 URL，使用内置模板"));
        co_return std::nullopt;
    }
    if (m_remoteTemplateCache) {
        log(QStringLiteral("✅ 使用缓存的合并规则模板"));
        co_return copyOf(m_remoteTemplateCache);
    }
    const Lifetime::Watch alive = m_life.watch();
    try {
        std::optional<Json> result = co_await downloadTemplates();
        if (!alive.alive())
            co_return std::nullopt;
        co_return result;
    } catch (const std::exception &e) {
        if (alive.alive())
            log(QStringLiteral("❌ 加载远程规则模板失败: ") + errorText(e));
    }
    co_return std::nullopt;
}

// Goes through the sources in order; one that fails is logged and skipped. Say the first gives a
// and b, the second, of low priority, b and c, and the third d: `high` is then a, b, d and `low`
// is c, so the result reads a, b, d, c. Keys other than `rules` come from `base`, which is the
// last replace template or, without one, the first template loaded.
QCoro::Task<std::optional<Json>> ClashTemplateLoader::downloadTemplates()
{
    const Lifetime::Watch alive = m_life.watch();
    // The sources this download belongs to; a change meanwhile drops its result.
    const QList<ClashRulesConfig> sources = m_rulesSources;
    QStringList high;
    QStringList low;
    QSet<QString> seen;
    std::optional<Json> base;
    bool replaced = false;

    for (const ClashRulesConfig &source : sources) {
        log(QStringLiteral("🌐 正在从远程加载: ") + source.url + QStringLiteral(" (mode=") + source.mode
            + QStringLiteral(", priority=") + source.priority + QLatin1Char(')'));
        try {
            const HttpResponse response = co_await m_fetcher.get(urlFromText(source.url), kTemplateTimeout);
            if (!alive.alive())
                co_return std::nullopt;
            log(QStringLiteral("📥 HTTP 状态码: ") + QString::number(response.statusCode));
            if (response.statusCode != 200) {
                log(QStringLiteral("❌ 加载失败: HTTP ") + QString::number(response.statusCode));
                continue;
            }
            const QString contentType = response.contentType();
            const QString text =
                charsetOf(contentType) ? decodeHttpBody(response.body, contentType) : QString::fromUtf8(response.body);
            // Parsing comes before any change to the lists, so a replace source that fails to
            // parse leaves the rules collected so far in place.
            const Json remote = parseMap(text);
            const Json *rules = member(remote, "rules");
            QStringList ruleTexts;
            if (rules && rules->is_array()) {
                for (const Json &rule : *rules)
                    ruleTexts << textForm(rule);
            }
            if (isReplace(source)) {
                log(QStringLiteral("🔄 Replace 模式: 清空已有规则，使用此模板"));
                // All rules of a replace source go to `high` whatever its priority, and repeats
                // within it are kept. They are entered in `seen`, so that merging sources after it
                // add only what is new.
                replaced = true;
                high.clear();
                low.clear();
                seen.clear();
                for (const QString &rule : std::as_const(ruleTexts)) {
                    seen.insert(rule);
                    high.append(rule);
                }
                log(QStringLiteral("📦 Replace 规则数: ") + QString::number(ruleTexts.size()));
                base = remote;
            } else {
                if (!base)
                    base = remote;
                int added = 0;
                for (const QString &rule : std::as_const(ruleTexts)) {
                    if (seen.contains(rule))
                        continue;
                    seen.insert(rule);
                    (isLow(source) ? low : high).append(rule);
                    ++added;
                }
                if (!ruleTexts.isEmpty())
                    log(QStringLiteral("📦 从 ") + source.url + QStringLiteral(" 新增 ") + QString::number(added)
                        + QStringLiteral(" 条规则 (priority=") + source.priority + QLatin1Char(')'));
            }
        } catch (const std::exception &e) {
            // Ends the coroutine here, as the next turn of the loop would use m_fetcher of a
            // destroyed loader.
            if (!alive.alive())
                co_return std::nullopt;
            log(QStringLiteral("❌ 加载 ") + source.url + QStringLiteral(" 失败: ") + errorText(e));
        }
    }
    if (!base)
        co_return std::nullopt;

    (*base)["rules"] = textList(high + low);
    // If the source list changed during the download, neither the cache nor m_replaceMode is set,
    // though this caller still gets the template. The sizes are compared first so that indexing
    // m_rulesSources stays in range.
    if (m_rulesSources.size() == sources.size()) {
        // Stored only for the sources it was downloaded for.
        bool same = true;
        for (qsizetype i = 0; same && i < sources.size(); ++i)
            same = sources[i].url == m_rulesSources[i].url && sources[i].mode == m_rulesSources[i].mode
                   && sources[i].priority == m_rulesSources[i].priority;
        if (same) {
            m_remoteTemplateCache = base;
            if (replaced)
                m_replaceMode = true;
        }
    }
    const Json *dns = member(*base, "dns");
    if (dns && dns->is_object()) {
        log(QStringLiteral("📦 远程 DNS 配置:"));
        if (const Json *proxyServers = member(*dns, "proxy-server-nameserver"))
            log(QStringLiteral("  ✅ proxy-server-nameserver: ") + textForm(*proxyServers));
    }
    const Json *groups = member(*base, "proxy-groups");
    log(QStringLiteral("📦 远程代理组数量: ") + QString::number(groups && groups->is_array() ? groups->size() : 0));
    log(QStringLiteral("📦 合并后规则数量: ") + QString::number(high.size() + low.size()) + QStringLiteral(" (高优先: ")
        + QString::number(high.size()) + QStringLiteral(", 低优先: ") + QString::number(low.size()) + QLatin1Char(')'));
    log(QStringLiteral("✅ 远程规则模板加载成功"));
    co_return base;
}

// The overlay wins: objects are merged key by key, and other values, arrays such as `proxy-groups`
// included, replace the base's. A base dns of {enable: true, ipv6: false} under {ipv6: true} gives
// {enable: true, ipv6: true}. When both sides have a `rules` array, the overlay's rules come first
// and the base's follow, or are left out if `replace` is set.
Json ClashTemplateLoader::mergeTemplate(const Json &base, const Json &overlay, bool replace)
{
    Json result = base;
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        const std::string &key = it.key();
        const Json &value = it.value();
        auto current = result.find(key);
        if (key == "rules" && value.is_array() && current != result.end() && current->is_array()) {
            Json rules = Json::array();
            for (const Json &rule : value) {
                if (!rule.is_string()) {
                    rules.push_back(rule);
                    continue;
                }
                const std::string &text = rule.get_ref<const std::string &>();
                if (isAscii(text))
                    rules.push_back(normalizeAsciiRulePolicy(text));
                else
                    rules.push_back(normalizeRulePolicy(QString::fromStdString(text)).toStdString());
            }
            const QString n = QString::number(rules.size());
            const QString m = QString::number(current->size());
            if (!replace) {
                log(QStringLiteral("🔀 合并 rules: 远程 ") + n + QStringLiteral(" 条 + 内置 ") + m
                    + QStringLiteral(" 条"));
                // Placed behind the overlay's rules, as Clash stops at the first rule that
                // matches.
                for (const Json &rule : *current)
                    rules.push_back(rule);
                *current = std::move(rules);
            } else if (!rules.empty()) {
                log(QStringLiteral("🔄 Replace rules: 使用远程 ") + n + QStringLiteral(" 条规则（跳过内置 ") + m
                    + QStringLiteral(" 条）"));
                *current = std::move(rules);
            } else {
                // An empty overlay list does not wipe the base's rules, which would leave the
                // result without any.
                log(QStringLiteral("⚠️ Replace rules: 远程规则为空，保留内置 ") + m
                    + QStringLiteral(" 条规则作为兜底"));
            }
            continue;
        }
        if (current != result.end() && current->is_object() && value.is_object())
            *current = mergeTemplate(*current, value, replace);
        else
            result[key] = value;
    }
    return result;
}

QString ClashTemplateLoader::normalizeRulePolicy(const QString &rule)
{
    // The third field is found by counting plain commas. Fewer than three fields, as in
    // "MATCH,direct", means no change.
    QStringList fields = rule.split(QLatin1Char(','));
    if (fields.size() < 3)
        return rule;
    const QString policy = fields[2].trimmed().toLower();
    static const QSet<QString> builtIn{QStringLiteral("reject"), QStringLiteral("direct"),
                                       QStringLiteral("reject-drop"), QStringLiteral("pass")};
    if (!builtIn.contains(policy))
        return rule;
    fields[2] = fields[2].trimmed().toUpper();
    return fields.join(QLatin1Char(','));
}

}  // namespace tamsel
