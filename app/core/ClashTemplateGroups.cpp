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

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ClashConfigService] ");
// The provider name that fillProviderGroups writes into `use`. Clash looks it up among the
// configuration's `proxy-providers`, so a provider of exactly this name must be defined there.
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
    struct Pattern {
        std::shared_ptr<QRegularExpression> regex;  // null when the pattern does not compile
        // For a plain alternation of words: every character a match may start
        // with. A name holding none of them cannot match, and skips the search.
        std::optional<std::vector<QChar>> starts;

        // A match may lie anywhere in the name unless the pattern anchors itself. `starts` can
        // only rule a name out: for /hk|us/ it holds h, H, u and U, so "Tokyo 01" is refused
        // without a search, while "Hub" passes this test and still fails the regex.
        bool matches(const QString &name) const
        {
            if (!regex)
                return false;
            if (starts) {
                const auto hit = std::find_first_of(name.cbegin(), name.cend(), starts->cbegin(), starts->cend());
                if (hit == name.cend())
                    return false;
            }
            return regex->match(name).hasMatch();
        }
    };

    // Compiles on the first request and answers later ones from the hash. The entry must already
    // have passed isNodePattern, as its first and last characters are cut off unseen. The
    // reference points into the hash, and a later call that inserts may invalidate it, so use it
    // up before the next find.
    const Pattern &find(const QString &entry)
    {
        auto it = m_compiled.find(entry);
        if (it == m_compiled.end()) {
            const QString body = entry.mid(1, entry.size() - 2);
            // ECMAScript meaning of the pattern; letter case folds beyond ASCII as the i flag does.
            auto regex = std::make_shared<QRegularExpression>(EcmaRegex::translate(body, EcmaRegex::none),
                                                              QRegularExpression::CaseInsensitiveOption);
            Pattern pattern;
            // A pattern that does not compile is stored as well, with a null regex, so it is not
            // tried again for each group that uses it; it matches no name.
            if (regex->isValid()) {
                regex->optimize();
                pattern.regex = std::move(regex);
                pattern.starts = startCharacters(body);
            }
            it = m_compiled.insert(entry, pattern);
        }
        return it.value();
    }

private:
    // The first characters of "word|word|...", each with the characters that
    // match it in another letter case; none when the pattern holds any syntax,
    // an empty word, or a first character outside ASCII and the CJK
    // ideographs, whose case partners are not plain to see.
    static std::optional<std::vector<QChar>> startCharacters(const QString &body)
    {
        static const QString kSyntax = QStringLiteral("\\.^$[](){}?*+");
        std::vector<QChar> starts;
        // One unsuitable word gives up on the whole table: a name could match through that word
        // alone, and a table without its first character would refuse the name wrongly.
        for (const QStringView word : QStringView(body).split(QLatin1Char('|'))) {
            if (word.isEmpty())
                return std::nullopt;
            for (const QChar c : word) {
                if (kSyntax.contains(c))
                    return std::nullopt;
            }
            const char16_t first = word.front().unicode();
            if (first >= 0x80) {
                if (first < 0x4E00 || first > 0x9FFF)
                    return std::nullopt;
                starts.push_back(word.front());
                continue;
            }
            // Both cases of an ASCII letter go in because the search ignores case; a digit goes in
            // once. For "sg|1x" the table gets s, S, the long s U+017F, and 1.
            const char16_t lower = first >= u'A' && first <= u'Z' ? char16_t(first + 32) : first;
            starts.push_back(QChar(lower));
            if (lower >= u'a' && lower <= u'z')
                starts.push_back(QChar(char16_t(lower - 32)));
            // The only letters outside ASCII that fold to an ASCII one.
            if (lower == u'k')
                starts.push_back(QChar(0x212A));
            if (lower == u's')
                starts.push_back(QChar(0x017F));
        }
        return starts;
    }

    QHash<QString, Pattern> m_compiled;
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
    // One pass is not enough, because a group may stand before the one it names. If A holds only B
    // and B holds only an unknown name, the first pass keeps A and drops B, the second drops A,
    // and the third changes nothing and ends the loop.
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
            // Such a group keeps its name in `known` whatever it loses, so no other group is
            // affected and no further pass is asked for. An emptied list is erased rather than
            // left as an empty array.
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
            // The name is read before removeAt, which ends the life of `group`; i-- makes the loop
            // visit the group that moves into the freed place.
            known.remove(nameOf(group));
            groups.removeAt(i--);
            changed = true;
        }
    }
}

