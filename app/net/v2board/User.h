#pragma once

#include "util/Json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tamsel {

// The signed-in user as the panel describes it; money in cents, traffic in
// bytes, times in Unix seconds.
struct User {
    std::optional<qint64> id;
    QString email;
    std::optional<QString> uuid;
    qint64 transferEnable = 0;
    std::optional<qint64> u;
    std::optional<qint64> d;
    std::optional<qint64> planId;
    std::optional<qint64> expiredAt;
    std::optional<QString> token;
    std::optional<QString> subscribeUrl;
    std::optional<qint64> balance;
    std::optional<qint64> commissionBalance;
    std::optional<qint64> discount;
    std::optional<QString> inviteCode;
    std::optional<qint64> lastLoginAt;
    std::optional<qint64> createdAt;
    bool banned = false;
    bool isAdmin = false;
    bool isStaff = false;
    std::optional<QString> username;
    std::optional<QString> avatar;
    std::optional<qint64> telegramId;
    bool remindExpire = false;
    bool remindTraffic = false;
    bool autoRenewal = false;

    // Throws PanelFormatError when a member has the wrong type or "email" is missing.
    static User fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;

    // Uploaded plus downloaded bytes, each negative or missing one taken as 0.
    qint64 usedTraffic() const;
    qint64 remainingTraffic() const;
    bool hasTrafficLeft() const;
    bool isExpired(qint64 nowSeconds) const;
    bool hasActivePlan(qint64 nowSeconds) const;
    bool isSubscriptionUsable(qint64 nowSeconds) const;
    // Why the user may not connect; none when they may.
    std::optional<QString> subscriptionProblem(qint64 nowSeconds) const;
    double usageRatio() const;
    QString balanceText() const;
    std::optional<QDateTime> expiredAtTime() const;

    bool operator==(const User &) const = default;
};

// The reply of sign-in and registration.
struct AuthData {
    QString authData;

    static AuthData fromJson(const Json &json);
};

}  // namespace tamsel
