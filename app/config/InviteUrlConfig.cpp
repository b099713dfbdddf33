/*
 * Reads invite link templates from a list or a single text, and writes one template back as an
 * object. listFromJson accepts the outer forms and leaves each element to entryFromJson, which
 * returns nothing for types it cannot use. Entries without a URL are dropped without a log line or
 * an error.
 */
#include "config/InviteUrlConfig.h"

#include "config/ConfigFieldReaders.h"

namespace tamsel {

using namespace configjson;

namespace {

// A bare text is taken as it is; only the object form loses trailing slashes.
std::optional<InviteUrlConfig> entryFromJson(const Json &element)
{
    InviteUrlConfig entry;
    if (element.is_object()) {
        entry.url = withoutTrailingSlashes(textOr(element, "url", QString()));
        entry.path = textOr(element, "path", entry.path);
        entry.param = textOr(element, "param", entry.param);
        entry.name = text(element, "name");
        return entry;
    }
    // The type test guards get_ref, which throws when the value is not a string. path and param
    // keep their defaults for a bare text.
    if (element.is_string() && !element.get_ref<const std::string &>().empty()) {
        entry.url = *asText(element);
        return entry;
    }
    return std::nullopt;
}

}  // namespace

// A single object outside a list gives no entries; it must be wrapped in an array.
QList<InviteUrlConfig> InviteUrlConfig::listFromJson(const Json *value)
{
    QList<InviteUrlConfig> entries;
    if (!value)
        return entries;
    if (value->is_array()) {
        for (const Json &element : *value) {
            auto entry = entryFromJson(element);
            // The second test is for the object form, which entryFromJson returns even if its URL
            // is missing or was nothing but a slash. Empty bare texts are already refused there.
            if (entry && !entry->url.isEmpty())
                entries << *entry;
        }
    } else if (value->is_string()) {
        if (auto entry = entryFromJson(*value))
            entries << *entry;
    }
    return entries;
}

Json InviteUrlConfig::toJson() const
{
    Json json = Json::object();
    json["url"] = configjson::toJson(url);
    json["path"] = configjson::toJson(path);
    json["param"] = configjson::toJson(param);
    if (name)
        json["name"] = configjson::toJson(*name);
    return json;
}

QString InviteUrlConfig::toString() const
{
    return QStringLiteral("InviteUrlConfig(url: ") + url + QStringLiteral(", path: ") + path
           + QStringLiteral(", param: ") + param + QStringLiteral(", name: ") + (name ? *name : QStringLiteral("null"))
           + QLatin1Char(')');
}

}  // namespace tamsel
