// The group and rule steps of ClashTemplateLoader: filling the template's
// groups, the pre-proxy group, the user's custom rules and the rules for the
// application's own hosts.

#include "core/ClashTemplateLoader.h"

#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "core/ConnectivityProbe.h"
#include "core/CustomRulesService.h"
#include "core/EcmaRegex.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ClashConfigService] ");
const QString kProvider = QStringLiteral("subscription");

void log(const QString &text)
{
    appLog(kTag + text);
}

QString nameOf(const Json &group)
{
    const Json *name = member(group, "name");
    return name ? textForm(*name) : QString();
}

QStringList textsOf(const Json *list)
{
    QStringList out;
    if (list && list->is_array()) {
        out.reserve(qsizetype(list->size()));
        for (const Json &item : *list)
            out << textForm(item);
    }
    return out;
}

Json textList(const QStringList &items)
{
    Json out = Json::array();
    for (const QString &item : items)
        out.push_back(item.toStdString());
    return out;
}

// Node-name patterns of one filling, each compiled once.
class PatternCache {
public:
    // Null for a pattern that does not compile.
    const QRegularExpression *find(const QString &entry)
    {
        auto it = m_compiled.find(entry);
        if (it == m_compiled.end()) {
            // ECMAScript meaning of the pattern; letter case folds beyond ASCII as the i flag does.
            auto regex = std::make_shared<QRegularExpression>(
                EcmaRegex::translate(entry.mid(1, entry.size() - 2), EcmaRegex::none),
                QRegularExpression::CaseInsensitiveOption);
            if (regex->isValid())
                regex->optimize();
            it = m_compiled.insert(entry, regex->isValid() ? regex : nullptr);
        }
        return it.value().get();
    }

private:
    QHash<QString, std::shared_ptr<QRegularExpression>> m_compiled;
};

bool isSelectGroup(const Json &group)
{
    const Json *type = member(group, "type");
    return group.is_object() && type && textForm(*type) == QLatin1String("select") && !nameOf(group).isEmpty();
}

// Drops, until nothing changes, the entries that are not in `known` and the
// groups left without entries; a dropped group's name stops being known.
// Groups that `keepAlways` marks lose entries but stay.
void pruneGroups(QList<Json> &groups, QSet<QString> &known, const std::function<bool(const Json &)> &keepAlways)
{
    bool changed = true;
    while (changed) {
        changed = false;
        for (qsizetype i = 0; i < groups.size(); ++i) {
            Json &group = groups[i];
            auto proxies = group.find("proxies");
            if (proxies == group.end() || !proxies->is_array())
                continue;
            Json kept = Json::array();
            for (const Json &entry : *proxies) {
                if (known.contains(textForm(entry)))
                    kept.push_back(entry);
            }
            const bool shrunk = kept.size() != proxies->size();
            *proxies = std::move(kept);
            if (keepAlways(group)) {
                if (proxies->empty())
                    group.erase("proxies");
                continue;
            }
            if (!proxies->empty()) {
                if (shrunk)
                    changed = true;
                continue;
            }
            known.remove(nameOf(group));
            groups.removeAt(i--);
            changed = true;
        }
    }
}

// The host of a URL text; empty when it has none, absent when it does not parse.
std::optional<QString> hostOf(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url.host();
}

}  // namespace

const QSet<QString> &ClashTemplateLoader::builtinPolicies()
{
    static const QSet<QString> names{QStringLiteral("DIRECT"),      QStringLiteral("REJECT"),
                                     QStringLiteral("REJECT-DROP"), QStringLiteral("PASS"),
                                     QStringLiteral("COMPATIBLE"),  QStringLiteral("GLOBAL")};
    return names;
}

bool ClashTemplateLoader::isNodePattern(const QString &entry)
{
    return entry.size() >= 3 && entry.startsWith(QLatin1Char('/')) && entry.endsWith(QLatin1Char('/'));
}

bool ClashTemplateLoader::matchesNodePattern(const QString &entry, const QString &nodeName)
{
    if (!isNodePattern(entry))
        return false;
    PatternCache cache;
    const QRegularExpression *regex = cache.find(entry);
    return regex && regex->match(nodeName).hasMatch();
}

