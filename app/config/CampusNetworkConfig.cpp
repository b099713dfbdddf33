/*
 * Reads the table that maps server domains to fixed IP addresses, writes it back as JSON and
 * answers lookups against it. The reading paths that find a list share one list parser, which
 * keeps only entries with both a domain and an IP. The source reader first decides whether a value
 * is such a table or a URL or DNS name instead. Fields of the wrong type escape as exceptions, so
 * the caller has to catch them.
 */
#include "config/CampusNetworkConfig.h"

#include "config/ConfigFieldReaders.h"
#include "util/Log.h"

namespace tamsel {

using namespace configjson;

namespace {

bool isHttpUrl(const QString &text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

CampusNetworkConfig CampusNetworkConfig::fromJsonArray(const Json &list)
{
    appLog(QStringLiteral("[CampusNetworkConfig] fromJsonArray 输入: ") + QString::number(list.size())
           + QStringLiteral(" 项"));
    int index = 0;
    for (const Json &element : list) {
        // This pass runs before parsing, so the raw elements are already in the log when the
        // second loop throws.
        appLog(QStringLiteral("[CampusNetworkConfig]   [") + QString::number(index++) + QStringLiteral("] ")
               + jsonTypeName(element) + QStringLiteral(": ") + textForm(element));
    }

    CampusNetworkConfig config;
    for (const Json &element : list) {
        if (!element.is_object())
            continue;
        // A missing or null field becomes an empty text and the entry is dropped below. A number
        // in either field throws instead, which also loses the mappings gathered so far.
        CampusNetworkMapping mapping{textOr(element, "domain", QString()), textOr(element, "ip", QString())};
        appLog(QStringLiteral("[CampusNetworkConfig]   解析: domain=") + mapping.domain + QStringLiteral(", ip=")
               + mapping.ip + QStringLiteral(", isValid=") + boolText(mapping.isUsable()));
        if (mapping.isUsable())
            config.mappings << mapping;
    }
    appLog(QStringLiteral("[CampusNetworkConfig] fromJsonArray 结果: ") + QString::number(config.mappings.size())
           + QStringLiteral(" 条有效映射"));
    return config;
}

CampusNetworkConfig CampusNetworkConfig::fromJson(const Json &object)
{
    const Json *mappings = listOrAbsent(member(object, "mappings"), "mappings");
    return fromJsonArray(mappings ? *mappings : Json::array());
}

CampusNetworkConfig CampusNetworkConfig::sectionFromJson(const Json *value)
{
    // Absent and text values give an empty table without the type log line; other types are logged
    // first.
    if (!value || value->is_string())
        return {};
    appLog(QStringLiteral("[AppConfig] campusNetwork: type=") + jsonTypeName(*value));
    if (value->is_array())
        return fromJsonArray(*value);
    return {};
}

Json CampusNetworkConfig::toJson() const
{
    Json list = Json::array();
    for (const auto &mapping : mappings) {
        Json m = Json::object();
        // The namespace must be spelled out, because inside this member function the plain name
        // toJson finds the member and hides the free function.
        m["domain"] = configjson::toJson(mapping.domain);
        m["ip"] = configjson::toJson(mapping.ip);
        list.push_back(std::move(m));
    }
    Json json = Json::object();
    json["mappings"] = std::move(list);
    return json;
}

bool CampusNetworkConfig::hasUsableMappings() const
{
    // Records are built from usable mappings, but a changed copy need not be.
    for (const auto &mapping : mappings) {
        if (mapping.isUsable())
            return true;
    }
    return false;
}

void CampusNetworkConfig::logMappings() const
{
    if (mappings.isEmpty()) {
        appLog(QStringLiteral("[CampusNetwork] 未配置域名映射"));
        return;
    }
    appLog(QStringLiteral("[CampusNetwork] 域名映射 (") + QString::number(mappings.size()) + QStringLiteral(" 条):"));
    for (const auto &mapping : mappings)
        appLog(QStringLiteral("[CampusNetwork]   ") + mapping.domain + QStringLiteral(" → ") + mapping.ip);
}

QString CampusNetworkConfig::lookupIp(const QString &server) const
{
    for (const auto &mapping : mappings) {
        // The list is public, so usability is tested again: an empty server would otherwise match
        // a mapping without a domain, and a mapping without an IP would replace the server with an
        // empty text.
        if (mapping.isUsable() && mapping.domain == server) {
            appLog(QStringLiteral("[CampusNetwork] 替换: ") + server + QStringLiteral(" → ") + mapping.ip);
            return mapping.ip;
        }
    }
    return server;
}

// Each return holds a source, if only an empty one. The optional return type suits the section
// reader, whose default for a source that throws is an empty optional.
std::optional<CampusNetworkSource> CampusNetworkSource::fromJson(const Json *value)
{
    CampusNetworkSource source;
    if (!value)
        return source;
    if (value->is_array()) {
        source.inlineConfig = CampusNetworkConfig::fromJsonArray(*value);
    } else if (value->is_string()) {
        const QString text = *asText(*value);
        if (text.isEmpty())
            return source;
        if (isHttpUrl(text))
            source.url = text;
        else
            source.dns = text;
    } else if (value->is_object()) {
        // Both addresses are read before "mappings" is looked at, so a wrong type in either throws
        // even when an inline table would make them irrelevant.
        auto url = configjson::text(*value, "url");
        auto dns = configjson::text(*value, "dns");
        if (const Json *mappings = listOrAbsent(member(*value, "mappings"), "mappings")) {
            source.inlineConfig = CampusNetworkConfig::fromJsonArray(*mappings);
        } else {
            source.url = std::move(url);
            source.dns = std::move(dns);
        }
    }
    return source;
}

}  // namespace tamsel
