/*
 * Loads the panel's shop items, builds the plan list, and sends purchases, coupon checks and
 * record queries. getPlans prefers the configured classes and uses the panel's items only when
 * none are configured; the two are not merged. Form requests share postForm, while the two record
 * tables use GET and parseTableResponse. Exceptions from a request or its decoding are logged and
 * become a failure result with a fixed Chinese text, so callers check the result instead of
 * catching.
 */
#include "net/metron/SSPanelMetronShopApi.h"

#include "net/v2board/PanelJson.h"
#include "util/Log.h"
#include "util/Text.h"

#include <algorithm>
#include <cmath>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[SSPanelMetronShopApi] ");

// Halves away from zero.
qint64 cents(double yuan)
{
    // Rounding matters because 19.9 * 100 comes out just below 1990 in double, and plain
    // truncation would give 1989.
    return qint64(std::llround(yuan * 100));
}

// Goes out with both record table requests; the header conventionally marks a request made by
// script.
HeaderMap ajaxHeader()
{
    return HeaderMap{{QStringLiteral("X-Requested-With"), QStringLiteral("XMLHttpRequest")}};
}

void sortByClass(QList<SSPanelMetronPlan> &plans)
{
    // The sort is stable, so configured classes with the same id keep their configured order.
    std::stable_sort(plans.begin(), plans.end(),
                     [](const SSPanelMetronPlan &a, const SSPanelMetronPlan &b) { return a.classId < b.classId; });
}

// The name without its first matching period suffix; the whole name when nothing would be left.
QString stemOf(const QString &name)
{
    // Order matters: "半年付" and "半年" stand before "年付" and "年", or "套餐半年付" would be cut to "套餐半"
    // instead of "套餐". Blanks before the suffix are not trimmed.
    static const char16_t *const suffixes[] = {u"月付", u"季付", u"半年付", u"半年", u"年付", u"月", u"季", u"年"};
    for (const char16_t *suffix : suffixes) {
        const QString s = QString::fromUtf16(suffix);
        if (name.endsWith(s)) {
            const QString stem = name.chopped(s.size());
            return stem.isEmpty() ? name : stem;
        }
    }
    return name;
}

}  // namespace

// The settings are held by reference, as their type is abstract, and must outlive this client.
SSPanelMetronShopApi::SSPanelMetronShopApi(PanelServices services, const SSPanelMetronSettingsSource &settings)
    : SSPanelMetronBaseApi(services), m_settings(settings)
{}

QCoro::Task<SSPanelMetronResult<QList<SSPanelMetronShop>>> SSPanelMetronShopApi::getShops()
{
    // parseResponse turns its own errors into results, so what reaches the catch below comes from
    // the request itself.
    try {
        const HttpResponse response = co_await get(QStringLiteral("/getusershops"));
        co_return parseResponse<QList<SSPanelMetronShop>>(
            response,
            [](const Json *arr) {
                QList<SSPanelMetronShop> shops;
                // An accepted answer whose "arr" is missing or not an object counts as an empty
                // shop list, not as a failure.
                if (!arr || !arr->is_object())
                    return shops;
                const Json *list = member(*arr, "shops");
                if (!list || list->is_null())
                    return shops;
                // The expected shape is {"ret":1,"arr":{"shops":[...]}}. A "shops" that is no
                // list, or one unreadable shop, throws, and parseResponse then rejects the whole
                // answer.
                for (const Json &element : listOf(*list))
                    shops.append(SSPanelMetronShop::fromJson(element));
                return shops;
            },
            std::string("arr"));
    } catch (const std::exception &e) {
        // The details go to the log only; the caller gets the general text below.
        appLog(kTag + QStringLiteral("Get shops error: ") + errorText(e));
    }
    co_return SSPanelMetronResult<QList<SSPanelMetronShop>>::failure(QStringLiteral("获取套餐列表失败，请稍后重试"));
}

