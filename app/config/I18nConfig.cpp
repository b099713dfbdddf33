/*
 * Reads the language settings over the defaults of I18nConfig and writes them back in full.
 */
#include "config/I18nConfig.h"

#include "config/ConfigFieldReaders.h"

namespace tamsel {

using namespace configjson;

I18nConfig I18nConfig::fromJson(const Json *value)
{
    I18nConfig config;
    const Json *object = objectOrAbsent(value, "i18n");
    if (!object)
        return config;
    config.enabled = booleanOr(*object, "enabled", config.enabled);
    config.defaultLocale = textOr(*object, "defaultLocale", config.defaultLocale);
    // An empty list stays empty; only an absent one gives the default.
    if (const Json *locales = listOrAbsent(member(*object, "supportedLocales"), "supportedLocales")) {
        // The list starts out holding the default "zh_CN", so without this clear, ["en"] would
        // give "zh_CN" and "en".
        config.supportedLocales.clear();
        for (const Json &locale : *locales)
            config.supportedLocales << textForm(locale);
    }
    return config;
}

Json I18nConfig::toJson() const
{
    Json json = Json::object();
    json["enabled"] = enabled;
    json["defaultLocale"] = configjson::toJson(defaultLocale);
    // Written even when empty: if the key were left out, the next read would bring the default
    // "zh_CN" back.
    json["supportedLocales"] = configjson::toJson(supportedLocales);
    return json;
}

}  // namespace tamsel
