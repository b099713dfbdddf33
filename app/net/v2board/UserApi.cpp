/*
 * Maps account operations to panel requests and turns the replies into ApiResult values. Most
 * methods only build a body and hand path, parser and log texts to the call helpers of BaseApi,
 * returning their task directly. getCommConfig and changePassword are coroutines with their own
 * try blocks: the first replaces an exception by defaults, the second may go through
 * MetronPasswordChange instead. Parsers come in two forms: call takes one that reads a Json value,
 * callWith one that reads the whole HttpResponse.
 */
#include "net/v2board/UserApi.h"

#include "net/v2board/MetronPasswordChange.h"
#include "net/v2board/PanelJson.h"
#include "net/v2board/PanelSettingsSource.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

// The shared failure text of the calls here; changePassword also returns it itself after a caught
// exception.
const QString kNetworkError = QStringLiteral("网络错误，请稍后重试");

Json body(std::initializer_list<std::pair<const char *, Json>> members)
{
    // An object from the start, so a list without members gives {} and not null. A repeated key
    // would keep the last value.
    Json j = Json::object();
    for (const auto &[k, v] : members)
        j[k] = v;
    return j;
}

Json text(const QString &t)
{
    // toStdString gives UTF-8, the encoding JSON strings need, so non-ASCII input survives.
    return t.toStdString();
}

}  // namespace

UserApi::UserApi(PanelServices services, const PanelSettingsSource &settings, MetronPasswordChange &metronPassword)
    : BaseApi(services), m_settings(settings), m_metronPassword(metronPassword)
{}

QCoro::Task<ApiResult<User>> UserApi::getUserInfo()
{
    // The null Json stands where the POST calls put their body.
    return call<User>(
        Send::get, QStringLiteral("api/v1/user/info"), Json(), true, &User::fromJson,
        {QStringLiteral("获取用户信息"), QStringLiteral("[UserApi] 获取用户信息异常: "), kNetworkError, {}});
}

QCoro::Task<ApiResult<SubscribeInfo>> UserApi::getSubscribeInfo()
{
    return call<SubscribeInfo>(
        Send::get, QStringLiteral("api/v1/user/getSubscribe"), Json(), true, &SubscribeInfo::fromJson,
        {QStringLiteral("获取订阅信息"), QStringLiteral("[UserApi] 获取订阅信息异常: "), kNetworkError, {}});
}

QCoro::Task<ApiResult<UserSubscription>> UserApi::getUserSubscription()
{
    // The same request as in getSubscribeInfo, read into a different type; a caller that needs
    // both sends it twice.
    return call<UserSubscription>(
        Send::get, QStringLiteral("api/v1/user/getSubscribe"), Json(), true, &UserSubscription::fromJson,
        {QStringLiteral("获取订阅信息"), QStringLiteral("[UserApi] 获取订阅信息异常: "), kNetworkError, {}});
}

QCoro::Task<ApiResult<UserCommConfig>> UserApi::getCommConfig()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/comm/config"));
        // A failure that parseResponse returns goes to the caller as it is; only an exception from
        // the request or the parsing leads to the default below.
        co_return ApiReply::parseResponse<UserCommConfig>(response, &UserCommConfig::fromJson);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[UserApi] 获取用户配置失败: ") + errorText(e));
    }
    // Callers cannot tell this from a real answer; the log line above is the only trace.
    co_return ApiResult<UserCommConfig>::ok(UserCommConfig{});
}

QCoro::Task<ApiResult<AuthData>> UserApi::login(QString email, QString password)
{
    // The passport calls pass false where the calls under api/v1/user pass true.
    return call<AuthData>(Send::post, QStringLiteral("api/v1/passport/auth/login"),
                          body({{"email", text(email)}, {"password", text(password)}}), false, &AuthData::fromJson,
                          {QStringLiteral("登录"), QStringLiteral("[UserApi] 登录异常: "), kNetworkError, {}});
}

QCoro::Task<ApiResult<AuthData>> UserApi::registerAccount(QString email, QString emailCode, QString inviteCode,
                                                          QString password)
{
    Json b = body({{"email", text(email)}, {"password", text(password)}});
    // The two codes are left out when empty rather than sent as "", so the panel sees no such key.
    if (!inviteCode.isEmpty())
        b["invite_code"] = text(inviteCode);
    if (!emailCode.isEmpty())
        b["email_code"] = text(emailCode);
    return call<AuthData>(Send::post, QStringLiteral("api/v1/passport/auth/register"), std::move(b), false,
                          &AuthData::fromJson,
                          {QStringLiteral("注册"), QStringLiteral("[UserApi] 注册异常: "), kNetworkError, {}});
}

QCoro::Task<ApiResult<bool>> UserApi::forgetPassword(QString email, QString emailCode, QString password)
{
    // Unlike in registerAccount, email_code is sent even when it is empty.
    return callAction(Send::post, QStringLiteral("api/v1/passport/auth/forget"),
                      body({{"email", text(email)}, {"password", text(password)}, {"email_code", text(emailCode)}}),
                      false,
                      {QStringLiteral("重置密码"), QStringLiteral("[UserApi] 重置密码异常: "), kNetworkError, {}});
}