// The host of a URL text; empty when it has none, absent when it does not parse.
std::optional<QString> hostOf(const QString &text)
{
    // Text without a scheme, such as "example.com", parses as a relative path: it is valid but has
    // no host, so it gives an empty string and not nullopt. addApiDomainRules skips the first
    // silently and logs the second.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url.host();
}

// Moves the configuration's rules behind `rules`.
void appendRules(Json &rules, Json &config)
{
    // The elements are moved out, which leaves emptied values in the configuration's own array.
    // Both callers overwrite config["rules"] straight afterwards, and a new caller must do the
    // same.
    const auto existing = config.find("rules");
    if (existing == config.end() || !existing->is_array())
        return;
    for (Json &rule : *existing)
        rules.push_back(std::move(rule));
}

// Covers the same ASCII characters that QString::trimmed removes, so that the ASCII and the
// QString path judge a rule alike.
bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trimAscii(std::string_view text)
{
    while (!text.empty() && isAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equalsAsciiNoCase(std::string_view text, std::string_view upper)
{
    if (text.size() != upper.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? char(text[i] - ('a' - 'A')) : text[i];
        if (c != upper[i])
            return false;
    }
    return true;
}

// The resolvable test of keepResolvableRules for an ASCII line, read in place.
bool asciiRuleResolvable(std::string_view line, const QSet<QString> &known)
{
    // The first three fields, split as ruleFields does.
    std::string_view fields[3];
    // Stops at the third comma outside parentheses, as no later field matters:
    // "GEOIP,CN,DIRECT,no-resolve" gives GEOIP, CN and DIRECT. With fewer commas the rest of the
    // line becomes the last field, so count ends up at least 1.
    std::size_t count = 0;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size() && count < 3; ++i) {
        const char c = line[i];
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (c == ',' && depth == 0) {
            fields[count++] = line.substr(start, i - start);
            start = i + 1;
        }
    }
    if (count < 3)
        fields[count++] = line.substr(start);
    const std::string_view head = trimAscii(fields[0]);
    // The third field of a SUB-RULE names a list of rules and not a policy, so it is not looked up
    // in `known`.
    if (equalsAsciiNoCase(head, "SUB-RULE"))
        return true;
    // MATCH has no value field, so its policy comes second. A line too short to hold a policy,
    // such as "GEOIP,CN", is kept and not dropped.
    const std::size_t index = equalsAsciiNoCase(head, "MATCH") ? 1 : 2;
    if (index >= count)
        return true;
    const std::string_view policy = trimAscii(fields[index]);
    return known.contains(QString::fromLatin1(policy.data(), qsizetype(policy.size())));
}

// The cast matters where char is signed: the bytes of a multi-byte UTF-8 character are negative
// there and would never compare as 0x80 or more.
bool isAscii(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Copies the kept rules from a const list, moves them from any other.
template<typename Rules>
Json keepResolvable(Rules &rules, const QSet<QString> &known)
{
    Json kept = Json::array();
    for (auto &rule : rules) {
        bool keep;
        // The two branches must reach the same verdict; the first only spares the conversion to
        // QString. A rule that names a group with an emoji, or that is no string, takes the
        // second.
        if (rule.is_string() && isAscii(rule.template get_ref<const std::string &>())) {
            keep = asciiRuleResolvable(rule.template get_ref<const std::string &>(), known);
        } else {
            const QString line = textForm(rule);
            const QStringList fields = ClashTemplateLoader::ruleFields(line);
            const qsizetype index = ClashTemplateLoader::policyFieldIndex(fields);
            const bool subRule = fields.value(0).trimmed().compare(QLatin1String("SUB-RULE"), Qt::CaseInsensitive) == 0;
            keep = subRule || index >= fields.size() || known.contains(fields[index].trimmed());
        }
        if (keep) {
            if constexpr (std::is_const_v<Rules>)
                kept.push_back(rule);
            else
                kept.push_back(std::move(rule));
            continue;
        }
        log(QStringLiteral("⚠️ 规则指向不存在的策略，已跳过: ") + textForm(rule));
    }
    return kept;
}

}  // namespace

const QSet<QString> &ClashTemplateLoader::builtinPolicies()
{
    static const QSet<QString> names{QStringLiteral("DIRECT"),      QStringLiteral("REJECT"),
                                     QStringLiteral("REJECT-DROP"), QStringLiteral("PASS"),
                                     QStringLiteral("COMPATIBLE"),  QStringLiteral("GLOBAL")};
    return names;
}

// At least three characters, so that "//", which has no pattern between its slashes, counts as a
// plain name.
bool ClashTemplateLoader::isNodePattern(const QString &entry)
{
    return entry.size() >= 3 && entry.startsWith(QLatin1Char('/')) && entry.endsWith(QLatin1Char('/'));
}

// Builds a cache for this one call, so the pattern is compiled each time. For many names, one
// PatternCache kept across the loop, as in fillProxyGroups, compiles it once.
bool ClashTemplateLoader::matchesNodePattern(const QString &entry, const QString &nodeName)
{
    if (!isNodePattern(entry))
        return false;
    PatternCache cache;
    return cache.find(entry).matches(nodeName);
}

// Works in three stages: each group gets its candidate entries, entries and groups that lead
// nowhere are pruned, and the rest is written back as JSON. With the nodes "HK 1" and "JP 1", the
// list [DIRECT, /hk/] becomes [DIRECT, HK 1], while [DIRECT] alone becomes [DIRECT, HK 1, JP 1],
// because a list without a pattern takes in the whole node list after its own entries.
Json ClashTemplateLoader::fillProxyGroups(const Json &groups, const QStringList &nodeNames)
{
    // Node names are handled by the index of their first occurrence, so that
    // the checks per entry need no hashing and each name is converted once.
    QHash<QString, qsizetype> nodeIndex;
    nodeIndex.reserve(nodeNames.size());
    // For the names A, B, A this gives 0, 1, 0, so a repeated name leads to one index and one seen
    // flag.
    std::vector<qsizetype> firstIndex(std::size_t(nodeNames.size()));
    for (qsizetype i = 0; i < nodeNames.size(); ++i) {
        const auto it = nodeIndex.constFind(nodeNames[i]);
        if (it == nodeIndex.cend()) {
            nodeIndex.insert(nodeNames[i], i);
            firstIndex[std::size_t(i)] = i;
        } else {
            firstIndex[std::size_t(i)] = it.value();
        }
    }
    std::vector<std::string> nodeBytes(std::size_t(nodeNames.size()));
    // Names the entries may point at besides the node names, which `nodeKnown` covers.
    QSet<QString> known{QStringLiteral("DIRECT"), QStringLiteral("REJECT"), QStringLiteral("PASS")};
    // One flag per node, read at the index of its first occurrence. The pruning clears it when a
    // dropped group bears the node's name.
    std::vector<char> nodeKnown(std::size_t(nodeNames.size()), 1);
    PatternCache patterns;

    // An entry is a node (its first index) or another name.
    struct Entry {
        qsizetype node;
        QString text;
    };
    struct Filled {
        Json group;
        bool listed = false;
        std::vector<Entry> entries;
    };
    std::vector<Filled> filled;
    filled.reserve(groups.size());
    for (const Json &source : groups) {
        Filled item{source, false, {}};
        Json &group = item.group;
        if (!group.is_object()) {
            filled.push_back(std::move(item));
            continue;
        }
        item.listed = true;
        const QString name = nameOf(group);
        auto proxies = group.find("proxies");
        // Without a `proxies` key the group takes the node list as it stands, repeated names
        // included, as addNode and its check are not used here.
        if (proxies == group.end()) {
            item.entries.reserve(std::size_t(nodeNames.size()));
            for (qsizetype i = 0; i < nodeNames.size(); ++i)
                item.entries.push_back({firstIndex[std::size_t(i)], QString()});
            known.insert(name);
            filled.push_back(std::move(item));
            continue;
        }
        std::vector<Entry> &entries = item.entries;
        QSet<QString> seen;
        std::vector<char> seenNode(std::size_t(nodeNames.size()), 0);
        const auto addNode = [&](qsizetype node) {
            if (!seenNode[std::size_t(node)]) {
                seenNode[std::size_t(node)] = 1;
                entries.push_back({node, QString()});
            }
        };
        // A name that is no node is added unchecked for now, since it may belong to a group
        // further down; the pruning decides once all groups have been read.
        const auto add = [&](const QString &entry) {
            const auto it = nodeIndex.constFind(entry);
            if (it != nodeIndex.cend()) {
                addNode(it.value());
            } else if (!seen.contains(entry)) {
                seen.insert(entry);
                entries.push_back({-1, entry});
            }
        };
        bool patterned = false;
        for (const QString &entry : textsOf(&*proxies)) {
            if (!isNodePattern(entry)) {
                add(entry);
                continue;
            }
            // Set even when the pattern matches nothing or does not compile, so such a group does
            // not fall back to the whole node list.
            patterned = true;
            const PatternCache::Pattern &pattern = patterns.find(entry);
            for (qsizetype i = 0; pattern.regex && i < nodeNames.size(); ++i) {
                if (pattern.matches(nodeNames[i]))
                    addNode(firstIndex[std::size_t(i)]);
            }
        }
        if (!patterned) {
            for (qsizetype i = 0; i < nodeNames.size(); ++i)
                addNode(firstIndex[std::size_t(i)]);
        }
        // A group with a pattern becomes a known name only if it holds a node, DIRECT or REJECT at
        // this point. With other names alone it stays unknown, and entries that point to it are
        // dropped below.
        bool holdsMember = !patterned;
        for (std::size_t i = 0; !holdsMember && i < entries.size(); ++i) {
            const Entry &entry = entries[i];
            holdsMember =
                entry.node >= 0 || entry.text == QLatin1String("DIRECT") || entry.text == QLatin1String("REJECT");
        }
        if (holdsMember)
            known.insert(name);
        filled.push_back(std::move(item));
    }

    // Entries naming nothing known are dropped and so are the groups left
    // empty, whose names stop being known, until nothing changes.
    const auto isKnown = [&](const Entry &entry) {
        return entry.node >= 0 ? nodeKnown[std::size_t(entry.node)] != 0 : known.contains(entry.text);
    };
    bool changed = true;
    // Any removal asks for another pass, as a group already visited may have named the one just
    // dropped. The loop ends because each pass that asks for another has removed something.
    while (changed) {
        changed = false;
        for (auto it = filled.begin(); it != filled.end();) {
            if (!it->listed) {
                ++it;
                continue;
            }
            std::vector<Entry> &entries = it->entries;
            const std::size_t before = entries.size();
            entries.erase(
                std::remove_if(entries.begin(), entries.end(), [&](const Entry &entry) { return !isKnown(entry); }),
                entries.end());
            if (!entries.empty()) {
                if (entries.size() != before)
                    changed = true;
                ++it;
                continue;
            }
            // Name and flag are dealt with before the erase, which destroys the group. Clearing
            // the flag reaches the entries stored by node index, which known.remove does not
            // affect.
            const QString name = nameOf(it->group);
            known.remove(name);
            if (const auto node = nodeIndex.constFind(name); node != nodeIndex.cend())
                nodeKnown[std::size_t(node.value())] = 0;
            it = filled.erase(it);
            changed = true;
        }
    }

    Json out = Json::array();
    for (Filled &item : filled) {
        if (item.listed) {
            Json list = Json::array();
            list.get_ref<Json::array_t &>().reserve(item.entries.size());
            for (const Entry &entry : item.entries) {
                if (entry.node < 0) {
                    list.push_back(entry.text.toStdString());
                    continue;
                }
                std::string &bytes = nodeBytes[std::size_t(entry.node)];
                if (bytes.empty())
                    bytes = nodeNames[entry.node].toStdString();
                list.push_back(bytes);
            }
            item.group["proxies"] = std::move(list);
        }
        out.push_back(std::move(item.group));
    }
    return out;
}

// Leaves the choice of nodes to Clash: the group points at the provider through `use`, and its
// patterns become one `filter`. [DIRECT, /hk/, /sg/] turns into proxies [DIRECT] with the filter
// hk|sg; an empty or absent list turns into `use` without a new filter; a list of plain names
// stays as it is until the pruning.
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
    // A group with `use` can still get nodes from the provider, so losing its literal entries is
    // no reason to drop it.
    pruneGroups(filled, known, [](const Json &group) { return !group.is_object() || group.contains("use"); });
    Json out = Json::array();
    for (Json &group : filled)
        out.push_back(std::move(group));
    return out;
}

