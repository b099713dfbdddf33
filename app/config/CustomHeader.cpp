#include "config/CustomHeader.h"

#include "config/ConfigFieldReaders.h"

namespace tamsel {

using namespace configjson;

namespace {

QString scopeName(CustomHeaderScope scope)
{
    return scope == CustomHeaderScope::subscription ? QStringLiteral("subscription") : QStringLiteral("all");
}

}  // namespace

QString enumText(CustomHeaderScope scope)
{
    return QStringLiteral("CustomHeaderScope.") + scopeName(scope);
}

QList<CustomHeader> CustomHeader::listFromJson(const Json *value)
{
    QList<CustomHeader> headers;
    if (!value || !value->is_array())
        return headers;
    for (const Json &element : *value) {
        if (!element.is_object())
            continue;
        CustomHeader header;
        header.key = textOr(element, "key", QString());
        header.value = textOr(element, "value", QString());
        // Exact match: "Subscription" means all.
        header.scope = text(element, "scope") == QStringLiteral("subscription") ? CustomHeaderScope::subscription
                                                                                : CustomHeaderScope::all;
        if (!header.key.isEmpty() && !header.value.isEmpty())
            headers << header;
    }
    return headers;
}

Json CustomHeader::toJson() const
{
    Json json = Json::object();
    json["key"] = configjson::toJson(key);
    json["value"] = configjson::toJson(value);
    json["scope"] = configjson::toJson(scopeName(scope));
    return json;
}

}  // namespace tamsel
