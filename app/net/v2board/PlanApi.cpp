/*
 * Builds the panel requests for plans, orders, coupons and payment, and pairs each with the reader
 * that turns its data into records. Most methods hand path, body, reader and failure texts to call
 * or callAction and return that task as it is. checkout differs: it posts a form with its own
 * headers and judges the status and body itself. List replies go through readPanelList, so one
 * unreadable element fails the whole list, while data that is no list reads as empty.
 */
#include "net/v2board/PlanApi.h"

#include "net/ApiEndpointManager.h"
#include "net/v2board/PanelLists.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

// Json holds std::string, and toStdString encodes as UTF-8, so non-Latin text is kept.
Json text(const QString &t)
{
    return t.toStdString();
}

}  // namespace

QList<Plan> PlanApi::readShownPlans(const Json &data)
{
    QList<Plan> out;
    // Hidden plans are read before they are dropped, so a malformed hidden plan still makes the
    // reply invalid.
    for (const Plan &p : readPanelList<Plan>(data, &Plan::fromJson)) {
        if (p.show)
            out.append(p);
    }
    return out;
}

QList<CouponInfo> PlanApi::readCoupons(const Json &data)
{
    return readPanelList<CouponInfo>(data, &CouponInfo::fromJson);
}

QList<PaymentMethod> PlanApi::readPaymentMethods(const Json &data)
{
    return readPanelList<PaymentMethod>(data, &PaymentMethod::fromJson);
}

QCoro::Task<ApiResult<QList<Plan>>> PlanApi::fetchPlans()
{
    return call<QList<Plan>>(Send::get, QStringLiteral("api/v1/user/plan/fetch"), Json(), true, readShownPlans,
                             {QStringLiteral("获取套餐列表"), {}, QStringLiteral("获取套餐列表失败，请稍后重试"), {}});
}

QCoro::Task<ApiResult<QList<CouponInfo>>> PlanApi::fetchCoupons()
{
    return call<QList<CouponInfo>>(Send::get, QStringLiteral("api/v1/user/coupon/fetch"), Json(), true, readCoupons,
                                   {std::nullopt, {}, QStringLiteral("获取优惠券列表失败，请稍后重试"), {}});
}

QCoro::Task<ApiResult<QList<PaymentMethod>>> PlanApi::getPaymentMethods()
{
    return call<QList<PaymentMethod>>(Send::get, QStringLiteral("api/v1/user/order/getPaymentMethod"), Json(), true,
                                      readPaymentMethods,
                                      {std::nullopt, {}, QStringLiteral("获取支付方式失败，请稍后重试"), {}});
}

QCoro::Task<ApiResult<QList<OrderInfo>>> PlanApi::fetchOrders()
{
    // The lambda fixes the element reader: readPanelList needs two arguments, while a reader given
    // to call receives the data alone.
    return call<QList<OrderInfo>>(Send::get, QStringLiteral("api/v1/user/order/fetch"), Json(), true,
                                  [](const Json &d) { return readPanelList<OrderInfo>(d, &OrderInfo::fromJson); },
                                  {std::nullopt, {}, QStringLiteral("获取订单列表失败，请稍后重试"), {}});
}

QCoro::Task<ApiResult<OrderDetail>> PlanApi::getOrderDetail(QString tradeNo)
{
    return call<OrderDetail>(Send::get, QStringLiteral("api/v1/user/order/detail?trade_no=") + tradeNo, Json(), true,
                             &OrderDetail::fromJson,
                             {std::nullopt, {}, QStringLiteral("获取订单详情失败，请稍后重试"), {}});
}

// The coupon comes before the period; both are QString, so swapped arguments would still compile.
// The period is a key such as "month_price", as Plan::availablePeriods gives it.
QCoro::Task<ApiResult<OrderInfo>> PlanApi::createOrder(QString couponCode, QString period, qint64 planId)
{
    Json b = Json::object();
    b["plan_id"] = planId;
    b["period"] = text(period);
    // Without a coupon the member is left out altogether rather than sent as an empty text.
    if (!couponCode.isEmpty())
        b["coupon_code"] = text(couponCode);
    return call<OrderInfo>(Send::post, QStringLiteral("api/v1/user/order/save"), std::move(b), true,
                           &OrderInfo::fromCreationReply,
                           {QStringLiteral("创建订单"), {}, QStringLiteral("创建订单失败，请稍后重试"), {}});
}

