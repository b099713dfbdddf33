/*
 * Reads a payment method strictly but keeps just its id and name, the two members that toJson
 * writes.
 */
#include "net/v2board/PaymentMethod.h"

#include "net/v2board/PanelJson.h"

namespace tamsel {

PaymentMethod PaymentMethod::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "payment method");
    PaymentMethod m{P::requiredInt(json, "id"), P::requiredText(json, "name")};
    // Either spelling of the key is accepted; when "payment" is there, "pament" is not looked at.
    if (json.contains("payment"))
        P::expectText(json, "payment");
    else
        P::expectText(json, "pament");
    P::expectText(json, "icon");
    return m;
}

Json PaymentMethod::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name.toStdString();
    return j;
}

}  // namespace tamsel
