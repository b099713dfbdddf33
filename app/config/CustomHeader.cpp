/*
 * Reads extra request headers from JSON, writes them back, and reduces a list of them to a
 * name-to-value map for one scope. The reader and the map builder both drop headers with an empty
 * key or value. One helper supplies the scope's name for both the JSON form and the enum text.
 */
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
        // An absent key or value ends up empty and the header is dropped below, whereas one of the
        // wrong type throws and loses the whole list.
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

QMap<QString, QString> customHeadersForScope(const QList<CustomHeader> &headers, CustomHeaderScope scope,
                                             bool includeAll)
{
    QMap<QString, QString> map;
    for (const auto &header : headers) {
        // A changed copy of a record may hold headers the reader would have dropped.
        if (header.key.isEmpty() || header.value.isEmpty())
            continue;
        // Only list order settles a clash, not the narrower scope: with X=1 for all followed by
        // X=2 for subscription the map holds 2, and in reverse order it holds 1.
        if (header.scope == scope || (includeAll && header.scope == CustomHeaderScope::all))
            map.insert(header.key, header.value);
    }
    return map;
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
