// A Metron-family answer: parseResponse into the user and invite records, the
// data-table reader, and the session cookie taken from Set-Cookie. Records are
// written too (toJson has the client's key names and no reader: no round trip).
#include "FuzzSupport.h"
#include "net/metron/SSPanelMetronBaseApi.h"
#include "net/metron/SSPanelMetronUserInfo.h"
#include "net/v2board/PanelJson.h"

namespace {

template<typename T>
void write(const T &record)
{
    (void)tamsel::dumpCompact(record.toJson());
}

template<typename T>
void readRecord(const tamsel::HttpResponse &response, std::optional<std::string> key)
{
    using namespace tamsel;
    const auto result = SSPanelMetronBaseApi::parseResponse<T>(
        response,
        [](const Json *value) {
            if (!value)
                throw PanelFormatError(QStringLiteral("Missing field in response"));
            return T::fromJson(*value);
        },
        std::move(key));
    FUZZ_CHECK(result.success || result.message);
    if (result.data)
        write(*result.data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    using Api = SSPanelMetronBaseApi;
    tamsel::fuzz::InputReader in(data, size);
    const uint8_t kind = in.byte();
    const HttpResponse response = tamsel::fuzz::responseFrom(in);
    // The cookie goes back out as one request header.
    if (const std::optional<QString> cookie = Api::extractSessionCookie(response)) {
        FUZZ_CHECK(!cookie->isEmpty());
        FUZZ_CHECK(!cookie->contains(u'\n'));
    }
    switch (kind % 4) {
    case 0:
        readRecord<SSPanelMetronUserInfo>(response, std::string("info"));
        break;
    case 1:
        readRecord<SSPanelMetronInviteInfo>(response, std::string("inviteInfo"));
        break;
    default: {
        static constexpr Api::TableVariant kVariants[] = {Api::TableVariant::payRecords,
                                                          Api::TableVariant::boughtRecords,
                                                          Api::TableVariant::trafficLog, Api::TableVariant::ticketList};
        try {
            const auto rows = Api::parseTableResponse<SSPanelMetronTrafficLogRecord>(
                response, &SSPanelMetronTrafficLogRecord::fromJson, kVariants[(kind >> 2) % 4]);
            if (rows.data)
                for (const SSPanelMetronTrafficLogRecord &row : *rows.data)
                    write(row);
        } catch (const std::exception &) {
            // The table reader hands reading errors to its caller.
        }
        break;
    }
    }
    return 0;
}
