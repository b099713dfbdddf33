/*
 * Reads the list of websites and writes single entries back. listFromJson skips elements that are
 * not objects, converts the others with fromJson and drops those left without a URL. Order and
 * repeats are kept.
 */
#include "config/OfficialWebsite.h"

#include "config/ConfigFieldReaders.h"

namespace tamsel {

using namespace configjson;

QList<OfficialWebsite> OfficialWebsite::listFromJson(const Json *value)
{
    QList<OfficialWebsite> websites;
    if (!value || !value->is_array())
        return websites;
    for (const Json &element : *value) {
        if (!element.is_object())
            continue;
        OfficialWebsite website = fromJson(element);
        // fromJson itself does not demand a URL, so a direct caller has to make this check on its
        // own.
        if (!website.url.isEmpty())
            websites << website;
    }
    return websites;
}

// Each field passes its current value as the fallback, so the member initialisers are the single
// place for defaults. With just a "url" given, the site is shown in the menu and is no invite URL.
OfficialWebsite OfficialWebsite::fromJson(const Json &object)
{
    OfficialWebsite website;
    website.name = textOr(object, "name", website.name);
    website.url = textOr(object, "url", website.url);
    website.isInviteUrl = booleanOr(object, "isInviteUrl", website.isInviteUrl);
    website.registerPath = textOr(object, "registerPath", website.registerPath);
    website.param = textOr(object, "param", website.param);
    website.showInMenu = booleanOr(object, "showInMenu", website.showInMenu);
    return website;
}

Json OfficialWebsite::toJson() const
{
    Json json = Json::object();
    json["name"] = configjson::toJson(name);
    json["url"] = configjson::toJson(url);
    json["isInviteUrl"] = isInviteUrl;
    json["registerPath"] = configjson::toJson(registerPath);
    json["param"] = configjson::toJson(param);
    json["showInMenu"] = showInMenu;
    return json;
}

}  // namespace tamsel