Json ClashTemplateLoader::fillProxyGroups(const Json &groups, const QStringList &nodeNames)
{
    const QSet<QString> nodes(nodeNames.cbegin(), nodeNames.cend());
    QSet<QString> known{QStringLiteral("DIRECT"), QStringLiteral("REJECT"), QStringLiteral("PASS")};
    PatternCache patterns;
    QList<Json> filled;
    for (const Json &source : groups) {
        Json group = source;
        if (!group.is_object()) {
            filled << group;
            continue;
        }
        const QString name = nameOf(group);
        auto proxies = group.find("proxies");
        if (proxies == group.end()) {
            group["proxies"] = textList(nodeNames);
            known.insert(name);
            filled << group;
            continue;
        }
        QStringList entries;
        QSet<QString> seen;
        const auto add = [&](const QString &entry) {
            if (!seen.contains(entry)) {
                seen.insert(entry);
                entries << entry;
            }
        };
        bool patterned = false;
        for (const QString &entry : textsOf(&*proxies)) {
            if (!isNodePattern(entry)) {
                add(entry);
                continue;
            }
            patterned = true;
            if (const QRegularExpression *regex = patterns.find(entry)) {
                for (const QString &node : nodeNames) {
                    if (regex->match(node).hasMatch())
                        add(node);
                }
            }
        }
        if (!patterned) {
            for (const QString &node : nodeNames)
                add(node);
        }
        bool holdsMember = !patterned;
        for (qsizetype i = 0; !holdsMember && i < entries.size(); ++i) {
            const QString &entry = entries[i];
            holdsMember = nodes.contains(entry) || entry == QLatin1String("DIRECT") || entry == QLatin1String("REJECT");
        }
        if (holdsMember)
            known.insert(name);
        *proxies = textList(entries);
        filled << group;
    }
    known.unite(nodes);
    pruneGroups(filled, known, [](const Json &group) { return !group.is_object(); });
    Json out = Json::array();
    for (Json &group : filled)
        out.push_back(std::move(group));
    return out;
}

Json ClashTemplateLoader::fillProviderGroups(const Json &groups)
{
    QSet<QString> known{QStringLiteral("DIRECT"), QStringLiteral("REJECT"), QStringLiteral("PASS"),
                        QStringLiteral("REJECT-DROP"), QStringLiteral("COMPATIBLE")};
    QList<Json> filled;
    for (const Json &source : groups) {
        Json group = source;
        if (!group.is_object()) {
            filled << group;
            continue;
        }
        const Json *proxies = member(group, "proxies");
        QStringList patterns;
        QStringList literals;
        for (const QString &entry : textsOf(proxies)) {
            if (isNodePattern(entry))
                patterns << entry.mid(1, entry.size() - 2);
            else
                literals << entry;
        }
        if (patterns.isEmpty() && literals.isEmpty()) {
            group["use"] = Json::array({kProvider.toStdString()});
            group.erase("proxies");
        } else if (!patterns.isEmpty()) {
            group["use"] = Json::array({kProvider.toStdString()});
            group["filter"] = patterns.join(QLatin1Char('|')).toStdString();
            if (literals.isEmpty())
                group.erase("proxies");
            else
                group["proxies"] = textList(literals);
        }
        known.insert(nameOf(group));
        filled << group;
    }
    pruneGroups(filled, known, [](const Json &group) { return !group.is_object() || group.contains("use"); });
    Json out = Json::array();
    for (Json &group : filled)
        out.push_back(std::move(group));
    return out;
}

void ClashTemplateLoader::addPreProxyGroup(Json &config, const QStringList &preProxyNames,
                                           const std::optional<QString> &target)
{
    Json group = Json::object();
    group["name"] = kPreProxyGroupName.toStdString();
    group["type"] = "fallback";
    QStringList members = preProxyNames;
    if (target)
        members << *target;
    members << QStringLiteral("DIRECT");
    group["proxies"] = textList(members);
    group["url"] = ConnectivityProbe::kUrl.toStdString();
    group["interval"] = 300;
    Json groups = Json::array({group});
    const Json *existing = member(config, "proxy-groups");
    if (existing && existing->is_array()) {
        for (const Json &item : *existing)
            groups.push_back(item);
    }
    config["proxy-groups"] = std::move(groups);
    log(QStringLiteral("✅ 添加前置代理组: ") + kPreProxyGroupName + QStringLiteral(" (fallback, 兜底: ")
        + (target ? *target : QStringLiteral("DIRECT")) + QStringLiteral(")"));
}

QString ClashTemplateLoader::customRuleTarget(const Json &config)
{
    const Json *groups = member(config, "proxy-groups");
    if (!groups || !groups->is_array())
        return QStringLiteral("DIRECT");
    for (const Json &group : *groups) {
        if (isSelectGroup(group))
            return nameOf(group);
    }
    for (const Json &group : *groups) {
        const QString name = group.is_object() ? nameOf(group) : QString();
        if (!name.isEmpty() && name != kPreProxyGroupName)
            return name;
    }
    return QStringLiteral("DIRECT");
}

void ClashTemplateLoader::mergeCustomRules(Json &config) const
{
    try {
        const QStringList lines = m_customRules.mergedRules();
        if (lines.isEmpty())
            return;
        log(QStringLiteral("加载 ") + QString::number(lines.size()) + QStringLiteral(" 条自定义规则"));
        const QString target = customRuleTarget(config);
        Json mapped = Json::array();
        for (const QString &line : lines)
            mapped.push_back(mapRulePolicy(line, target).toStdString());
        Json rules = keepResolvableRules(mapped, knownPolicyNames(config));
        const Json *existing = member(config, "rules");
        if (existing && existing->is_array()) {
            for (const Json &rule : *existing)
                rules.push_back(rule);
        }
        config["rules"] = std::move(rules);
        m_customRules.updateHash();
        log(QStringLiteral("自定义规则已合并到配置"));
    } catch (const std::exception &e) {
        log(QStringLiteral("合并自定义规则失败: ") + errorText(e));
    }
}

