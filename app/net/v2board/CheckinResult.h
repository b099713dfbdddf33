#pragma once

#include "net/HttpResponse.h"
#include "net/v2board/ApiResult.h"

#include <QString>

#include <optional>

namespace tamsel {

// The outcome of a check-in; traffic in bytes, negative for a lost stake.
struct CheckinResult {
    bool success = false;
    std::optional<qint64> traffic;
    QString message;

    // The check-in reply: status 200 with an object is a success whatever its
    // "data" says. Throws on a body that is not JSON or a member of the wrong type.
    static ApiResult<CheckinResult> fromReply(const HttpResponse &response, bool lucky);
    Json toJson() const;

    bool operator==(const CheckinResult &) const = default;
};

// "" for no traffic, "-512 MB" for a loss, "1 GB" for a win.
QString formatSignedBytes(const CheckinResult &result);
// The lucky check-in's stake: "10GB", "0.50GB".
QString luckyCheckinInput(const QString &unit, double value);

}  // namespace tamsel