// Puts the new group ahead of the existing ones, which keep their order. A Clash fallback group
// uses the first member that passes the test of `url`, repeated here every 300 seconds, so member
// order matters: the pre-proxies, then `target` if given, then DIRECT as the last resort.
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

// Prefers the first named select group, then the first named group other than the pre-proxy group,
// then DIRECT. The group made by addPreProxyGroup is of type fallback, so the first loop passes
// over it, but the second has to skip it by name because it stands first in the list.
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
    mergeCustomRules(config, std::nullopt);
}

// Custom rules end up ahead of the configuration's own, because Clash takes the first rule that
// matches. Proxies and groups must be in place before the call, as the target and, without
// `known`, the resolvable names are read from them.
void ClashTemplateLoader::mergeCustomRules(Json &config, const std::optional<QSet<QString>> &known) const
{
    try {
        const QStringList lines = m_customRules.mergedRules();
        if (lines.isEmpty())
            return;
        log(QStringLiteral("加载 ") + QString::number(lines.size()) + QStringLiteral(" 条自定义规则"));
        const QString target = customRuleTarget(config);
        Json mapped = Json::array();
        // Mapping comes before the filter: a placeholder policy may be no known name, and its rule
        // would be dropped if it were checked first.
        for (const QString &line : lines)
            mapped.push_back(mapRulePolicy(line, target).toStdString());
        Json rules = keepResolvableRules(std::move(mapped), known ? *known : knownPolicyNames(config));
        appendRules(rules, config);
        config["rules"] = std::move(rules);
        m_customRules.updateHash();
        log(QStringLiteral("自定义规则已合并到配置"));
    } catch (const std::exception &e) {
        log(QStringLiteral("合并自定义规则失败: ") + errorText(e));
    }
}

