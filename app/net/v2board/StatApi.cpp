/*
 * Requests the traffic log; readTrafficLog receives the reply's data as a whole, instead of one
 * element at a time through readPanelList.
 */
#include "net/v2board/StatApi.h"

namespace tamsel {

QCoro::Task<ApiResult<QList<TrafficLogRecord>>> StatApi::getTrafficLog()
{
    return call<QList<TrafficLogRecord>>(
        Send::get, QStringLiteral("api/v1/user/stat/getTrafficLog"), Json(), true, readTrafficLog,
        {std::nullopt, QStringLiteral("[StatApi] Error: "), QStringLiteral("获取流量统计失败，请稍后重试"), {}});
}

}  // namespace tamsel
