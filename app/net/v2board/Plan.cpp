/*
 * Reads a plan whose prices come either as per-period members in cents or as a "prices" object in
 * yuan, and holds both in cents. The derived values build on each other: availablePeriods picks
 * what can be bought, lowestPrice searches that list, and toString prints the result. toJson
 * writes the per-period form, with null for an absent price, so its output reads back without a
 * "prices" object.
 */
#include "net/v2board/Plan.h"

#include "net/v2board/PanelJson.h"

#include <cmath>

namespace tamsel {

namespace {

// Yuan under "prices" to cents.
std::optional<qint64> centsFromYuan(const Json *value)
{
    if (!value)
        return std::nullopt;
    std::optional<double> yuan;
    // An integer is multiplied as an integer, without a detour through double: 12 yuan gives 1200
    // cents.
    if (isInteger(*value)) {
        if (const auto n = asInteger(*value))
            return *n * 100;
        return std::nullopt;
    }
    if (isReal(*value))
        yuan = value->get<double>();
    else if (value->is_string())
        yuan = PanelJson::parseReal(QString::fromStdString(value->get<std::string>()));
    // Text that does not parse, NaN and infinity give no price. The bound keeps the product in
    // range: 9.0e16 * 100 is 9.0e18, below the qint64 limit of about 9.22e18.
    if (!yuan || !std::isfinite(*yuan) || std::fabs(*yuan) > 9.0e16)
        return std::nullopt;
    // Rounding matters because 19.99 * 100 comes out just below 1999 in double; a plain cast would
    // give 1998.
    return qint64(std::llround(*yuan * 100));
}

// The per-period member wins whenever it is a number, even 0: month_price 0 beside a monthly price
// of 9.9 stays 0. Null or text there falls through to the yuan price.
std::optional<qint64> price(const Json &json, const Json *prices, const char *key, const char *period)
{
    if (const auto cents = PanelJson::lenientInt(member(json, key)))
        return cents;
    if (!prices)
        return std::nullopt;
    return centsFromYuan(member(*prices, period));
}

}  // namespace

Plan Plan::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "plan");
    const Json *prices = member(json, "prices");
    // A missing "prices" is fine, but one that is present must be an object; anything else, null
    // included, is passed to object() to be rejected.
    if (prices && !prices->is_object())
        P::object(*prices, "prices");
    Plan plan;
    // The id and name must be there and content must be text if given; the lenient members below
    // turn a wrong type into none instead of failing the plan.
    plan.id = P::requiredInt(json, "id");
    plan.groupId = P::lenientInt(member(json, "group_id"));
    plan.name = P::requiredText(json, "name");
    plan.content = P::textOrNone(json, "content");
    plan.monthPrice = price(json, prices, "month_price", "monthly");
    plan.quarterPrice = price(json, prices, "quarter_price", "quarterly");
    plan.halfYearPrice = price(json, prices, "half_year_price", "half_yearly");
    plan.yearPrice = price(json, prices, "year_price", "yearly");
    plan.twoYearPrice = price(json, prices, "two_year_price", "two_yearly");
    plan.threeYearPrice = price(json, prices, "three_year_price", "three_yearly");
    plan.onetimePrice = price(json, prices, "onetime_price", "onetime");
    plan.resetPrice = price(json, prices, "reset_price", "reset_traffic");
    plan.transferEnable = P::lenientInt(member(json, "transfer_enable")).value_or(0);
    plan.speedLimit = P::lenientInt(member(json, "speed_limit"));
    plan.deviceLimit = P::lenientInt(member(json, "device_limit"));
    plan.resetTrafficMethod = P::lenientInt(member(json, "reset_traffic_method"));
    plan.sort = P::lenientInt(member(json, "sort"));
    // Integer 0 and false hide the plan. A missing member, null or text leaves it shown.
    if (const Json *show = member(json, "show")) {
        const bool zero = isInteger(*show) && asInteger(*show) == 0;
        plan.show = !(zero || (show->is_boolean() && !show->get<bool>()));
    }
    return plan;
}

Json Plan::toJson() const
{
    using P = PanelJson;
    Json j = Json::object();
    j["id"] = id;
    j["group_id"] = P::orNull(groupId);
    j["name"] = name.toStdString();
    j["content"] = P::orNull(content);
    j["month_price"] = P::orNull(monthPrice);
    j["quarter_price"] = P::orNull(quarterPrice);
    j["half_year_price"] = P::orNull(halfYearPrice);
    j["year_price"] = P::orNull(yearPrice);
    j["two_year_price"] = P::orNull(twoYearPrice);
    j["three_year_price"] = P::orNull(threeYearPrice);
    j["onetime_price"] = P::orNull(onetimePrice);
    j["reset_price"] = P::orNull(resetPrice);
    j["transfer_enable"] = transferEnable;
    j["speed_limit"] = P::orNull(speedLimit);
    j["device_limit"] = P::orNull(deviceLimit);
    j["reset_traffic_method"] = P::orNull(resetTrafficMethod);
    j["sort"] = P::orNull(sort);
    j["show"] = show;
    return j;
}

QList<PlanPeriodPrice> Plan::availablePeriods() const
{
    // The order here is the order of the result. The reset price is left out, so it is neither
    // listed as a period nor counted by lowestPrice.
    const std::pair<const char *, std::optional<qint64>> all[] = {
        {"month_price", monthPrice},     {"quarter_price", quarterPrice},  {"half_year_price", halfYearPrice},
        {"year_price", yearPrice},       {"two_year_price", twoYearPrice}, {"three_year_price", threeYearPrice},
        {"onetime_price", onetimePrice},
    };
    QList<PlanPeriodPrice> out;
    for (const auto &[period, cents] : all) {
        if (cents && *cents > 0)
            out.append({QString::fromLatin1(period), *cents});
    }
    return out;
}

std::optional<qint64> Plan::lowestPrice() const
{
    // Stays empty when no period has a price above 0; toString then prints "null".
    std::optional<qint64> lowest;
    for (const PlanPeriodPrice &p : availablePeriods()) {
        if (!lowest || p.price < *lowest)
            lowest = p.price;
    }
    return lowest;
}

QString Plan::transferText() const
{
    // 1023 gives "1023 GB", 1024 gives "1.0 TB" and 1536 gives "1.5 TB".
    if (transferEnable < 1024)
        return QString::number(transferEnable) + QStringLiteral(" GB");
    return QString::number(double(transferEnable) / 1024.0, 'f', 1) + QStringLiteral(" TB");
}

QString Plan::toString() const
{
    // The values go into one arg call, so a "%3" inside a plan name is not taken for a
    // placeholder.
    return QStringLiteral("Plan(id: %1, name: %2, lowestPrice: %3, transfer: %4)")
        .arg(QString::number(id), name, optionalText(lowestPrice()), transferText());
}

}  // namespace tamsel
