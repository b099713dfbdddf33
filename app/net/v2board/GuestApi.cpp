/*
 * Fetches the panel's guest configuration, keeping the first good answer in m_cached, and requests
 * a verification mail.
 */
#include "net/v2board/GuestApi.h"

namespace tamsel {

QCoro::Task<ApiResult<PanelConfig>> GuestApi::getGuestConfig()
{
    if (m_cached)
        co_return ApiResult<PanelConfig>::ok(*m_cached);
    CallText text;
    text.action = QStringLiteral("获取面板配置");
    text.failure = QStringLiteral("获取面板配置失败，请稍后重试");
    const ApiResult<PanelConfig> r = co_await call<PanelConfig>(Send::get, QStringLiteral("api/v1/guest/comm/config"),
                                                                Json(), false, &PanelConfig::fromJson, text);
    // Only a success that carries data is kept, so after a failure the next call asks the panel
    // again.
    if (r.success && r.data)
        m_cached = *r.data;
    co_return r;
}

// Not a coroutine itself: it returns callAction's task, with the address already copied into the
// body.
QCoro::Task<ApiResult<bool>> GuestApi::sendEmailVerify(QString email)
{
    Json b = Json::object();
    b["email"] = email.toStdString();
    return callAction(Send::post, QStringLiteral("api/v1/passport/comm/sendEmailVerify"), std::move(b), false,
                      {QStringLiteral("发送验证码"), {}, QStringLiteral("发送验证码失败，请稍后重试"), {}});
}

}  // namespace tamsel
