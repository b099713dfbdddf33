/*
 * Turns the panel's check-in reply into an ApiResult and renders traffic amounts and stakes as
 * text. CheckinService tests the record fromReply describes, then builds one of its own and passes
 * it to formatSignedBytes for the success message.
 */
#include "net/v2board/CheckinResult.h"

#include "net/v2board/PanelJson.h"

#include <cmath>

namespace tamsel {

ApiResult<CheckinResult> CheckinResult::fromReply(const HttpResponse &response, bool lucky)
{
    const Json body = ApiReply::decodeJson(response);
    if (response.statusCode == 200 && body.is_object()) {
        CheckinResult r;
        // Only a JSON true counts: with "data": 1 the record has success false, although the
        // ApiResult around it is still ok.
        r.success = body.value("data", Json()) == Json(true);
        r.traffic = PanelJson::intOrNone(body, "traffic").value_or(0);
        r.message = PanelJson::textOrNone(body, "message").value_or(QString());
        return ApiResult<CheckinResult>::ok(r);
    }
    const Json *message = member(body, "message");
    // The status stays with the failure: the panel answered.
    return ApiResult<CheckinResult>::failure(
        message && !message->is_null() ? textForm(*message)
                                       : (lucky ? QStringLiteral("运气签到失败") : QStringLiteral("签到失败")),
        response.statusCode);
}

Json CheckinResult::toJson() const
{
    Json j = Json::object();
    j["success"] = success;
    j["traffic"] = PanelJson::orNull(traffic);
    j["message"] = message.toStdString();
    return j;
}

QString formatSignedBytes(const CheckinResult &result)
{
    const qint64 t = result.traffic.value_or(0);
    if (t == 0)
        return {};
    // The magnitude is formatted and the sign put in front, so formatBytes gets a positive number
    // on both paths.
    if (t < 0)
        return QLatin1Char('-') + formatBytes(-t);
    return formatBytes(t);
}

QString luckyCheckinInput(const QString &unit, double value)
{
    const bool whole = std::floor(value) == value;
    return QString::number(value, 'f', whole ? 0 : 2) + unit;
}

}  // namespace tamsel
