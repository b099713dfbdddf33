#include "net/v2board/PlanApi.h"

#include "net/ApiEndpointManager.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

QCoro::Task<ApiResult<CheckoutResult>> PlanApi::checkout(QString method, QString tradeNo)
{
    try {
        appLog(QStringLiteral("[PlanApi.checkout] trade_no: ") + tradeNo + QStringLiteral(", method: ") + method);
        Json body = Json::object();
        body["trade_no"] = tradeNo.toStdString();
        body["method"] = method.toStdString();
        const QString base = services().endpoints.currentApiBaseUrl();
        const QString origin = base.endsWith(QLatin1Char('/')) ? base.left(base.size() - 1) : base;
        HeaderMap extra;
        extra.set(QStringLiteral("Referer"), base);
        extra.set(QStringLiteral("Origin"), origin);
        const HttpResponse response = co_await postForm(std::move(body), std::move(extra));
        appLog(QStringLiteral("[PlanApi.checkout] Response status: %1").arg(response.statusCode));
        appLog(QStringLiteral("[PlanApi.checkout] Response body: ") + response.text());
        const Json value = parseJson(response.text());
        if (!value.is_object())
            throw JsonError("the checkout reply is not an object");
        if (response.statusCode == 200)
            co_return ApiResult<CheckoutResult>::ok(CheckoutResult::fromJson(value));
        const Json *message = member(value, "message");
        co_return ApiResult<CheckoutResult>::failure(message ? textForm(*message) : QStringLiteral("结算订单失败"),
                                                     response.statusCode);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[PlanApi.checkout] Error: ") + errorText(e));
    }
    co_return ApiResult<CheckoutResult>::failure(QStringLiteral("结算订单失败，请稍后重试"));
}

}  // namespace tamsel
