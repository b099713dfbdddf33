/*
 * Turns the replies of two redemption endpoints into a success flag and a text for the user.
 * fromReply decodes the body before it looks at the status, so a body that is not JSON throws even
 * with an error status; fromXboardReply tolerates one unless the status is 200. cardTypeText words
 * the result for fromReply, while fromXboardReply joins the panel's message with a list of
 * rewards.
 */
#include "net/v2board/GiftCardResult.h"

#include "net/v2board/PanelJson.h"
#include "util/Log.h"

namespace tamsel {

// The same number means different things per panel type: 2 is an opened plan on xboard but added
// days elsewhere, where an opened plan is 5. Unknown numbers get a general success text.
QString GiftCardResult::cardTypeText(PanelType panelType, qint64 type, const Json &value)
{
    if (panelType == PanelType::xboard) {
        switch (type) {
        case 1:
            return QStringLiteral("🎁 兑换成功！获得通用奖励 (价值: ") + textForm(value) + QLatin1Char(')');
        case 2:
            return QStringLiteral("🎉 恭喜！成功开通套餐");
        case 3:
            return QStringLiteral("🎊 盲盒开启！获得神秘奖励 (价值: ") + textForm(value) + QLatin1Char(')');
        default:
            return QStringLiteral("✅ 礼品卡兑换成功");
        }
    }
    switch (type) {
    case 1: {
        // The value is in cents: 1050 is shown as ¥10.50. Booleans are refused explicitly,
        // whatever asNumber makes of them.
        const std::optional<double> cents = asNumber(value);
        if (!cents || value.is_boolean())
            throw PanelFormatError(QStringLiteral("\"value\" should be a number"));
        return QStringLiteral("💰 余额增加 ¥") + QString::number(*cents / 100.0, 'f', 2);
    }
    case 2:
        return QStringLiteral("📅 有效期延长 ") + textForm(value) + QStringLiteral(" 天");
    case 3:
        return QStringLiteral("📶 流量增加 ") + textForm(value) + QStringLiteral("GB");
    case 4:
        return QStringLiteral("🔄 流量已重置，本月已用流量清零");
    case 5:
        return QStringLiteral("🎉 恭喜！套餐已开通");
    default:
        return QStringLiteral("✅ 礼品卡兑换成功");
    }
}

ApiResult<GiftCardResult> GiftCardResult::fromReply(const HttpResponse &response, PanelType panelType)
{
    appLog(QStringLiteral("[UserApi] redeemGiftcard Response: ") + response.text());
    const Json body = ApiReply::decodeJson(response);
    const std::optional<QString> message = PanelJson::textOrNone(body, "message");
    if (response.statusCode != 200)
        return ApiResult<GiftCardResult>::failure(message.value_or(QStringLiteral("礼品卡兑换失败")),
                                                  response.statusCode);
    const std::optional<qint64> type = PanelJson::intOrNone(body, "type");
    const Json *value = member(body, "value");
    // Status 200 alone is no success; "data" must pass too. "type" has been read by now, so a
    // wrongly typed one throws even when the card was refused.
    if (!PanelJson::trueOrOne(member(body, "data")))
        return ApiResult<GiftCardResult>::failure(message.value_or(QStringLiteral("礼品卡兑换失败")),
                                                  response.statusCode);
    QString text;
    // Both members are needed for the card text. A reset card (type 4) sent without a value
    // therefore shows the panel's message, although its text uses no value.
    if (type && value && !value->is_null())
        text = cardTypeText(panelType, *type, *value);
    else
        text = message.value_or(QStringLiteral("礼品卡兑换成功"));
    return ApiResult<GiftCardResult>::ok({true, text});
}

ApiResult<GiftCardResult> GiftCardResult::fromXboardReply(const HttpResponse &response)
{
    if (response.statusCode != 200) {
        // Parsed leniently, so an HTML error page ends in the fixed failure text and not in an
        // exception.
        const std::optional<Json> body = tryParseJson(response.text().toStdString());
        const Json *message = body ? member(*body, "message") : nullptr;
        return ApiResult<GiftCardResult>::failure(message && !message->is_null() ? textForm(*message)
                                                                                 : QStringLiteral("礼品卡兑换失败"),
                                                  response.statusCode);
    }
    const Json body = ApiReply::decodeJson(response);
    const Json *data = member(body, "data");
    // Here "data" has to be an object, whereas fromReply looks for a true or 1 under the same key.
    if (!body.is_object() || !data || !data->is_object())
        return ApiResult<GiftCardResult>::failure(QStringLiteral("礼品卡兑换响应格式错误"), response.statusCode);
    QString text = PanelJson::textOrNone(*data, "message").value_or(QStringLiteral("兑换成功"));
    const Json *rewards = member(*data, "rewards");
    // Absent, null and an empty list all mean no reward lines; any other non-list is a format
    // error.
    if (rewards && !rewards->is_null() && !rewards->is_array())
        throw PanelFormatError(QStringLiteral("\"rewards\" should be a list"));
    if (rewards && rewards->is_array() && !rewards->empty()) {
        QStringList lines;
        for (const Json &r : *rewards) {
            if (r.is_object()) {
                const Json *t = member(r, "type");
                const Json *v = member(r, "value");
                // One line per reward: type "traffic" with value 10 reads "traffic: 10". Without a
                // type the line starts at the colon, and without a value it ends in "null".
                lines << (t && !t->is_null() ? textForm(*t) : QString()) + QStringLiteral(": ")
                             + (v ? textForm(*v) : QStringLiteral("null"));
            } else {
                lines << textForm(r);
            }
        }
        text += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    }
    return ApiResult<GiftCardResult>::ok({true, text});
}

Json GiftCardResult::toJson() const
{
    Json j = Json::object();
    j["success"] = success;
    j["message"] = message.toStdString();
    return j;
}

}  // namespace tamsel
