/*
 * Declares the ticket calls as tasks that deliver an ApiResult, with records for lookups and
 * creation.
 */
#pragma once

#include "net/v2board/ApiResult.h"
#include "net/v2board/BaseApi.h"
#include "net/v2board/TicketInfo.h"

#include <QCoro/QCoroTask>

namespace tamsel {

// Support tickets. None throws.
class TicketApi : public BaseApi {
public:
    using BaseApi::BaseApi;

    QCoro::Task<ApiResult<QList<TicketInfo>>> fetch();
    QCoro::Task<ApiResult<TicketDetail>> getDetail(qint64 id);
    // The message comes before the subject; both are QString, so swapped arguments would still
    // compile.
    QCoro::Task<ApiResult<TicketInfo>> create(qint64 level, QString message, QString subject);
    QCoro::Task<ApiResult<bool>> reply(QString message, qint64 id);
    QCoro::Task<ApiResult<bool>> close(qint64 id);
};

}  // namespace tamsel