QCoro::Task<ApiResult<bool>> UserApi::changePassword(QString newPassword, QString oldPassword)
{
    // Every panel type but sspanelMetron changes the password by the API call; that one goes
    // through m_metronPassword. The type is read on each call, so a switch of panel takes effect
    // with the next one.
    if (m_settings.panelType() != PanelType::sspanelMetron) {
        Json b = Json::object();
        b["old_password"] = text(oldPassword);
        b["new_password"] = text(newPassword);
        CallText t;
        t.errorLog = QStringLiteral("[UserApi] 修改密码异常: ");
        t.failure = kNetworkError;
        co_return co_await callAction(Send::post, QStringLiteral("api/v1/user/changePassword"), std::move(b), true, t);
    }
    // The class promises not to throw, so an exception from this path is caught, logged and
    // answered with the network text.
    try {
        const MetronPasswordChange::Outcome r = co_await m_metronPassword.changePassword(newPassword, oldPassword);
        if (r.success)
            co_return ApiResult<bool>::ok(true);
        // The outcome's own message comes first; the fixed text covers an outcome without one.
        co_return ApiResult<bool>::failure(r.message.value_or(QStringLiteral("修改密码失败")));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[UserApi] 修改密码异常: ") + errorText(e));
    }
    co_return ApiResult<bool>::failure(kNetworkError);
}

QCoro::Task<ApiResult<CheckinResult>> UserApi::checkin()
{
    // Type 1 is the plain check-in and type 2 the lucky one; the flag given to fromReply must
    // match the type sent.
    return callWith<CheckinResult>(Send::post, QStringLiteral("api/v1/user/checkin"), body({{"type", 1}}), true,
                                   [](const HttpResponse &r) { return CheckinResult::fromReply(r, false); },
                                   {std::nullopt, QStringLiteral("[UserApi] 签到异常: "), kNetworkError, {}});
}

QCoro::Task<ApiResult<CheckinResult>> UserApi::luckyCheckin(QString unit, double value)
{
    // luckyCheckinInput joins unit and value into the one input text that is sent.
    return callWith<CheckinResult>(Send::post, QStringLiteral("api/v1/user/checkin"),
                                   body({{"type", 2}, {"input", text(luckyCheckinInput(unit, value))}}), true,
                                   [](const HttpResponse &r) { return CheckinResult::fromReply(r, true); },
                                   {std::nullopt, QStringLiteral("[UserApi] 运气签到异常: "), kNetworkError, {}});
}

QCoro::Task<ApiResult<bool>> UserApi::newPeriod()
{
    // A POST without parameters carries an empty object, not null.
    return callAction(Send::post, QStringLiteral("api/v1/user/newPeriod"), Json::object(), true,
                      {std::nullopt, QStringLiteral("[UserApi] 流量续期异常: "), kNetworkError, {}});
}

QCoro::Task<ApiResult<Json>> UserApi::getTelegramBotInfo()
{
    return call<Json>(Send::get, QStringLiteral("api/v1/user/telegram/getBotInfo"), Json(), true,
                      [](const Json &data) {
                          // The parser rejects bad data by throwing. Accepting only an object lets
                          // callers look up the result by key.
                          if (!data.is_object())
                              throw PanelFormatError(QStringLiteral("the bot information is not a map"));
                          return data;
                      },
                      {std::nullopt, QStringLiteral("[UserApi] 获取Bot信息异常: "), kNetworkError, {}});
}

QCoro::Task<ApiResult<bool>> UserApi::unbindTelegram()
{
    // A GET with a null Json, unlike the other actions here, which are POST calls.
    return callAction(Send::get, QStringLiteral("api/v1/user/unbindTelegram"), Json(), true,
                      {std::nullopt, QStringLiteral("[UserApi] 解绑异常: "), kNetworkError, {}});
}

QCoro::Task<ApiResult<bool>> UserApi::updateSettings(Json settings)
{
    // The settings go out as given; the caller chooses the keys, named as the panel expects them.
    return callAction(Send::post, QStringLiteral("api/v1/user/update"), std::move(settings), true,
                      {std::nullopt, QStringLiteral("[UserApi] 更新设置异常: "), kNetworkError, {}});
}

QCoro::Task<ApiResult<GiftCardResult>> UserApi::redeemGiftcard(QString code)
{
    // The lambda captures this pointer, not the UserApi or the current type. The settings object
    // must live until the answer is read.
    const PanelSettingsSource *settings = &m_settings;
    return callWith<GiftCardResult>(
        Send::post, QStringLiteral("api/v1/user/redeemgiftcard"), body({{"giftcard", text(code)}}), true,
        // The card-type texts follow the panel type when the answer arrives.
        [settings](const HttpResponse &r) { return GiftCardResult::fromReply(r, settings->panelType()); },
        {std::nullopt, QStringLiteral("[UserApi] 礼品卡兑换异常: "), kNetworkError, {}});
}

QCoro::Task<ApiResult<GiftCardResult>> UserApi::redeemGiftcardByCode(QString code)
{
    // A different path and key than redeemGiftcard (code, not giftcard), and a parser that takes
    // no panel type.
    return callWith<GiftCardResult>(Send::post, QStringLiteral("api/v1/user/giftcard/redeem"),
                                    body({{"code", text(code)}}), true, &GiftCardResult::fromXboardReply,
                                    {std::nullopt, QStringLiteral("[UserApi] 礼品卡兑换异常: "), kNetworkError, {}});
}

QCoro::Task<ApiResult<bool>> UserApi::deleteAccount()
{
    // No confirmation is taken here, so asking the user is up to the caller.
    return callAction(Send::post, QStringLiteral("api/v1/user/deleteAccount"), Json::object(), true,
                      {std::nullopt, QStringLiteral("[UserApi] 删除账户异常: "), kNetworkError, {}});
}

}  // namespace tamsel
