/*
 * Converts rule templates between JSON and records. Each record starts from its member defaults
 * and only fields present in the JSON overwrite them, so an entry with just a URL gets mode
 * "merge" and priority "high".
 */
#include "config/ClashRulesConfig.h"

#include "config/ConfigFieldReaders.h"

namespace tamsel {

using namespace configjson;

QList<ClashRulesConfig> ClashRulesConfig::listFromJson(const Json *value)
{
    QList<ClashRulesConfig> rules;
    if (!value || !value->is_array())
        return rules;
    for (const Json &element : *value) {
        if (!element.is_object())
            continue;
        ClashRulesConfig rule;
        // Elements that are not objects are skipped, but a field of the wrong type inside an
        // object throws and the whole list is lost with it.
        rule.url = textOr(element, "url", rule.url);
        rule.name = textOr(element, "name", rule.name);
        rule.mode = textOr(element, "mode", rule.mode);
        rule.priority = textOr(element, "priority", rule.priority);
        if (!rule.url.isEmpty())
            rules << rule;
    }
    return rules;
}

Json ClashRulesConfig::toJson() const
{
    Json json = Json::object();
    json["url"] = configjson::toJson(url);
    json["name"] = configjson::toJson(name);
    json["mode"] = configjson::toJson(mode);
    json["priority"] = configjson::toJson(priority);
    return json;
}

QString ClashRulesConfig::toString() const
{
    return QStringLiteral("ClashRulesConfig(url: ") + url + QStringLiteral(", mode: ") + mode
           + QStringLiteral(", priority: ") + priority + QLatin1Char(')');
}

}  // namespace tamsel
