#pragma once

#include "net/v2board/Plan.h"
#include "net/v2board/User.h"
#include "util/Json.h"

#include <QString>

#include <optional>

namespace tamsel {

// The subscription part of the getSubscribe reply.
struct SubscribeInfo {
    std::optional<Plan> plan;
    std::optional<QString> subscribeUrl;
    bool allowNewPeriod = false;

    // A plan that does not read is logged and left out; it never fails the reply.
    static SubscribeInfo fromJson(const Json &json);
    Json toJson() const;
};

// The getSubscribe reply read twice: as the user and as the subscription.
struct UserSubscription {
    User user;
    SubscribeInfo subscribeInfo;

    static UserSubscription fromJson(const Json &json);
};

}  // namespace tamsel
