#pragma once

#include "net/v2board/AuthPeers.h"
#include "net/v2board/CheckoutResult.h"
#include "net/v2board/OrderInfo.h"
#include "net/v2board/PaymentMethod.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tamsel {

class AppEventBus;
class AuthService;
class Clock;
class PlanApi;

// What the shop's payment page uses to pay a v2board-family order; every
// answer is a plain value, never a failure record or an exception.
class PaymentService {
public:
    static constexpr int kPlanTries = 20;
    using CurrentPlan = std::function<QCoro::Task<std::optional<qint64>>()>;

    PaymentService(PlanApi &planApi, AuthService &auth, SubscriptionCache &subscription, AppEventBus &events,
                   Clock &clock);

    QCoro::Task<QList<PaymentMethod>> loadPaymentMethods();
    QCoro::Task<std::optional<OrderDetail>> loadOrderDetail(QString tradeNo);
    QCoro::Task<std::optional<CheckoutResult>> startCheckout(qint64 methodId, QString tradeNo);
    QCoro::Task<bool> isOrderPaid(QString tradeNo);
    // Errors of the callback or the user fetch reach the caller.
    QCoro::Task<bool> waitForPlanChange(CurrentPlan currentPlan, qint64 targetPlanId);
    void onPaymentSuccess();

private:
    PlanApi &m_planApi;
    AuthService &m_auth;
    SubscriptionCache &m_subscription;
    AppEventBus &m_events;
    Clock &m_clock;
};

}  // namespace tamsel