QString ClashTemplateLoader::mapRulePolicy(const QString &line, const QString &target)
{
    QStringList fields = ruleFields(line);
    const qsizetype index = policyFieldIndex(fields);
    if (index >= fields.size())
        return line;
    const QString policy = fields[index].trimmed();
    const QString upper = policy.toUpper();
    if (upper == QLatin1String("PROXY") || upper == QLatin1String("VORLA"))
        fields[index] = target;
    else if (upper == QLatin1String("DIRECT") || upper == QLatin1String("REJECT")
             || upper == QLatin1String("REJECT-DROP") || upper == QLatin1String("PASS"))
        fields[index] = upper;
    else
        fields[index] = policy;
    return fields.join(QLatin1Char(','));
}

void ClashTemplateLoader::addApiDomainRules(Json &config) const
{
    const std::shared_ptr<const AppConfig> app = m_config.configOrDefault();
    if (!app->preProxy().forced) {
        log(QStringLiteral("非强制模式，不添加前置代理规则"));
        return;
    }
    QSet<QString> seen;
    QStringList added;
    const auto addUrl = [&](const QString &text) {
        if (text.isEmpty())
            return;
        const std::optional<QString> host = hostOf(text);
        if (!host) {
            log(QStringLiteral("解析 URL 失败: ") + text);
            return;
        }
        if (host->isEmpty() || seen.contains(*host))
            return;
        seen.insert(*host);
        added << QStringLiteral("DOMAIN-SUFFIX,") + *host + QLatin1Char(',') + kPreProxyGroupName;
    };
    const ApiSettings &api = app->apiSettings();
    for (const QString &url : api.urls)
        addUrl(url);
    for (const ApiUrlEntry &entry : api.urlEntries)
        addUrl(entry.url);
    for (const QString &url : api.subscriptionUrls)
        addUrl(url);
    log(QStringLiteral("📍 API 域名已添加"));
    for (const ClashRulesConfig &source : app->clashRulesUrls())
        addUrl(source.url);
    log(QStringLiteral("📍 Clash 规则源域名已添加"));
    const auto &downloads = app->updateInfo().downloads;
    for (const char *platform : {"android", "macos", "windows"}) {
        for (const auto &[name, url] : downloads) {
            if (name == QLatin1String(platform))
                addUrl(url);
        }
    }
    log(QStringLiteral("📍 更新下载域名已添加"));
    for (const QString &url : kGeodataHostUrls)
        addUrl(url);
    log(QStringLiteral("📍 GitHub（地理数据库）域名已添加"));
    const std::optional<QString> &chatwoot = app->customerService().chatwoot.baseUrl;
    if (chatwoot && !chatwoot->isEmpty()) {
        addUrl(*chatwoot);
        log(QStringLiteral("📍 Chatwoot 域名已添加"));
    }
    for (const QString &url : kChatServiceUrls)
        addUrl(url);
    if (added.isEmpty())
        return;
    Json rules = textList(added);
    const Json *existing = member(config, "rules");
    if (existing && existing->is_array()) {
        for (const Json &rule : *existing)
            rules.push_back(rule);
    }
    config["rules"] = std::move(rules);
    log(QStringLiteral("✅ 添加 ") + QString::number(added.size()) + QStringLiteral(" 条前置代理规则"));
    for (const QString &rule : std::as_const(added))
        log(QStringLiteral("  - ") + rule);
}

QStringList ClashTemplateLoader::ruleFields(const QString &line)
{
    QStringList fields;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && depth > 0)
            --depth;
        else if (c == QLatin1Char(',') && depth == 0) {
            fields << line.mid(start, i - start);
            start = i + 1;
        }
    }
    fields << line.mid(start);
    return fields;
}

qsizetype ClashTemplateLoader::policyFieldIndex(const QStringList &fields)
{
    return fields.value(0).trimmed().compare(QLatin1String("MATCH"), Qt::CaseInsensitive) == 0 ? 1 : 2;
}

QSet<QString> ClashTemplateLoader::knownPolicyNames(const Json &config)
{
    QSet<QString> known = builtinPolicies();
    for (const char *key : {"proxies", "proxy-groups"}) {
        const Json *list = member(config, key);
        if (!list || !list->is_array())
            continue;
        for (const Json &item : *list) {
            if (item.is_object() && item.contains("name"))
                known.insert(nameOf(item));
        }
    }
    return known;
}

Json ClashTemplateLoader::keepResolvableRules(const Json &rules, const QSet<QString> &known)
{
    Json kept = Json::array();
    for (const Json &rule : rules) {
        const QString line = textForm(rule);
        const QStringList fields = ruleFields(line);
        const qsizetype index = policyFieldIndex(fields);
        const bool subRule = fields.value(0).trimmed().compare(QLatin1String("SUB-RULE"), Qt::CaseInsensitive) == 0;
        if (subRule || index >= fields.size() || known.contains(fields[index].trimmed())) {
            kept.push_back(rule);
            continue;
        }
        log(QStringLiteral("⚠️ 规则指向不存在的策略，已跳过: ") + line);
    }
    return kept;
}

}  // namespace tamsel