QList<SSPanelMetronPlan> SSPanelMetronShopApi::plansFromConfig(const QList<SSPanelShop> &classes)
{
    QList<SSPanelMetronPlan> plans;
    // Each configured class gives one plan, even when none of its periods has a known cycle.
    for (const SSPanelShop &shopClass : classes) {
        SSPanelMetronPlan plan;
        plan.classId = shopClass.classId;
        plan.name = shopClass.name;
        for (const SSPanelShopPeriod &period : shopClass.periods) {
            const std::optional<SSPanelMetronPlan::Period> which = SSPanelMetronPlan::periodOfCycle(period.cycle);
            // A period with an unknown cycle word is skipped entirely, and its bandwidth does not
            // count towards maxTraffic either.
            if (!which)
                continue;
            // A bandwidth below 1 is stored as none, so trafficFor falls back to the plan's
            // maximum: with month 100 and year 0, "year" gives 100 as well.
            const std::optional<qint64> traffic =
                period.bandwidth >= 1 ? std::optional<qint64>(period.bandwidth) : std::nullopt;
            plan.setPeriod(*which, cents(period.price), period.shopId, traffic);
            // The maximum runs over all accepted periods, including one whose slot a later period
            // of the same cycle replaces.
            plan.maxTraffic = std::max(plan.maxTraffic, period.bandwidth);
        }
        appLog(kTag + QStringLiteral("从配置创建套餐: ") + plan.name + QStringLiteral(", class=")
               + QString::number(plan.classId) + QStringLiteral(", 月=") + optionalText(plan.monthPrice)
               + QStringLiteral(" (id=") + optionalText(plan.monthShopId) + QStringLiteral(", 流量=")
               + optionalText(plan.monthTraffic) + QStringLiteral("GB), 季=") + optionalText(plan.quarterPrice)
               + QStringLiteral(" (id=") + optionalText(plan.quarterShopId) + QStringLiteral(", 流量=")
               + optionalText(plan.quarterTraffic) + QStringLiteral("GB), 半年=") + optionalText(plan.halfYearPrice)
               + QStringLiteral(" (id=") + optionalText(plan.halfYearShopId) + QStringLiteral(", 流量=")
               + optionalText(plan.halfYearTraffic) + QStringLiteral("GB), 年=") + optionalText(plan.yearPrice)
               + QStringLiteral(" (id=") + optionalText(plan.yearShopId) + QStringLiteral(", 流量=")
               + optionalText(plan.yearTraffic) + QStringLiteral("GB)"));
        plans.append(plan);
    }
    sortByClass(plans);
    return plans;
}

QList<SSPanelMetronPlan> SSPanelMetronShopApi::plansFromShops(const QList<SSPanelMetronShop> &shops)
{
    // Two parallel lists: groups[i] holds the shops of levels[i]. Classes are in order of first
    // appearance, and shops keep the panel's order within a group.
    QList<qint64> levels;
    QList<QList<SSPanelMetronShop>> groups;
    for (const SSPanelMetronShop &shop : shops) {
        // A shop without a class joins those of class 0.
        const qint64 level = shop.userClass.value_or(0);
        qsizetype at = levels.indexOf(level);
        if (at < 0) {
            levels.append(level);
            groups.append(QList<SSPanelMetronShop>());
            at = levels.size() - 1;
        }
        groups[at].append(shop);
    }
    QList<SSPanelMetronPlan> plans;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const QList<SSPanelMetronShop> &group = groups[i];
        SSPanelMetronPlan plan;
        plan.classId = levels[i];
        // first() is valid because a group is created only when a shop is about to be added to it.
        // A first shop named "VIP月付" names the plan "VIP".
        plan.name = stemOf(group.first().name);
        for (const SSPanelMetronShop &shop : group) {
            plan.maxTraffic = std::max(plan.maxTraffic, shop.bandwidth);
            // The first shop of the group that has a display text supplies it; later ones do not
            // replace it.
            if (!plan.content)
                plan.content = shop.contentExtra;
            // A shop with id 3, 30 days and price 15.5 fills the month slot with 1550 cents and
            // shop id 3. A missing duration counts as one-time, and of two shops in the same
            // period the later wins. No traffic is passed, so each cycle reports the largest
            // bandwidth of the group.
            plan.setPeriod(SSPanelMetronPlan::periodOfDays(shop.expire.value_or(0)), cents(shop.price), shop.id,
                           std::nullopt);
        }
        appLog(kTag + QStringLiteral("从 API 合并套餐: ") + plan.name + QStringLiteral(", class=")
               + QString::number(plan.classId) + QStringLiteral(", 月=") + optionalText(plan.monthPrice)
               + QStringLiteral(" (id=") + optionalText(plan.monthShopId) + QStringLiteral("), 季=")
               + optionalText(plan.quarterPrice) + QStringLiteral(" (id=") + optionalText(plan.quarterShopId)
               + QStringLiteral("), 半年=") + optionalText(plan.halfYearPrice) + QStringLiteral(" (id=")
               + optionalText(plan.halfYearShopId) + QStringLiteral("), 年=") + optionalText(plan.yearPrice)
               + QStringLiteral(" (id=") + optionalText(plan.yearShopId) + QStringLiteral(")"));
        plans.append(plan);
    }
    sortByClass(plans);
    return plans;
}

