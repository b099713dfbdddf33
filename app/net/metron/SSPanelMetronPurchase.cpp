/*
 * Turns the decoded answers to purchases, coupon checks and record requests into plain structs,
 * and writes those structs out as JSON under the app's own keys. The strict readers throw on a
 * value of the wrong kind, so one bad field rejects the whole record, while fields read as any
 * text accept numbers too. Reading and writing are not mirror images: "tradeno" is read but
 * "tradeNo" is written, so the output of toJson cannot be fed back to fromJson.
 */
#include "net/metron/SSPanelMetronPurchase.h"

#include "net/metron/SSPanelMetronBaseApi.h"
#include "net/v2board/PanelJson.h"

namespace tamsel {

namespace {

using Base = SSPanelMetronBaseApi;

// Only a null pointer becomes an empty object; a value that is not an object still throws.
Json objectOrEmpty(const Json *value)
{
    return value ? Base::objectOf(*value) : Json::object();
}

// {"ret":0} gives false and {} gives true, while a "ret" holding the text "1" throws instead of
// counting as either.
bool okOf(const Json &object)
{
    const std::optional<qint64> ret = Base::integer(object, "ret");
    return !ret || *ret == 1;
}

// Any value as text; the fallback when absent or null.
QString anyText(const Json &row, std::string_view key, const QString &fallback)
{
    const Json *v = member(row, key);
    return v && !v->is_null() ? textForm(*v) : fallback;
}

}  // namespace

SSPanelMetronPurchaseResult SSPanelMetronPurchaseResult::fromJson(const Json *value)
{
    // When the answer has no "data", parseResponse hands over the whole body, so the fields may
    // equally come from the top level.
    const Json object = objectOrEmpty(value);
    SSPanelMetronPurchaseResult r;
    r.ok = okOf(object);
    r.type = Base::text(object, "type");
    r.tradeNo = Base::text(object, "tradeno");
    r.url = Base::text(object, "url");
    r.msg = Base::text(object, "msg");
    return r;
}

Json SSPanelMetronPurchaseResult::toJson() const
{
    Json j = Json::object();
    j["ok"] = ok;
    j["type"] = PanelJson::orNull(type);
    j["tradeNo"] = PanelJson::orNull(tradeNo);
    j["url"] = PanelJson::orNull(url);
    j["msg"] = PanelJson::orNull(msg);
    j["isUrlPayment"] = isUrlPayment();
    return j;
}

SSPanelMetronBuyResult SSPanelMetronBuyResult::fromJson(const Json *value)
{
    const Json object = objectOrEmpty(value);
    SSPanelMetronBuyResult r;
    r.ok = okOf(object);
    r.msg = Base::text(object, "msg");
    // The value is dropped; the call remains as a check, since a "url" that is neither text nor
    // null throws here.
    Base::text(object, "url");
    return r;
}

Json SSPanelMetronBuyResult::toJson() const
{
    Json j = Json::object();
    j["ok"] = ok;
    j["msg"] = PanelJson::orNull(msg);
    return j;
}

SSPanelMetronCouponResult SSPanelMetronCouponResult::fromJson(const Json *value)
{
    // Null is an error here, unlike in the two readers above, which take it as an empty object.
    if (!value)
        throw PanelFormatError(QStringLiteral("expected an object, got null"));
    const Json &object = Base::objectOf(*value);
    SSPanelMetronCouponResult r;
    r.ok = okOf(object);
    r.name = Base::text(object, "name");
    r.credit = Base::text(object, "credit");
    r.msg = Base::text(object, "msg");
    return r;
}

Json SSPanelMetronCouponResult::toJson() const
{
    Json j = Json::object();
    j["ok"] = ok;
    j["name"] = PanelJson::orNull(name);
    j["credit"] = PanelJson::orNull(credit);
    j["msg"] = PanelJson::orNull(msg);
    return j;
}

SSPanelMetronPayRecord SSPanelMetronPayRecord::fromJson(const Json &row)
{
    SSPanelMetronPayRecord r;
    // The id must be an integer or absent, whereas the four fields below take any kind of value.
    r.id = Base::integer(row, "id").value_or(0);
    r.tradeNo = anyText(row, "tradeno", QString());
    r.price = anyText(row, "price", QStringLiteral("0"));
    r.status = anyText(row, "status", QString());
    r.datetime = anyText(row, "datetime", QString());
    return r;
}

Json SSPanelMetronPayRecord::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["tradeNo"] = tradeNo.toStdString();
    j["price"] = price.toStdString();
    j["status"] = status.toStdString();
    j["datetime"] = datetime.toStdString();
    return j;
}

SSPanelMetronChargeRecord SSPanelMetronChargeRecord::fromJson(const Json &row)
{
    // getChargeLogs passes list elements unchecked, so the object check happens here;
    // parseTableResponse does it before calling its row readers.
    Base::objectOf(row);
    SSPanelMetronChargeRecord r;
    r.number = Base::real(row, "number").value_or(0);
    r.usedAt = Base::text(row, "usedatetime");
    r.type = Base::integer(row, "type").value_or(0);
    // Both values are dropped, but a wrong kind in either still rejects the row.
    Base::integer(row, "id");
    Base::text(row, "code");
    return r;
}

Json SSPanelMetronChargeRecord::toJson() const
{
    Json j = Json::object();
    j["number"] = number;
    j["usedAt"] = PanelJson::orNull(usedAt);
    j["type"] = type;
    return j;
}

SSPanelMetronBoughtRecord SSPanelMetronBoughtRecord::fromJson(const Json &row)
{
    SSPanelMetronBoughtRecord r;
    r.shopName = Base::text(row, "shopname").value_or(QString());
    r.price = anyText(row, "price", QStringLiteral("0"));
    r.datetime = Base::text(row, "datetime").value_or(QString());
    r.renew = Base::text(row, "renew").value_or(QString());
    r.autoReset = Base::text(row, "auto_reset").value_or(QString());
    r.usedd = Base::integer(row, "usedd").value_or(0);
    // Read only for their kind, as in the charge record.
    Base::integer(row, "id");
    Base::integer(row, "shopid");
    return r;
}

Json SSPanelMetronBoughtRecord::toJson() const
{
    Json j = Json::object();
    j["shopName"] = shopName.toStdString();
    j["price"] = price.toStdString();
    j["datetime"] = datetime.toStdString();
    j["renew"] = renew.toStdString();
    j["autoReset"] = autoReset.toStdString();
    j["usedd"] = usedd;
    return j;
}

}  // namespace tamsel
