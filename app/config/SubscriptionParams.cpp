/*
 * Collects name=value texts from a JSON list or a single text, keeping their order and duplicates.
 */
#include "config/SubscriptionParams.h"

namespace tamsel {

QStringList readSubscriptionParams(const Json *value)
{
    QStringList params;
    if (!value)
        return params;
    if (value->is_array()) {
        for (const Json &element : *value) {
            auto param = asText(element);
            if (param && !param->isEmpty() && param->contains(QLatin1Char('=')))
                params << *param;
        }
    } else if (value->is_string()) {
        // "a=1& b &c=2" gives "a=1" and "c=2"; only the "=" is required, so "a=" passes too.
        for (const QString &part : asText(*value)->split(QLatin1Char('&'))) {
            QString param = part.trimmed();
            if (!param.isEmpty() && param.contains(QLatin1Char('=')))
                params << param;
        }
    }
    return params;
}

}  // namespace tamsel