QCoro::Task<SSPanelMetronResult<QList<SSPanelMetronPlan>>> SSPanelMetronShopApi::getPlans()
{
    // The classes are copied before the first suspension, so a configuration change during the
    // request does not affect this call.
    const QList<SSPanelShop> classes = m_settings.sspanelShops();
    appLog(kTag + QStringLiteral("配置文件套餐数量: ") + QString::number(classes.size()));
    for (const SSPanelShop &c : classes)
        appLog(kTag + QStringLiteral("配置套餐: classId=") + QString::number(c.classId) + QStringLiteral(", name=")
               + c.name + QStringLiteral(", periods=") + QString::number(c.periods.size()));
    // The panel is asked even when classes are configured; its answer then only feeds the log, but
    // the plans still wait for it.
    const SSPanelMetronResult<QList<SSPanelMetronShop>> fetched = co_await getShops();
    // A failed fetch is treated as no shops. Without configured classes the call then succeeds
    // with an empty list, and the failure text is not passed on.
    const QList<SSPanelMetronShop> shops = fetched.success && fetched.data ? *fetched.data : QList<SSPanelMetronShop>();
    appLog(kTag + QStringLiteral("API 返回套餐数量: ") + QString::number(shops.size()));
    QList<SSPanelMetronPlan> plans;
    if (!classes.isEmpty()) {
        plans = plansFromConfig(classes);
        appLog(kTag + QStringLiteral("使用配置文件创建了 ") + QString::number(plans.size())
               + QStringLiteral(" 个套餐"));
    } else if (!shops.isEmpty()) {
        plans = plansFromShops(shops);
        appLog(kTag + QStringLiteral("使用 API 数据创建了 ") + QString::number(plans.size())
               + QStringLiteral(" 个套餐（配置文件为空）"));
    }
    co_return SSPanelMetronResult<QList<SSPanelMetronPlan>>::ok(plans);
}

// Parameters are taken by value because the callers return the task without awaiting it: their
// locals are gone while the request is still running, and references to them would dangle.
template<typename T>
QCoro::Task<SSPanelMetronResult<T>>
SSPanelMetronShopApi::postForm(QString path, Json form, std::function<T(const Json *)> convert, QString logPrefix,
                               QString failure, std::optional<std::string> dataKey)
{
    try {
        const std::optional<Json> data = std::move(form);
        const HttpResponse response = co_await post(path, data);
        // A refusal by the panel comes back from here with the panel's own message; the `failure`
        // text is used only when an exception was thrown.
        co_return parseResponse<T>(response, convert, dataKey);
    } catch (const std::exception &e) {
        appLog(kTag + logPrefix + errorText(e));
    }
    co_return SSPanelMetronResult<T>::failure(failure);
}

QCoro::Task<SSPanelMetronResult<SSPanelMetronBuyResult>> SSPanelMetronShopApi::buyShop(std::optional<QString> coupon,
                                                                                       qint64 shopId)
{
    Json form = Json::object();
    // Numbers are written as text, like the other form values here.
    form["shop"] = QString::number(shopId).toStdString();
    // Without a coupon the field is left out altogether, whereas purchaseWithPayment sends an
    // empty one.
    if (coupon)
        form["coupon"] = coupon->toStdString();
    form["autorenew"] = "0";
    // No data key is given, so the converter gets "data" when it is present and not null, else the
    // whole body.
    return postForm<SSPanelMetronBuyResult>(QStringLiteral("/user/buy"), std::move(form),
                                            &SSPanelMetronBuyResult::fromJson, QStringLiteral("Buy shop error: "),
                                            QStringLiteral("购买失败，请稍后重试"));
}

QCoro::Task<SSPanelMetronResult<SSPanelMetronBuyResult>> SSPanelMetronShopApi::buyTrafficPackage(qint64 shopId)
{
    // Only the shop id is sent; this purchase has no coupon or renewal field.
    Json form = Json::object();
    form["shop"] = QString::number(shopId).toStdString();
    return postForm<SSPanelMetronBuyResult>(
        QStringLiteral("/user/buy_traffic_package"), std::move(form), &SSPanelMetronBuyResult::fromJson,
        QStringLiteral("Buy traffic package error: "), QStringLiteral("购买流量包失败，请稍后重试"));
}

