#pragma once

#include "net/v2board/ApiResult.h"
#include "net/v2board/BaseApi.h"
#include "net/v2board/InviteInfo.h"

#include <QCoro/QCoroTask>

namespace tamsel {

// Invite codes and commission. None throws.
class InviteApi : public BaseApi {
public:
    using BaseApi::BaseApi;

    QCoro::Task<ApiResult<InviteInfo>> fetch();
    // The new code's text.
    QCoro::Task<ApiResult<QString>> generate();
    QCoro::Task<ApiResult<bool>> transfer(qint64 amount);
    QCoro::Task<ApiResult<bool>> withdraw(QString account, QString method);
};

}  // namespace tamsel
