/*
 * Converts the customer service section between JSON and a record with one part for each chat
 * provider, a custom page and two switches. Reading is strict about the section, the provider
 * objects and their text fields, which throw on a wrong type, and lenient about the attribute
 * list. Which provider wins is not decided here: all of them are read and written side by side.
 */
#include "config/CustomerServiceConfig.h"

#include "config/ConfigFieldReaders.h"

namespace tamsel {

using namespace configjson;

namespace {

// Only an unset value is left out; an empty text is written, so the two stay distinct when read
// back.
void putIfSet(Json &json, const char *key, const std::optional<QString> &value)
{
    if (value)
        json[key] = configjson::toJson(*value);
}

}  // namespace

QString customerServiceTypeName(CustomerServiceType type)
{
    switch (type) {
    case CustomerServiceType::none:
        return QStringLiteral("none");
    case CustomerServiceType::crisp:
        return QStringLiteral("crisp");
    case CustomerServiceType::chatwoot:
        return QStringLiteral("chatwoot");
    case CustomerServiceType::custom:
        return QStringLiteral("custom");
    }
    // The cases cover each enumerator, so this is reached only by a value cast from outside the
    // enum.
    return QStringLiteral("none");
}

QString enumText(CustomerServiceType type)
{
    return QStringLiteral("CustomerServiceType.") + customerServiceTypeName(type);
}

CustomerServiceConfig CustomerServiceConfig::fromJson(const Json *value)
{
    CustomerServiceConfig config;
    const Json *object = objectOrAbsent(value, "customerService");
    if (!object)
        return config;
    if (const Json *crisp = objectOrAbsent(member(*object, "crisp"), "crisp"))
        config.crisp.websiteId = text(*crisp, "websiteId");
    if (const Json *chatwoot = objectOrAbsent(member(*object, "chatwoot"), "chatwoot")) {
        // Unlike the fields below, a value that is not a list is ignored instead of throwing, and
        // elements that are not texts are kept in their text form.
        if (const Json *attributes = member(*chatwoot, "customAttributes"); attributes && attributes->is_array()) {
            for (const Json &a : *attributes)
                config.chatwoot.customAttributes << textForm(a);
        }
        config.chatwoot.baseUrl = text(*chatwoot, "baseUrl");
        config.chatwoot.websiteToken = text(*chatwoot, "websiteToken");
        config.chatwoot.inboxIdentifier = text(*chatwoot, "inboxIdentifier");
        config.chatwoot.identityValidationKey = text(*chatwoot, "identityValidationKey");
    }
    config.custom = text(*object, "custom");
    config.showFirstTimeGuide = booleanOr(*object, "showFirstTimeGuide", true);
    config.showLoginEntry = booleanOr(*object, "showLoginEntry", false);
    return config;
}

Json CustomerServiceConfig::toJson() const
{
    Json json = Json::object();
    Json crispJson = Json::object();
    putIfSet(crispJson, "websiteId", crisp.websiteId);
    // Written even when empty; an empty object reads back as a provider with nothing set.
    json["crisp"] = std::move(crispJson);

    Json chatwootJson = Json::object();
    putIfSet(chatwootJson, "baseUrl", chatwoot.baseUrl);
    putIfSet(chatwootJson, "websiteToken", chatwoot.websiteToken);
    putIfSet(chatwootJson, "inboxIdentifier", chatwoot.inboxIdentifier);
    putIfSet(chatwootJson, "identityValidationKey", chatwoot.identityValidationKey);
    if (!chatwoot.customAttributes.isEmpty())
        chatwootJson["customAttributes"] = configjson::toJson(chatwoot.customAttributes);
    json["chatwoot"] = std::move(chatwootJson);

    // An empty page is left out and so reads back as unset. hasCustomPage() is false for both, so
    // the choice of chat does not change.
    if (custom && !custom->isEmpty())
        json["custom"] = configjson::toJson(*custom);
    json["showFirstTimeGuide"] = showFirstTimeGuide;
    json["showLoginEntry"] = showLoginEntry;
    return json;
}

}  // namespace tamsel