// With the target Auto, "DOMAIN,example.com,proxy" becomes "DOMAIN,example.com,Auto", and
// "GEOIP,CN, direct ,no-resolve" becomes "GEOIP,CN,DIRECT,no-resolve". Other policies are only
// trimmed, as group names are matched with their case; a line without a policy field comes back
// unchanged.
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

// Routes the configured hosts through the pre-proxy group. The rules go in front of those present,
// so a later call that also prepends would stand ahead of them. They are not checked against the
// known names, so the group from addPreProxyGroup has to be in the configuration that Clash gets.
void ClashTemplateLoader::addApiDomainRules(Json &config) const
{
    const std::shared_ptr<const AppConfig> app = m_config.configOrDefault();
    if (!app->preProxy().forced) {
        log(QStringLiteral("非强制模式，不添加前置代理规则"));
        return;
    }
    QSet<QString> seen;
    QStringList added;
    // `seen` spans all the sources below, so two URLs on one host give one rule, at the place of
    // the first. DOMAIN-SUFFIX covers the host and its subdomains.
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
    // The outer loop fixes the order of the rules whatever the order in `downloads`, and entries
    // for other platforms are passed over.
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
    appendRules(rules, config);
    config["rules"] = std::move(rules);
    log(QStringLiteral("✅ 添加 ") + QString::number(added.size()) + QStringLiteral(" 条前置代理规则"));
    for (const QString &rule : std::as_const(added))
        log(QStringLiteral("  - ") + rule);
}

