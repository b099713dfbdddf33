#pragma once

#include "config/PanelType.h"
#include "net/HttpResponse.h"
#include "net/v2board/ApiResult.h"

#include <QString>

namespace tamsel {

// What a redeemed gift card did, as the user reads it.
struct GiftCardResult {
    bool success = false;
    QString message;

    // The "redeemgiftcard" reply; the card-type texts follow the panel type.
    // Throws on a body that is not JSON or a member of the wrong type.
    static ApiResult<GiftCardResult> fromReply(const HttpResponse &response, PanelType panelType);
    // The xboard "giftcard/redeem" reply.
    static ApiResult<GiftCardResult> fromXboardReply(const HttpResponse &response);
    static QString cardTypeText(PanelType panelType, qint64 type, const Json &value);
    Json toJson() const;

    bool operator==(const GiftCardResult &) const = default;
};

}  // namespace tamsel
