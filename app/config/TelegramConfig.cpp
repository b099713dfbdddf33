/*
 * Reads and writes the Telegram settings and the community links. The two Telegram URLs take part
 * twice: as settings of their own, and as extra links placed after the configured ones. A list
 * element that is no object is skipped, so the elements after it are still read. On writing, unset
 * optional members are left out, which keeps "unset" apart from "set but empty".
 */
#include "config/TelegramConfig.h"

#include "config/ConfigFieldReaders.h"

#include <QSet>

namespace tamsel {

using namespace configjson;

TelegramConfig TelegramConfig::fromJson(const Json *value)
{
    TelegramConfig config;
    if (!value || !value->is_object())
        return config;
    config.groupUrl = text(*value, "groupUrl");
    config.channelUrl = text(*value, "channelUrl");
    config.binding = boolean(*value, "binding");
    return config;
}

Json TelegramConfig::toJson() const
{
    Json json = Json::object();
    if (groupUrl)
        json["groupUrl"] = configjson::toJson(*groupUrl);
    if (channelUrl)
        json["channelUrl"] = configjson::toJson(*channelUrl);
    if (binding)
        json["binding"] = *binding;
    return json;
}

QList<CommunityLink> CommunityLink::listFromJson(const Json *community, const Json *telegram)
{
    QList<CommunityLink> links;
    if (const Json *list = listOrAbsent(community, "community")) {
        for (const Json &element : *list) {
            if (!element.is_object())
                continue;
            CommunityLink link;
            link.platform = textOr(element, "platform", link.platform);
            link.name = textOr(element, "name", QString());
            link.url = textOr(element, "url", QString());
            link.type = text(element, "type");
            // Checked after reading, so an absent and an empty URL or name drop the link alike.
            // Platform falls back to "custom" and type may stay unset.
            if (link.url.isEmpty() || link.name.isEmpty())
                continue;
            links << link;
        }
    }

    if (telegram && telegram->is_object()) {
        const auto groupUrl = text(*telegram, "groupUrl");
        const auto channelUrl = text(*telegram, "channelUrl");
        // Taken before either is added: equal group and channel URLs give two links.
        QSet<QString> known;
        for (const auto &link : links)
            known.insert(link.url);
        // Only the URL texts are compared, exactly: a configured link to the group under another
        // platform name still suppresses the extra group link, while a differing trailing slash
        // does not.
        if (groupUrl && !groupUrl->isEmpty() && !known.contains(*groupUrl))
            links << CommunityLink{QStringLiteral("telegram"), QStringLiteral("Telegram 群组"), *groupUrl,
                                   QStringLiteral("group")};
        if (channelUrl && !channelUrl->isEmpty() && !known.contains(*channelUrl))
            links << CommunityLink{QStringLiteral("telegram"), QStringLiteral("Telegram 频道"), *channelUrl,
                                   QStringLiteral("channel")};
    }
    return links;
}

Json CommunityLink::toJson() const
{
    Json json = Json::object();
    json["platform"] = configjson::toJson(platform);
    json["name"] = configjson::toJson(name);
    json["url"] = configjson::toJson(url);
    if (type)
        json["type"] = configjson::toJson(*type);
    return json;
}

}  // namespace tamsel
