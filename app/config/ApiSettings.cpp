/*
 * Turns the "apiSettings" section into a value and back, taking several spellings of the URL list
 * on the way in and writing a single one on the way out. Reading fills urls and urlEntries side by
 * side, so both hold the same addresses in the same order. Writing goes by urlEntries alone, so an
 * address put only in urls does not reach the JSON.
 */
#include "config/ApiSettings.h"

#include "config/ConfigFieldReaders.h"

namespace tamsel {

using namespace configjson;

ApiUrlEntry ApiUrlEntry::fromJson(const Json &value)
{
    ApiUrlEntry entry;
    if (value.is_string()) {
        entry.url = *asText(value);
    } else if (value.is_object()) {
        entry.url = textOr(value, "url", QString());
        entry.isSubscription = booleanOr(value, "isSubscription", false);
    }
    return entry;
}

Json ApiUrlEntry::toJson() const
{
    Json json = Json::object();
    json["url"] = configjson::toJson(url);
    // Left out when false, which is also what fromJson assumes for a missing member, so the flag
    // survives a round trip.
    if (isSubscription)
        json["isSubscription"] = true;
    return json;
}

ApiSettings ApiSettings::fromJson(const Json *value)
{
    ApiSettings settings;
    const Json *object = objectOrAbsent(value, "apiSettings");
    if (!object)
        return settings;

    if (const Json *urls = member(*object, "urls"); urls && urls->is_array()) {
        // List form: blanks are kept; an entry of only "/" survives as "".
        for (const Json &element : *urls) {
            ApiUrlEntry entry = ApiUrlEntry::fromJson(element);
            if (entry.url.isEmpty())
                continue;
            entry.url = withoutTrailingSlashes(entry.url);
            settings.urls << entry.url;
            settings.urlEntries << entry;
        }
    } else if (urls && urls->is_string()) {
        // Text form: a part is trimmed and stripped before the blank check, so "a/, ,b" gives the
        // two addresses "a" and "b", and a part of only "/" is dropped here. The text has no place
        // for a subscription flag, hence false.
        for (const QString &part : asText(*urls)->split(QLatin1Char(','))) {
            QString url = withoutTrailingSlashes(part.trimmed());
            if (url.isEmpty())
                continue;
            settings.urls << url;
            settings.urlEntries << ApiUrlEntry{url, false};
        }
    }

    if (const Json *subscriptionUrls = member(*object, "subscriptionUrls");
        subscriptionUrls && subscriptionUrls->is_array()) {
        for (const Json &element : *subscriptionUrls) {
            auto url = asText(element);
            if (url && !url->isEmpty())
                settings.subscriptionUrls << withoutTrailingSlashes(*url);
        }
    }

    settings.key = textOr(*object, "key", QString());
    settings.path = textOr(*object, "path", QString());
    settings.subscriptionPrefix = textOr(*object, "subscriptionPrefix", QStringLiteral("/sub"));
    return settings;
}

Json ApiSettings::toJson() const
{
    Json json = Json::object();
    Json entries = Json::array();
    for (const auto &entry : urlEntries)
        entries.push_back(entry.toJson());
    json["urls"] = std::move(entries);
    json["key"] = configjson::toJson(key);
    json["path"] = configjson::toJson(path);
    if (!subscriptionUrls.isEmpty())
        json["subscriptionUrls"] = configjson::toJson(subscriptionUrls);
    // Written only when it differs from the default that fromJson supplies for a missing member.
    if (subscriptionPrefix != QLatin1String("/sub"))
        json["subscriptionPrefix"] = configjson::toJson(subscriptionPrefix);
    return json;
}

QString ApiSettings::toString() const
{
    // The mask has five asterisks whatever the length of the key; an empty key leaves its place
    // blank.
    return QStringLiteral("ApiSettings(urls: ") + listText(urls) + QStringLiteral(", key: ")
           + (key.isEmpty() ? QString() : QStringLiteral("*****")) + QStringLiteral(", path: ") + path
           + QStringLiteral(", subscriptionUrls: ") + listText(subscriptionUrls)
           + QStringLiteral(", subscriptionPrefix: ") + subscriptionPrefix + QLatin1Char(')');
}

}  // namespace tamsel
