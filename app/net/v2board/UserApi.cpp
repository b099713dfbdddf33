#include "net/v2board/UserApi.h"

#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

QCoro::Task<ApiResult<AuthData>> UserApi::login(QString email, QString password)
{
    try {
        Json body = Json::object();
        body["email"] = email.toStdString();
        body["password"] = password.toStdString();
        const HttpResponse response =
            co_await post(QStringLiteral("api/v1/passport/auth/login"), std::move(body), false);
        co_return ApiReply::parseResponse<AuthData>(response, AuthData::fromJson, QStringLiteral("登录"));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[UserApi] 登录异常: ") + errorText(e));
    }
    co_return ApiResult<AuthData>::failure(QStringLiteral("网络错误，请稍后重试"));
}

}  // namespace tamsel
