/*
 * Turns the dns part of the configuration into a DnsConfig and back into JSON. fromJson first
 * requires an object whose "enabled" is true, then sends the three lists through readEntryList,
 * which keeps what isValidEntry accepts. Wrong types, bad entries and repeats are left out and
 * logged instead of raising an error, so a caller can get an enabled config whose lists are empty.
 */
#include "config/DnsConfig.h"

#include "config/ConfigFieldReaders.h"
#include "util/Log.h"

#include <QRegularExpression>
#include <QSet>

namespace tamsel {

namespace {

// Ends both log lines of fromJson that announce an unchanged default config.
const QString kNoop = QStringLiteral(" → noop（向后兼容硬编码行为）");

}  // namespace

bool DnsConfig::isValidEntry(const QString &entry)
{
    // Anchored on the whole text: a bare "$" would also match before a final newline.
    static const QRegularExpression kPatterns[] = {
        QRegularExpression(QRegularExpression::anchoredPattern(
            QStringLiteral(R"(((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d))"))),
        QRegularExpression(QRegularExpression::anchoredPattern(
            QStringLiteral(R"(((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d):\d{1,5})"))),
        QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral(R"([0-9a-fA-F]*(?::[0-9a-fA-F]*){2,})"))),
        QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral(R"(\[[0-9a-fA-F:]+\]:\d{1,5})"))),
    };
    for (const auto &pattern : kPatterns)
        if (pattern.match(entry).hasMatch())
            return true;
    const QString lower = entry.toLower();
    for (const char *scheme : {"https://", "tls://", "quic://", "udp://"}) {
        const QLatin1String prefix(scheme);
        if (lower.startsWith(prefix) && lower.size() > prefix.size())
            return true;
    }
    return false;
}

QStringList DnsConfig::readEntryList(const Json *value, const QString &key)
{
    QStringList accepted;
    if (!value)
        return accepted;
    if (!value->is_array()) {
        appLog(QStringLiteral("[DnsConfig] ⚠️ ") + key + QStringLiteral(" 不是数组（实际 ") + jsonTypeName(*value)
               + QStringLiteral("）→ 该字段降级为空"));
        return accepted;
    }
    QSet<QString> seen;
    QStringList dropped;
    for (const Json &element : *value) {
        if (!element.is_string()) {
            dropped << QLatin1Char('<') + jsonTypeName(element) + QLatin1Char('>');
            continue;
        }
        // Trimming comes before the checks, so texts that differ only in outer spaces count as
        // repeats. The string test above must stay ahead of this dereference.
        const QString entry = asText(element)->trimmed();
        if (entry.isEmpty()) {
            dropped << QStringLiteral("<空串>");
        } else if (!isValidEntry(entry)) {
            dropped << entry;
        } else if (seen.contains(entry)) {
            dropped << entry + QStringLiteral(" (dup)");
        } else {
            seen.insert(entry);
            accepted << entry;
        }
    }
    if (!dropped.isEmpty())
        appLog(QStringLiteral("[DnsConfig] ⚠️ ") + key + QStringLiteral(" 丢弃 ") + QString::number(dropped.size())
               + QStringLiteral(" 条非法/重复: ") + configjson::listText(dropped));
    return accepted;
}

DnsConfig DnsConfig::fromJson(const Json *value)
{
    DnsConfig config;
    if (!value || !value->is_object()) {
        appLog(QStringLiteral("[DnsConfig] 📭 未下发 dns 字段") + kNoop);
        return config;
    }
    const Json *enabled = member(*value, "enabled");
    // The type test has to precede get<bool>(), which throws on other types. A text "true" or the
    // number 1 therefore counts as off.
    if (!enabled || !enabled->is_boolean() || !enabled->get<bool>()) {
        appLog(QStringLiteral("[DnsConfig] 📴 dns.enabled=") + (enabled ? textForm(*enabled) : QStringLiteral("缺失"))
               + kNoop);
        return config;
    }
    config.enabled = true;
    config.nameservers = readEntryList(member(*value, "nameservers"), QStringLiteral("nameservers"));
    config.proxyServerNameservers =
        readEntryList(member(*value, "proxyServerNameservers"), QStringLiteral("proxyServerNameservers"));
    config.appBootstrapDns = readEntryList(member(*value, "appBootstrapDns"), QStringLiteral("appBootstrapDns"));
    appLog(QStringLiteral("[DnsConfig] ✅ 已激活 (nameservers=%1, proxy-server-nameservers=%2, appBootstrapDns=%3)")
               .arg(config.nameservers.size())
               .arg(config.proxyServerNameservers.size())
               .arg(config.appBootstrapDns.size()));
    return config;
}

Json DnsConfig::toJson() const
{
    Json json = Json::object();
    json["enabled"] = enabled;
    // Empty lists are omitted; readEntryList turns the missing key back into an empty list, so a
    // config made by fromJson reads back equal.
    if (!nameservers.isEmpty())
        json["nameservers"] = configjson::toJson(nameservers);
    if (!proxyServerNameservers.isEmpty())
        json["proxyServerNameservers"] = configjson::toJson(proxyServerNameservers);
    if (!appBootstrapDns.isEmpty())
        json["appBootstrapDns"] = configjson::toJson(appBootstrapDns);
    return json;
}

}  // namespace tamsel
