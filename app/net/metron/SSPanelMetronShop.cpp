/*
 * Reads the panel's shop items and holds the plans made from them, where one plan gathers up to
 * five billing periods of a class. Each period has a price, a shop id and a traffic figure,
 * written together by setPeriod and found again by cycle word through slotsOf. A period without
 * its own traffic falls back to maxTraffic, and the uniformity check and toPlan both build on that
 * fallback. Cycle words, Period values and field names must stay in step across periodOfCycle,
 * setPeriod, slotsOf and kCycles.
 */
#include "net/metron/SSPanelMetronShop.h"

#include "net/metron/SSPanelMetronBaseApi.h"
#include "net/v2board/PanelJson.h"

#include <algorithm>
#include <cmath>

namespace tamsel {

namespace {

using Base = SSPanelMetronBaseApi;

// A number truncated, a text holding an integer, else 0.
qint64 bandwidthOf(const Json *v)
{
    // An absent value counts as 0, the same as an unreadable one.
    if (!v)
        return 0;
    // Integers are taken first because is_number also holds for them, and going through double
    // would lose digits above 2^53.
    if (v->is_number_integer())
        return asInteger(*v).value_or(0);
    if (v->is_number()) {
        const double d = v->get<double>();
        // The range is tested before the cast, since converting a double that does not fit qint64
        // is undefined; 9.2e18 lies just under 2^63. 1.9 gives 1 and -1.9 gives -1.
        return std::isfinite(d) && std::abs(d) < 9.2e18 ? qint64(std::trunc(d)) : 0;
    }
    if (v->is_string()) {
        bool ok = false;
        // The whole text must be an integer: " 100 " gives 100, while "100GB" and "1.5" give 0.
        const qint64 n = QString::fromStdString(v->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// The shop's settings, read as far as they go; what is not JSON is kept as the display text.
void readContent(SSPanelMetronShop &shop, const std::optional<QString> &content)
{
    // Without content the shop keeps its defaults: bandwidth 0, and no expiry, class or display
    // text.
    if (!content || content->isEmpty())
        return;
    const std::optional<Json> decoded = tryParseJson(content->toStdString());
    // The text "null" is valid JSON and is treated like missing content, not shown as text.
    if (decoded && decoded->is_null())
        return;
    if (decoded && decoded->is_object()) {
        // {"bandwidth":"100","expire":30,"class":1} gives 100 GB, 30 days and class 1, without
        // display text.
        shop.bandwidth = bandwidthOf(PanelJson::present(*decoded, "bandwidth"));
        // The loose reader returns a plain number, so for an object expire and userClass are set
        // in any case; they stay empty only when the content is not a JSON object.
        shop.expire = Base::readIntLoose(PanelJson::present(*decoded, "expire"));
        shop.userClass = Base::readIntLoose(PanelJson::present(*decoded, "class"));
        const Json *extra = PanelJson::present(*decoded, "content_extra");
        if (!extra) {
            shop.contentExtra = std::nullopt;
            return;
        }
        // A "content_extra" of another kind falls through to the last line, which keeps the raw
        // content as display text beside the numbers already read.
        if (extra->is_string()) {
            shop.contentExtra = QString::fromStdString(extra->get<std::string>());
            return;
        }
    }
    shop.contentExtra = *content;
}

}  // namespace

SSPanelMetronShop SSPanelMetronShop::fromJson(const Json &object)
{
    // Rejects a non-object before any field is read.
    Base::objectOf(object);
    SSPanelMetronShop s;
    s.id = Base::readIntLoose(PanelJson::present(object, "id"));
    s.name = Base::text(object, "name").value_or(QString());
    s.price = Base::readDoubleLoose(PanelJson::present(object, "price"));
    // The two results are dropped; a value of the wrong kind still makes the shop unreadable.
    Base::integer(object, "auto_renew");
    Base::integer(object, "auto_reset_bandwidth");
    // The settings are JSON inside a JSON text, so they are decoded a second time; a "content"
    // sent as a nested object throws here.
    readContent(s, Base::text(object, "content"));
    return s;
}

Json SSPanelMetronShop::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name.toStdString();
    j["price"] = price;
    j["bandwidth"] = bandwidth;
    j["expire"] = PanelJson::orNull(expire);
    j["userClass"] = PanelJson::orNull(userClass);
    j["contentExtra"] = PanelJson::orNull(contentExtra);
    return j;
}

std::optional<SSPanelMetronPlan::Period> SSPanelMetronPlan::periodOfCycle(const QString &cycle)
{
    // The comparison is exact and case-sensitive, so "Month" gives none.
    if (cycle == u"month")
        return Period::month;
    if (cycle == u"quarter")
        return Period::quarter;
    if (cycle == u"half_year")
        return Period::halfYear;
    if (cycle == u"year")
        return Period::year;
    if (cycle == u"onetime")
        return Period::onetime;
    return std::nullopt;
}

SSPanelMetronPlan::Period SSPanelMetronPlan::periodOfDays(qint64 days)
{
    // The limits are 31 days for one, three and six months: 30 gives month, 90 quarter, 180 half a
    // year. From 187 days on it is a year, so 365 and 730 share one slot, and 0 or less means
    // one-time.
    if (days <= 0)
        return Period::onetime;
    if (days <= 31)
        return Period::month;
    if (days <= 93)
        return Period::quarter;
    if (days <= 186)
        return Period::halfYear;
    return Period::year;
}

void SSPanelMetronPlan::setPeriod(Period period, qint64 price, qint64 shopId, std::optional<qint64> traffic)
{
    struct Slots {
        std::optional<qint64> *price, *shopId, *traffic;
    };
    // The three targets are chosen together, so a price cannot end up beside the shop id of
    // another period. Passing no traffic clears an earlier figure for that period.
    const Slots target = [&]() -> Slots {
        switch (period) {
        case Period::month:
            return {&monthPrice, &monthShopId, &monthTraffic};
        case Period::quarter:
            return {&quarterPrice, &quarterShopId, &quarterTraffic};
        case Period::halfYear:
            return {&halfYearPrice, &halfYearShopId, &halfYearTraffic};
        case Period::year:
            return {&yearPrice, &yearShopId, &yearTraffic};
        case Period::onetime:
            break;
        }
        return {&onetimePrice, &onetimeShopId, &onetimeTraffic};
    }();
    *target.price = price;
    *target.shopId = shopId;
    *target.traffic = traffic;
}

Json SSPanelMetronPlan::toJson() const
{
    Json j = Json::object();
    j["classId"] = classId;
    j["name"] = name.toStdString();
    j["content"] = PanelJson::orNull(content);
    j["maxTraffic"] = maxTraffic;
    j["monthPrice"] = PanelJson::orNull(monthPrice);
    j["quarterPrice"] = PanelJson::orNull(quarterPrice);
    j["halfYearPrice"] = PanelJson::orNull(halfYearPrice);
    j["yearPrice"] = PanelJson::orNull(yearPrice);
    j["onetimePrice"] = PanelJson::orNull(onetimePrice);
    j["monthShopId"] = PanelJson::orNull(monthShopId);
    j["quarterShopId"] = PanelJson::orNull(quarterShopId);
    j["halfYearShopId"] = PanelJson::orNull(halfYearShopId);
    j["yearShopId"] = PanelJson::orNull(yearShopId);
    j["onetimeShopId"] = PanelJson::orNull(onetimeShopId);
    j["monthTraffic"] = PanelJson::orNull(monthTraffic);
    j["quarterTraffic"] = PanelJson::orNull(quarterTraffic);
    j["halfYearTraffic"] = PanelJson::orNull(halfYearTraffic);
    j["yearTraffic"] = PanelJson::orNull(yearTraffic);
    j["onetimeTraffic"] = PanelJson::orNull(onetimeTraffic);
    return j;
}

namespace {

// Pointers into a plan's own fields, valid only as long as that plan lives.
struct CycleSlots {
    const std::optional<qint64> *price, *shopId, *traffic;
};

std::optional<CycleSlots> slotsOf(const SSPanelMetronPlan &p, const QString &cycle)
{
    const std::optional<SSPanelMetronPlan::Period> period = SSPanelMetronPlan::periodOfCycle(cycle);
    if (!period)
        return std::nullopt;
    switch (*period) {
    case SSPanelMetronPlan::Period::month:
        return CycleSlots{&p.monthPrice, &p.monthShopId, &p.monthTraffic};
    case SSPanelMetronPlan::Period::quarter:
        return CycleSlots{&p.quarterPrice, &p.quarterShopId, &p.quarterTraffic};
    case SSPanelMetronPlan::Period::halfYear:
        return CycleSlots{&p.halfYearPrice, &p.halfYearShopId, &p.halfYearTraffic};
    case SSPanelMetronPlan::Period::year:
        return CycleSlots{&p.yearPrice, &p.yearShopId, &p.yearTraffic};
    case SSPanelMetronPlan::Period::onetime:
        break;
    }
    return CycleSlots{&p.onetimePrice, &p.onetimeShopId, &p.onetimeTraffic};
}

// These words must be ones periodOfCycle knows; for another word priceFor gives none and the cycle
// would be skipped silently.
const QString kCycles[] = {QStringLiteral("month"), QStringLiteral("quarter"), QStringLiteral("half_year"),
                           QStringLiteral("year"), QStringLiteral("onetime")};

// The traffic of each cycle that has a price, in cycle order.
QList<qint64> pricedTraffic(const SSPanelMetronPlan &p)
{
    QList<qint64> out;
    for (const QString &cycle : kCycles) {
        if (p.priceFor(cycle))
            out.append(p.trafficFor(cycle));
    }
    return out;
}

}  // namespace

std::optional<qint64> SSPanelMetronPlan::priceFor(const QString &cycle) const
{
    // None can mean an unknown word or a period without a price; callers cannot tell the two
    // apart.
    const auto s = slotsOf(*this, cycle);
    return s ? *s->price : std::nullopt;
}

std::optional<qint64> SSPanelMetronPlan::shopIdFor(const QString &cycle) const
{
    const auto s = slotsOf(*this, cycle);
    return s ? *s->shopId : std::nullopt;
}

qint64 SSPanelMetronPlan::trafficFor(const QString &cycle) const
{
    const auto s = slotsOf(*this, cycle);
    // With maxTraffic 200 and monthTraffic 100, "month" gives 100 and a "quarter" without its own
    // figure gives 200.
    return s ? s->traffic->value_or(maxTraffic) : maxTraffic;
}

bool SSPanelMetronPlan::hasUniformTraffic() const
{
    // Without any price the list is empty and the answer is true; front() is then not called. 100
    // and 100 give true, 100 and 200 false.
    const QList<qint64> traffic = pricedTraffic(*this);
    return std::all_of(traffic.begin(), traffic.end(), [&](qint64 t) { return t == traffic.front(); });
}

Plan SSPanelMetronPlan::toPlan() const
{
    Plan plan;
    // The plan's id is the class, not a shop item; the id to buy with comes from shopIdFor and the
    // chosen cycle.
    plan.id = classId;
    plan.name = name;
    plan.content = content;
    plan.monthPrice = monthPrice;
    plan.quarterPrice = quarterPrice;
    plan.halfYearPrice = halfYearPrice;
    plan.yearPrice = yearPrice;
    plan.onetimePrice = onetimePrice;
    const QList<qint64> traffic = pricedTraffic(*this);
    // The empty case is split off because min_element would return end(), which must not be
    // dereferenced. Month 100 and year 200 give 100.
    plan.transferEnable = traffic.isEmpty() ? maxTraffic : *std::min_element(traffic.begin(), traffic.end());
    plan.show = true;
    return plan;
}

QString metronCycleOf(const QString &periodKey)
{
    // Each result is a word periodOfCycle accepts, so a later lookup with it is empty only when
    // the plan lacks that period.
    if (periodKey == u"quarter_price")
        return QStringLiteral("quarter");
    if (periodKey == u"half_year_price")
        return QStringLiteral("half_year");
    if (periodKey == u"year_price")
        return QStringLiteral("year");
    if (periodKey == u"onetime_price")
        return QStringLiteral("onetime");
    return QStringLiteral("month");
}

}  // namespace tamsel
