#pragma once

#include "net/v2board/ApiResult.h"
#include "net/v2board/BaseApi.h"
#include "net/v2board/User.h"

#include <QCoro/QCoroTask>

namespace tamsel {

// The user's own operations on the panel. None throws.
class UserApi : public BaseApi {
public:
    using BaseApi::BaseApi;

    QCoro::Task<ApiResult<AuthData>> login(QString email, QString password);
};

}  // namespace tamsel
