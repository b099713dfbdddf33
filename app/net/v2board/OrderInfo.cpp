/*
 * Reads orders from panel replies and writes them as JSON. OrderDetail builds on OrderInfo in both
 * directions, adding its own amounts to the shared fields. A missing trade number or a wrongly
 * typed amount throws PanelFormatError, while a missing amount stays empty.
 */
#include "net/v2board/OrderInfo.h"

#include "net/v2board/PanelJson.h"
#include "net/v2board/Plan.h"
#include "util/MoneyText.h"

namespace tamsel {

OrderInfo OrderInfo::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "order");
    OrderInfo o;
    o.tradeNo = P::requiredText(json, "trade_no");
    o.planId = P::intOrNone(json, "plan_id");
    o.totalAmount = P::intOrNone(json, "total_amount");
    o.status = P::intOrNone(json, "status").value_or(0);
    o.createdAt = P::intOrNone(json, "created_at");
    P::expectInt(json, "discount_amount");
    return o;
}

// A plain text gives an order with only the trade number set: status is 0 and the amounts are
// empty.
OrderInfo OrderInfo::fromCreationReply(const Json &json)
{
    if (json.is_string()) {
        OrderInfo o;
        o.tradeNo = QString::fromStdString(json.get<std::string>());
        return o;
    }
    return fromJson(json);
}

Json OrderInfo::toJson() const
{
    using P = PanelJson;
    Json j = Json::object();
    j["tradeNo"] = tradeNo.toStdString();
    j["planId"] = P::orNull(planId);
    j["totalAmount"] = P::orNull(totalAmount);
    j["status"] = status;
    j["createdAt"] = P::orNull(createdAt);
    return j;
}

QString OrderInfo::amountText() const
{
    return totalAmount ? yuanText(*totalAmount) : QStringLiteral("¥0");
}

OrderDetail OrderDetail::fromJson(const Json &json)
{
    using P = PanelJson;
    OrderDetail o;
    // Assigns only the inherited part, which also runs the object and trade number checks.
    static_cast<OrderInfo &>(o) = OrderInfo::fromJson(json);
    o.balanceAmount = P::intOrNone(json, "balance_amount");
    o.surplusAmount = P::intOrNone(json, "surplus_amount");
    o.refundAmount = P::intOrNone(json, "refund_amount");
    P::expectText(json, "period");
    if (const Json *plan = member(json, "plan"))
        Plan::fromJson(*plan);
    return o;
}

Json OrderDetail::toJson() const
{
    using P = PanelJson;
    // The qualified name is needed, since a plain toJson() would call this method again.
    Json j = OrderInfo::toJson();
    j["balanceAmount"] = P::orNull(balanceAmount);
    j["surplusAmount"] = P::orNull(surplusAmount);
    j["refundAmount"] = P::orNull(refundAmount);
    return j;
}

}  // namespace tamsel