QCoro::Task<SSPanelMetronResult<SSPanelMetronPurchaseResult>>
SSPanelMetronShopApi::purchaseWithPayment(QString paymentType, qint64 shopId, double price,
                                          std::optional<QString> coupon)
{
    Json form = Json::object();
    // Fixed notation with two decimals: 19.9 becomes "19.90". The default format would turn
    // 1234567 into "1.23457e+06".
    form["price"] = QString::number(price, 'f', 2).toStdString();
    form["type"] = paymentType.toStdString();
    form["client"] = "app";
    form["shopid"] = QString::number(shopId).toStdString();
    form["shopauto"] = "0";
    // The field is sent even without a coupon, as an empty text.
    form["shopcoupon"] = coupon.value_or(QString()).toStdString();
    return postForm<SSPanelMetronPurchaseResult>(
        QStringLiteral("/user/payment/purchase"), std::move(form), &SSPanelMetronPurchaseResult::fromJson,
        QStringLiteral("Purchase with payment error: "), QStringLiteral("购买失败，请稍后重试"));
}

QCoro::Task<SSPanelMetronResult<SSPanelMetronCouponResult>> SSPanelMetronShopApi::checkCoupon(QString code,
                                                                                              qint64 shopId)
{
    Json form = Json::object();
    form["coupon"] = code.toStdString();
    form["shop"] = QString::number(shopId).toStdString();
    // The coupon reader throws on null, but without a data key it gets the whole body when "data"
    // is missing, so a flat answer is read as well.
    return postForm<SSPanelMetronCouponResult>(
        QStringLiteral("/user/coupon_check"), std::move(form), &SSPanelMetronCouponResult::fromJson,
        QStringLiteral("Check coupon error: "), QStringLiteral("验证优惠券失败，请稍后重试"));
}

QCoro::Task<SSPanelMetronResult<QList<SSPanelMetronPayRecord>>> SSPanelMetronShopApi::getPayRecords()
{
    try {
        const std::optional<HeaderMap> extra = ajaxHeader();
        const HttpResponse response = co_await get(kPayRecordsPath, extra);
        // Unlike parseResponse, the table reader lets decoding errors out; the catch below turns
        // them into the general failure text.
        co_return parseTableResponse<SSPanelMetronPayRecord>(response, &SSPanelMetronPayRecord::fromJson,
                                                             TableVariant::payRecords);
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("Get pay records error: ") + errorText(e));
    }
    co_return SSPanelMetronResult<QList<SSPanelMetronPayRecord>>::failure(
        QStringLiteral("获取支付记录失败，请稍后重试"));
}

QCoro::Task<SSPanelMetronResult<QList<SSPanelMetronBoughtRecord>>> SSPanelMetronShopApi::getBoughtRecords()
{
    try {
        const std::optional<HeaderMap> extra = ajaxHeader();
        const HttpResponse response = co_await get(kBoughtRecordsPath, extra);
        // Rows are read strictly, so a single row with, say, a numeric "shopname" fails the whole
        // list.
        co_return parseTableResponse<SSPanelMetronBoughtRecord>(response, &SSPanelMetronBoughtRecord::fromJson,
                                                                TableVariant::boughtRecords);
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("Get bought records error: ") + errorText(e));
    }
    co_return SSPanelMetronResult<QList<SSPanelMetronBoughtRecord>>::failure(
        QStringLiteral("获取购买记录失败，请稍后重试"));
}

QCoro::Task<SSPanelMetronResult<QList<SSPanelMetronChargeRecord>>> SSPanelMetronShopApi::getChargeLogs()
{
    Json form = Json::object();
    // The value is fixed, so a call makes one request and returns just the rows of that answer.
    form["current"] = "1";
    return postForm<QList<SSPanelMetronChargeRecord>>(
        QStringLiteral("/getChargeLog"), std::move(form),
        [](const Json *codes) {
            QList<SSPanelMetronChargeRecord> rows;
            // The rows sit in {"codes":{"data":[...]}}. If either level is missing, the result is
            // an empty list and still a success.
            if (!codes || !codes->is_object())
                return rows;
            const Json *data = member(*codes, "data");
            if (!data || data->is_null())
                return rows;
            // Elements go on unchecked; the record reader itself rejects one that is not an
            // object, and parseResponse then reports an invalid format.
            for (const Json &row : listOf(*data))
                rows.append(SSPanelMetronChargeRecord::fromJson(row));
            return rows;
        },
        QStringLiteral("Get charge logs error: "), QStringLiteral("获取充值记录失败，请稍后重试"),
        std::string("codes"));
}

}  // namespace tamsel
