// A v2board-family answer read by parseResponse into the records the client
// asks for, and each record written. (toJson writes the client's own key
// names, not the panel's, and nothing reads it back: no round trip to check.)
#include "FuzzSupport.h"
#include "net/v2board/ApiResult.h"
#include "net/v2board/Notice.h"
#include "net/v2board/Plan.h"
#include "net/v2board/SubscribeInfo.h"
#include "net/v2board/TrafficLogRecord.h"
#include "net/v2board/User.h"

namespace {

template<typename T>
void readAndWrite(const tamsel::HttpResponse &response)
{
    using namespace tamsel;
    const ApiResult<T> result = ApiReply::parseResponse<T>(response, &T::fromJson);
    FUZZ_CHECK(result.success == result.data.has_value());
    FUZZ_CHECK(result.success || result.message);
    if (result.data)
        (void)dumpCompact(result.data->toJson());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    tamsel::fuzz::InputReader in(data, size);
    const uint8_t kind = in.byte();
    const HttpResponse response = tamsel::fuzz::responseFrom(in);
    switch (kind % 5) {
    case 0:
        readAndWrite<SubscribeInfo>(response);
        break;
    case 1:
        readAndWrite<User>(response);
        break;
    case 2:
        readAndWrite<TrafficLogRecord>(response);
        break;
    case 3:
        (void)ApiReply::parseResponse<UserSubscription>(response, &UserSubscription::fromJson);
        (void)ApiReply::parseResponse<NoticeList>(response, &NoticeList::fromJson);
        break;
    default:
        (void)ApiReply::parseResponse<Plan>(response, &Plan::fromJson);
        (void)ApiReply::parseActionResult(response);
        break;
    }
    return 0;
}
