/*
 * Reads the subscription reply and logs the plan before and after parsing. readPlan keeps three
 * cases apart: a missing plan gives none, a plan that is no object fails the whole reply, and an
 * object that Plan::fromJson rejects is logged and dropped. UserSubscription reads the same JSON
 * value as two records, so an error in either one fails both.
 */
#include "net/v2board/SubscribeInfo.h"

#include "net/v2board/PanelJson.h"
#include "util/Log.h"
#include "util/Text.h"

#include <typeinfo>

namespace tamsel {

namespace {

// Gives the member's text whatever its type, so a price that Plan cannot read still shows in the
// log.
QString rawText(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    return v ? textForm(*v) : QStringLiteral("null");
}

std::optional<Plan> readPlan(const Json &json)
{
    const Json *plan = member(json, "plan");
    // A null plan comes this way too and, being present, is rejected below; only a missing key
    // gives none.
    if (!plan || !plan->is_object()) {
        appLog(QStringLiteral("[SubscribeInfo] 没有套餐信息: plan=")
               + (plan ? textForm(*plan) : QStringLiteral("null")));
        // A plan of the wrong kind has no name to read: the reply is invalid.
        if (plan)
            throw PanelFormatError(QStringLiteral("\"plan\" should be an object, got ") + jsonTypeName(*plan));
        return std::nullopt;
    }
    // Logged before parsing, so the raw data is on record even when the plan then fails to read.
    appLog(QStringLiteral("[SubscribeInfo] 套餐原始数据: ") + dumpCompactText(*plan));
    appLog(QStringLiteral("[SubscribeInfo] 价格字段: month_price=") + rawText(*plan, "month_price")
           + QStringLiteral(", quarter_price=") + rawText(*plan, "quarter_price") + QStringLiteral(", year_price=")
           + rawText(*plan, "year_price"));
    try {
        Plan read = Plan::fromJson(*plan);
        appLog(QStringLiteral("[SubscribeInfo] 解析后套餐: id=%1, name=%2, monthPrice=%3, availableCycles=%4个")
                   .arg(QString::number(read.id), read.name, optionalText(read.monthPrice),
                        QString::number(read.availablePeriods().size())));
        return read;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[SubscribeInfo] 解析套餐信息失败: ") + errorText(e));
        // typeid on a reference to a polymorphic class names the class actually thrown, not
        // std::exception.
        appLog(QStringLiteral("[SubscribeInfo] 堆栈: ") + QString::fromLatin1(typeid(e).name()));
        return std::nullopt;
    }
}

}  // namespace

SubscribeInfo SubscribeInfo::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "subscription");
    SubscribeInfo info;
    info.plan = readPlan(json);
    info.subscribeUrl = P::textOrNone(json, "subscribe_url");
    const Json *allow = member(json, "allow_new_period");
    // Text "1" is accepted on top of true and the number 1; text "true" is not, unlike in
    // lenientBool.
    info.allowNewPeriod = P::trueOrOne(allow) || (allow && allow->is_string() && allow->get<std::string>() == "1");
    // These members are not kept, yet a wrong type in one of them still throws and fails the
    // reply.
    P::expectText(json, "token");
    P::expectInt(json, "expired_at");
    P::expectInt(json, "reset_day");
    return info;
}

Json SubscribeInfo::toJson() const
{
    Json j = Json::object();
    // subscribeUrl and allowNewPeriod are spelt differently from the keys fromJson looks up, so
    // this output does not read back in full.
    j["plan"] = plan ? plan->toJson() : Json(nullptr);
    j["subscribeUrl"] = PanelJson::orNull(subscribeUrl);
    j["allowNewPeriod"] = allowNewPeriod;
    return j;
}

UserSubscription UserSubscription::fromJson(const Json &json)
{
    // Braced initialisers run left to right, so an error in the user part is thrown before the
    // plan is read or logged.
    return UserSubscription{User::fromJson(json), SubscribeInfo::fromJson(json)};
}

}  // namespace tamsel
