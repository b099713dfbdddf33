#pragma once

#include "net/v2board/ApiResult.h"
#include "net/v2board/BaseApi.h"
#include "net/v2board/CheckoutResult.h"

#include <QCoro/QCoroTask>

namespace tamsel {

// Plans, orders, coupons and payment. None throws.
class PlanApi : public BaseApi {
public:
    using BaseApi::BaseApi;

    // Reads its own reply: none of the common status texts apply.
    QCoro::Task<ApiResult<CheckoutResult>> checkout(QString method, QString tradeNo);
};

}  // namespace tamsel
