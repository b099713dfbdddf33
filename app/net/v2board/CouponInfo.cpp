/*
 * Reads coupons and coupon-check answers from the panel's JSON, writes them out again and works
 * out prices. fromJson expects snake_case keys while toJson writes camelCase ones, so the two are
 * not a round trip. discountFor is derived from discountedPrice, so price and discount cannot
 * drift apart.
 */
#include "net/v2board/CouponInfo.h"

#include "net/v2board/PanelJson.h"

#include <algorithm>

namespace tamsel {

namespace {

Json listJson(const std::optional<QStringList> &list)
{
    // No list and an empty list stay distinct: the first becomes null, the second [].
    if (!list)
        return nullptr;
    Json out = Json::array();
    for (const QString &s : *list)
        out.push_back(s.toStdString());
    return out;
}

}  // namespace

CouponInfo CouponInfo::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "coupon");
    CouponInfo c;
    c.id = P::requiredInt(json, "id");
    c.code = P::requiredText(json, "code");
    c.name = P::textOrNone(json, "name");
    c.type = P::intOrNone(json, "type").value_or(1);
    c.value = P::intOrNone(json, "value").value_or(0);
    c.limitPlanIds = P::textListOrNone(member(json, "limit_plan_ids"));
    c.limitPeriod = P::textListOrNone(member(json, "limit_period"));
    c.startedAt = P::intOrNone(json, "started_at").value_or(0);
    c.endedAt = P::intOrNone(json, "ended_at").value_or(0);
    // Neither limit is stored in the record; the calls are there only for their check.
    P::expectInt(json, "limit_use");
    P::expectInt(json, "limit_use_with_user");
    return c;
}

Json CouponInfo::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["code"] = code.toStdString();
    j["name"] = PanelJson::orNull(name);
    j["type"] = type;
    j["value"] = value;
    j["limitPlanIds"] = listJson(limitPlanIds);
    j["limitPeriod"] = listJson(limitPeriod);
    j["startedAt"] = startedAt;
    j["endedAt"] = endedAt;
    return j;
}

qint64 CouponInfo::discountedPrice(qint64 price) const
{
    // With price 500 and value 800 the result is 0, not -300. The max keeps the upper bound from
    // falling below 0 for a negative price, which std::clamp requires.
    if (type == 1)
        return std::clamp<qint64>(price - value, 0, std::max<qint64>(price, 0));
    if (type == 2) {
        // Integer arithmetic, halves away from zero.
        const qint64 scaled = price * (100 - value);
        // Division truncates toward zero and the remainder takes the sign of scaled, hence the two
        // tests below. Price 999 at 50 percent: scaled 49950, whole 499, rest 50, result 500.
        const qint64 whole = scaled / 100;
        const qint64 rest = scaled % 100;
        if (rest >= 50)
            return whole + 1;
        if (rest <= -50)
            return whole - 1;
        return whole;
    }
    return price;
}

qint64 CouponInfo::discountFor(qint64 price) const
{
    return price - discountedPrice(price);
}

bool CouponInfo::isExpiringSoon(qint64 nowSeconds) const
{
    const qint64 left = endedAt - nowSeconds;
    // A coupon that has already ended is not "soon"; exactly 259200 seconds left still is.
    return left > 0 && left <= kExpiringSoonSeconds;
}

CouponCheckResult CouponCheckResult::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "coupon check");
    P::expectText(json, "name");
    return CouponCheckResult{P::intOrNone(json, "type"), P::intOrNone(json, "value")};
}

Json CouponCheckResult::toJson() const
{
    Json j = Json::object();
    j["type"] = PanelJson::orNull(type);
    j["value"] = PanelJson::orNull(value);
    return j;
}

}  // namespace tamsel
