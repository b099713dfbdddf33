/*
 * Reads the notices section into a NoticesConfig that holds only notices meant to be shown, and
 * writes it back. Hidden notices are gone after reading, so toJson cannot restore them.
 */
#include "config/NoticesConfig.h"

#include "config/ConfigFieldReaders.h"

namespace tamsel {

using namespace configjson;

ConfigNotice ConfigNotice::fromJson(const Json &object)
{
    ConfigNotice notice;
    notice.createdAt = integer(object, "createdAt");
    // createdAt has to be read first because it is the fallback id: with "createdAt": 1700000000
    // and no "id", the id is 1700000000. Notices with neither share the id 0.
    notice.id = integer(object, "id").value_or(notice.createdAt.value_or(0));
    notice.title = textOr(object, "title", QString());
    notice.content = textOr(object, "content", QString());
    notice.popup = booleanOr(object, "popup", false);
    notice.show = booleanOr(object, "show", true);
    return notice;
}

Json ConfigNotice::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["title"] = configjson::toJson(title);
    json["content"] = configjson::toJson(content);
    json["popup"] = popup;
    json["show"] = show;
    if (createdAt)
        json["createdAt"] = *createdAt;
    return json;
}

NoticesConfig NoticesConfig::fromJson(const Json *value)
{
    NoticesConfig config;
    const Json *object = objectOrAbsent(value, "notices");
    if (!object)
        return config;
    config.fetchFromPanel = booleanOr(*object, "fetchFromPanel", true);
    config.popupOnce = booleanOr(*object, "popupOnce", true);
    // An "items" value that is not an array is ignored, leaving the list empty while the two flags
    // above still apply.
    if (const Json *items = member(*object, "items"); items && items->is_array()) {
        for (const Json &element : *items) {
            if (!element.is_object())
                continue;
            ConfigNotice notice = ConfigNotice::fromJson(element);
            // The test follows the full conversion, so the other fields of a hidden notice are
            // read as well. A notice without "show" counts as shown.
            if (notice.show)
                config.items << notice;
        }
    }
    return config;
}

Json NoticesConfig::toJson() const
{
    Json json = Json::object();
    json["fetchFromPanel"] = fetchFromPanel;
    json["popupOnce"] = popupOnce;
    Json list = Json::array();
    for (const auto &item : items)
        list.push_back(item.toJson());
    json["items"] = std::move(list);
    return json;
}

}  // namespace tamsel
