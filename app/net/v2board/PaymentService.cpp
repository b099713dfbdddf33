/*
 * Turns panel calls into plain values for a payment page: failures of the API calls end as an
 * empty list, an empty optional or false, while waitForPlanChange lets exceptions through. The
 * object keeps no state between calls, only references, so everything it refers to must outlive
 * any task still running.
 */
#include "net/v2board/PaymentService.h"

#include "net/v2board/AppEventBus.h"
#include "net/v2board/AuthService.h"
#include "net/v2board/PanelJson.h"
#include "net/v2board/PlanApi.h"
#include "util/Async.h"
#include "util/Clock.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

PaymentService::PaymentService(PlanApi &planApi, AuthService &auth, SubscriptionCache &subscription,
                               AppEventBus &events, Clock &clock)
    : m_planApi(planApi), m_auth(auth), m_subscription(subscription), m_events(events), m_clock(clock)
{}

QCoro::Task<QList<PaymentMethod>> PaymentService::loadPaymentMethods()
{
    try {
        const ApiResult<QList<PaymentMethod>> r = co_await m_planApi.getPaymentMethods();
        // An empty list, a failed reply and an exception all end in the same empty result; only
        // the exception is logged here.
        if (r.success && r.data && !r.data->isEmpty())
            co_return *r.data;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[PaymentService] 加载支付方式失败: ") + errorText(e));
    }
    co_return QList<PaymentMethod>{};
}

// The trade number is taken by value so that it lives in the coroutine's own frame across the
// co_await.
QCoro::Task<std::optional<OrderDetail>> PaymentService::loadOrderDetail(QString tradeNo)
{
    try {
        const ApiResult<OrderDetail> r = co_await m_planApi.getOrderDetail(tradeNo);
        if (r.success && r.data) {
            // Used for the log line alone. A missing amount counts as 0, so an order with neither
            // amount logs false.
            const bool deductions = r.data->balanceAmount.value_or(0) >= 1 || r.data->surplusAmount.value_or(0) > 0;
            appLog(QStringLiteral("[PaymentService] OrderDetail loaded: totalAmount=")
                   + optionalText(r.data->totalAmount) + QStringLiteral(", hasDeductions=")
                   + (deductions ? QStringLiteral("true") : QStringLiteral("false")));
            co_return r.data;
        }
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[PaymentService] Load order detail failed: ") + errorText(e));
    }
    co_return std::nullopt;
}

// An empty result covers both a refused checkout and an exception; the failure text of the reply
// is not handed on.
QCoro::Task<std::optional<CheckoutResult>> PaymentService::startCheckout(qint64 methodId, QString tradeNo)
{
    try {
        const ApiResult<CheckoutResult> r = co_await m_planApi.checkout(QString::number(methodId), tradeNo);
        if (r.success && r.data)
            co_return r.data;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[PaymentService] 发起支付失败: ") + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> PaymentService::isOrderPaid(QString tradeNo)
{
    try {
        const ApiResult<OrderDetail> r = co_await m_planApi.getOrderDetail(tradeNo);
        // Status 3 is the one taken as paid. A failed request also gives false, so false means
        // "not known to be paid".
        co_return r.success &&r.data &&r.data->status == 3;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[PaymentService] 检查订单状态失败: ") + errorText(e));
    }
    co_return false;
}

QCoro::Task<bool> PaymentService::waitForPlanChange(CurrentPlan currentPlan, qint64 targetPlanId)
{
    for (int n = 1; n <= kPlanTries; ++n) {
        // Awaited before the callback runs, so the plan id compared below is read after this fetch
        // has finished.
        co_await m_auth.getUser(true);
        const std::optional<qint64> id = co_await currentPlan();
        appLog(QStringLiteral("[PaymentService] 当前套餐 ID: ") + optionalText(id)
               + QStringLiteral(" (尝试 %1/%2)").arg(n).arg(kPlanTries));
        // An empty id never equals the target, so having no plan just leads to another try.
        if (id == targetPlanId)
            co_return true;
        // Tries 1 to 5 are followed by 1 s, tries 6 to 19 by 3 s and the last by nothing: 5 * 1 +
        // 14 * 3 = 47 s of sleep at most, plus the time the calls take.
        if (n <= 5)
            co_await m_clock.sleep(Millis(1000));
        else if (n < kPlanTries)
            co_await m_clock.sleep(Millis(3000));
    }
    appLog(QStringLiteral("[PaymentService] 套餐变更确认超时，但订单已支付成功"));
    co_return false;
}

void PaymentService::onPaymentSuccess()
{
    // Started detached because this method is no coroutine; the event goes out without waiting for
    // the clearing to end.
    runDetached(m_subscription.clearCache(), QStringLiteral("[PaymentService] clear subscription cache failed: "));
    const AppEvent event{SubscriptionEventType::purchased};
    m_events.send(event);
    appLog(QStringLiteral("[PaymentService] 支付成功，已清除缓存并发送刷新事件"));
}

}  // namespace tamsel
