#pragma once

#include "net/v2board/ApiResult.h"
#include "net/v2board/BaseApi.h"
#include "net/v2board/TrafficLogRecord.h"

#include <QCoro/QCoroTask>

namespace tamsel {

// The user's traffic statistics. None throws.
class StatApi : public BaseApi {
public:
    using BaseApi::BaseApi;

    // One record per local day.
    QCoro::Task<ApiResult<QList<TrafficLogRecord>>> getTrafficLog();
};

}  // namespace tamsel
