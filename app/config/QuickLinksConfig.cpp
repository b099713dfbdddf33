/*
 * Reads quick links, or the address to load them from, and writes them back. The kind of the JSON
 * value decides how it is read: a list, a text or an object. Links are read one at a time, so one
 * that fails is logged and left out while the rest remain.
 */
#include "config/QuickLinksConfig.h"

#include "config/ConfigFieldReaders.h"
#include "util/Log.h"

#include <exception>

namespace tamsel {

using namespace configjson;

namespace {

// Turns the empty result for a missing key into an error, which readItems uses to drop the link.
QString requiredText(const Json &object, std::string_view key)
{
    auto value = text(object, key);
    if (!value)
        throw ConfigReadError(std::string(key) + " is required");
    return *value;
}

void putIfSet(Json &json, const char *key, const std::optional<QString> &value)
{
    // An unset value leaves its key out instead of writing null, so it is unset again when read
    // back.
    if (value)
        json[key] = configjson::toJson(*value);
}

QList<QuickLink> readItems(const Json &list)
{
    QList<QuickLink> items;
    for (const Json &element : list) {
        // An element that is no object is passed over without a log line; the log is for objects
        // that could not be read.
        if (!element.is_object())
            continue;
        try {
            items << QuickLink::fromJson(element);
        } catch (const std::exception &e) {
            appLog(QStringLiteral("[QuickLink] 跳过无效项: ") + QString::fromUtf8(e.what()));
        }
    }
    return items;
}

}  // namespace

QuickLink QuickLink::fromJson(const Json &object)
{
    QuickLink link;
    link.name = requiredText(object, "name");
    link.iconDark = text(object, "iconDark");
    link.iconLight = text(object, "iconLight");
    link.iconSvgDark = text(object, "iconSvgDark");
    link.iconSvgLight = text(object, "iconSvgLight");
    link.url = requiredText(object, "url");
    return link;
}

Json QuickLink::toJson() const
{
    Json json = Json::object();
    json["name"] = configjson::toJson(name);
    putIfSet(json, "iconDark", iconDark);
    putIfSet(json, "iconLight", iconLight);
    putIfSet(json, "iconSvgDark", iconSvgDark);
    putIfSet(json, "iconSvgLight", iconSvgLight);
    json["url"] = configjson::toJson(url);
    return json;
}

QuickLinksConfig QuickLinksConfig::fromJson(const Json *value)
{
    QuickLinksConfig config;
    if (!value)
        return config;
    if (value->is_array()) {
        // Even an empty list sets items, which differs from having no items at all.
        config.items = readItems(*value);
    } else if (value->is_string()) {
        // The prefix alone tells the two address kinds apart: a text that starts with neither
        // scheme is taken as a DNS name.
        const QString text = asText(*value)->trimmed();
        if (text.isEmpty())
            return config;
        if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
            config.url = text;
        else
            config.dns = text;
    } else if (value->is_object()) {
        // Both addresses are read before items is looked at, so one of the wrong type fails the
        // whole value even when a list is given.
        auto url = configjson::text(*value, "url");
        auto dns = configjson::text(*value, "dns");
        // Inline items win over the addresses, which are then dropped. An items value that is no
        // list counts as absent.
        if (auto it = value->find("items"); it != value->end() && it->is_array()) {
            config.items = readItems(*it);
        } else {
            config.url = std::move(url);
            config.dns = std::move(dns);
        }
    }
    return config;
}

Json QuickLinksConfig::toJson() const
{
    Json json = Json::object();
    putIfSet(json, "url", url);
    putIfSet(json, "dns", dns);
    // An empty list is written as [], an unset one is left out.
    if (items) {
        Json list = Json::array();
        for (const auto &link : *items)
            list.push_back(link.toJson());
        json["items"] = std::move(list);
    }
    return json;
}

}  // namespace tamsel