// Commas inside parentheses belong to the field: "AND,((DOMAIN,a.com),(NETWORK,UDP)),DIRECT" gives
// three fields, the second being the whole condition. A stray closing parenthesis does not take
// the depth below 0. Fields are not trimmed, and even an empty line gives one field.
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

// The result can lie beyond the list, as for "GEOIP,CN", so callers compare it with the size
// before they use it.
qsizetype ClashTemplateLoader::policyFieldIndex(const QStringList &fields)
{
    return fields.value(0).trimmed().compare(QLatin1String("MATCH"), Qt::CaseInsensitive) == 0 ? 1 : 2;
}

// Names are compared exactly, case included. Only `proxies` and `proxy-groups` are read, so nodes
// that a provider supplies are not in the set.
QSet<QString> ClashTemplateLoader::knownPolicyNames(const Json &config)
{
    QSet<QString> known = builtinPolicies();
    qsizetype listed = known.size();
    for (const char *key : {"proxies", "proxy-groups"}) {
        if (const Json *list = member(config, key); list && list->is_array())
            listed += qsizetype(list->size());
    }
    known.reserve(listed);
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
    return keepResolvable(rules, known);
}

// Inside the body `rules` is an lvalue and binds to the template as a non-const reference, which
// selects the moving branch. The caller's kept rules are spent afterwards.
Json ClashTemplateLoader::keepResolvableRules(Json &&rules, const QSet<QString> &known)
{
    return keepResolvable(rules, known);
}

}  // namespace tamsel
