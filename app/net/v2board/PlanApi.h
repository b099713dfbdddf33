#pragma once

#include "net/v2board/ApiResult.h"
#include "net/v2board/BaseApi.h"
#include "net/v2board/CheckoutResult.h"
#include "net/v2board/CouponInfo.h"
#include "net/v2board/OrderInfo.h"
#include "net/v2board/PaymentMethod.h"
#include "net/v2board/Plan.h"

#include <QCoro/QCoroTask>

namespace tamsel {

// Plans, orders, coupons and payment. None throws.
class PlanApi : public BaseApi {
public:
    using BaseApi::BaseApi;

    // The readers of the list replies, for whoever reads these replies itself.
    static QList<Plan> readShownPlans(const Json &data);
    static QList<CouponInfo> readCoupons(const Json &data);
    static QList<PaymentMethod> readPaymentMethods(const Json &data);

    // Only the plans shown, in reply order.
    QCoro::Task<ApiResult<QList<Plan>>> fetchPlans();
    QCoro::Task<ApiResult<QList<CouponInfo>>> fetchCoupons();
    QCoro::Task<ApiResult<QList<PaymentMethod>>> getPaymentMethods();
    QCoro::Task<ApiResult<QList<OrderInfo>>> fetchOrders();
    QCoro::Task<ApiResult<OrderDetail>> getOrderDetail(QString tradeNo);
    QCoro::Task<ApiResult<OrderInfo>> createOrder(QString couponCode, QString period, qint64 planId);
    QCoro::Task<ApiResult<OrderInfo>> createDepositOrder(qint64 amount);
    QCoro::Task<ApiResult<bool>> cancelOrder(QString tradeNo);
    // Reads its own reply: none of the common status texts apply.
    QCoro::Task<ApiResult<CheckoutResult>> checkout(QString method, QString tradeNo);
    QCoro::Task<ApiResult<CouponCheckResult>> checkCoupon(QString code, qint64 planId);
};

}  // namespace tamsel
