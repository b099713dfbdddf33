/*
 * Wraps the invite and commission requests: each method chooses verb, path, body and texts, then
 * returns the task of BaseApi's call or callAction. InviteInfo::fromJson and inviteCodeFromReply
 * turn the replies into values.
 */
#include "net/v2board/InviteApi.h"

namespace tamsel {

QCoro::Task<ApiResult<InviteInfo>> InviteApi::fetch()
{
    return call<InviteInfo>(Send::get, QStringLiteral("api/v1/user/invite/fetch"), Json(), true, &InviteInfo::fromJson,
                            {std::nullopt, QStringLiteral("[InviteApi.fetch] Error: "),
                             QStringLiteral("获取邀请信息失败，请稍后重试"),
                             QStringLiteral("[InviteApi.fetch] Response: ")});
}

// Sent as a GET like fetch, but to the "save" path; the reply may be an object with a "code" or
// the bare code.
QCoro::Task<ApiResult<QString>> InviteApi::generate()
{
    return call<QString>(Send::get, QStringLiteral("api/v1/user/invite/save"), Json(), true, inviteCodeFromReply,
                         {std::nullopt, QStringLiteral("[InviteApi.generate] Error: "),
                          QStringLiteral("生成邀请码失败，请稍后重试"),
                          QStringLiteral("[InviteApi.generate] Response: ")});
}

// The amount goes out as given, with no range check or conversion here.
QCoro::Task<ApiResult<bool>> InviteApi::transfer(qint64 amount)
{
    Json b = Json::object();
    b["transfer_amount"] = amount;
    return callAction(
        Send::post, QStringLiteral("api/v1/user/transfer"), std::move(b), true,
        {std::nullopt, QStringLiteral("[InviteApi.transfer] Error: "), QStringLiteral("划转失败，请稍后重试"), {}});
}

// Both parameters are QString, so swapped arguments would compile: the account comes first.
QCoro::Task<ApiResult<bool>> InviteApi::withdraw(QString account, QString method)
{
    Json b = Json::object();
    b["withdraw_method"] = method.toStdString();
    b["withdraw_account"] = account.toStdString();
    return callAction(
        Send::post, QStringLiteral("api/v1/user/ticket/withdraw"), std::move(b), true,
        {std::nullopt, QStringLiteral("[InviteApi.withdraw] Error: "), QStringLiteral("提现失败，请稍后重试"), {}});
}

}  // namespace tamsel
