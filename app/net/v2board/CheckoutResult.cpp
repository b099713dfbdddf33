/*
 * Reads the reply to an order checkout into a type and a data text, which isRedirect and
 * isPaidByBalance then interpret. Keeping the type as text lets the number 1 and the string "1" be
 * treated alike.
 */
#include "net/v2board/CheckoutResult.h"

#include "net/v2board/PanelJson.h"

namespace tamsel {

CheckoutResult CheckoutResult::fromJson(const Json &json)
{
    PanelJson::object(json, "checkout reply");
    CheckoutResult r;
    const auto data = json.find("data");
    // A string "data" with no "type" key is taken as a page to open, hence the type filled in
    // here.
    if (data != json.end() && data->is_string() && !json.contains("type")) {
        r.type = QStringLiteral("url");
        r.data = QString::fromStdString(data->get<std::string>());
        return r;
    }
    if (const Json *type = member(json, "type")) {
        if (isInteger(*type))
            r.type = textForm(*type);
        else if (type->is_string())
            r.type = QString::fromStdString(type->get<std::string>());
    }
    if (const Json *value = member(json, "data"))
        r.data = textForm(*value);
    return r;
}

Json CheckoutResult::toJson() const
{
    Json j = Json::object();
    j["type"] = PanelJson::orNull(type);
    j["data"] = PanelJson::orNull(data);
    return j;
}

bool CheckoutResult::isRedirect() const
{
    return type
           && (*type == QStringLiteral("1") || *type == QStringLiteral("url") || *type == QStringLiteral("redirect")
               || *type == QStringLiteral("link"));
}

bool CheckoutResult::isPaidByBalance() const
{
    // An absent type compares unequal, so it gives false.
    return type == QStringLiteral("-1");
}

}  // namespace tamsel