QCoro::Task<ApiResult<OrderInfo>> PlanApi::createDepositOrder(qint64 amount)
{
    // A deposit uses the same save path as a plan order; plan_id 0 and the period "deposit" set it
    // apart, and the amount travels in a member of its own.
    Json b = Json::object();
    b["plan_id"] = 0;
    b["period"] = "deposit";
    b["deposit_amount"] = amount;
    return call<OrderInfo>(Send::post, QStringLiteral("api/v1/user/order/save"), std::move(b), true,
                           &OrderInfo::fromCreationReply,
                           {std::nullopt, {}, QStringLiteral("创建充值订单失败，请稍后重试"), {}});
}

QCoro::Task<ApiResult<bool>> PlanApi::cancelOrder(QString tradeNo)
{
    Json b = Json::object();
    b["trade_no"] = text(tradeNo);
    return callAction(Send::post, QStringLiteral("api/v1/user/order/cancel"), std::move(b), true,
                      {std::nullopt, {}, QStringLiteral("取消订单失败，请稍后重试"), {}});
}

QCoro::Task<ApiResult<CouponCheckResult>> PlanApi::checkCoupon(QString code, qint64 planId)
{
    // The coupon is sent as "code" here, but as "coupon_code" when createOrder uses it.
    Json b = Json::object();
    b["code"] = text(code);
    b["plan_id"] = planId;
    return call<CouponCheckResult>(Send::post, QStringLiteral("api/v1/user/coupon/check"), std::move(b), true,
                                   &CouponCheckResult::fromJson,
                                   {std::nullopt, {}, QStringLiteral("检查优惠码失败，请稍后重试"), {}});
}

QCoro::Task<ApiResult<CheckoutResult>> PlanApi::checkout(QString method, QString tradeNo)
{
    // Building the request, sending it and reading the reply all sit in the try, so a
    // std::exception from any of these steps becomes the general failure at the end.
    try {
        appLog(QStringLiteral("[PlanApi.checkout] trade_no: ") + tradeNo + QStringLiteral(", method: ") + method);
        Json body = Json::object();
        body["trade_no"] = tradeNo.toStdString();
        body["method"] = method.toStdString();
        // The base address is read once, so both headers are derived from the same value even if
        // the current endpoint changes later.
        const QString base = services().endpoints.currentApiBaseUrl();
        // An Origin header carries no trailing slash, so one is cut off here; Referer keeps the
        // base as it stands.
        const QString origin = base.endsWith(QLatin1Char('/')) ? base.left(base.size() - 1) : base;
        HeaderMap extra;
        extra.set(QStringLiteral("Referer"), base);
        extra.set(QStringLiteral("Origin"), origin);
        const HttpResponse response = co_await postForm(std::move(body), std::move(extra));
        appLog(QStringLiteral("[PlanApi.checkout] Response status: %1").arg(response.statusCode));
        appLog(QStringLiteral("[PlanApi.checkout] Response body: ") + response.text());
        const Json value = parseJson(response.text());
        // The shape is checked before the status: a 502 whose body is a JSON list is thrown here
        // and ends as the general failure, without its status code.
        if (!value.is_object())
            throw JsonError("the checkout reply is not an object");
        // Exactly 200 counts as success; a 201 with a readable body would still be reported as a
        // failure.
        if (response.statusCode == 200)
            co_return ApiResult<CheckoutResult>::ok(CheckoutResult::fromJson(value));
        // The panel's own message is preferred to the fixed text, and this failure carries the
        // status code, unlike the one after the catch.
        const Json *message = member(value, "message");
        co_return ApiResult<CheckoutResult>::failure(message ? textForm(*message) : QStringLiteral("结算订单失败"),
                                                     response.statusCode);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[PlanApi.checkout] Error: ") + errorText(e));
    }
    // Reached through the catch alone, since each path through the try returns or throws.
    co_return ApiResult<CheckoutResult>::failure(QStringLiteral("结算订单失败，请稍后重试"));
}

}  // namespace tamsel
