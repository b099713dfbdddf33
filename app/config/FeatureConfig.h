#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

// When the shop offers the traffic reset: mode "hidden", "always" or
// "threshold" (from threshold percent of the traffic used).
struct ShopModeConfig {
    QString mode = QStringLiteral("threshold");
    qint64 threshold = 80;

    static ShopModeConfig fromJson(const Json *value);
    Json toJson() const;
};

struct ShopFeatureConfig {
    std::optional<bool> enable = std::nullopt;
    std::optional<bool> surplusEnable = std::nullopt;
    std::optional<bool> showPeriodCategory = std::nullopt;
    QStringList priorityKeywords = {};
    std::optional<QString> periodicTip = std::nullopt;
    std::optional<QString> onetimeTip = std::nullopt;
    ShopModeConfig resetTraffic = {};

    // A boolean switches the shop on or off with everything else default.
    static ShopFeatureConfig fromJson(const Json *value);
    Json toJson() const;
};

// The feature switches; an absent switch is "not configured", which the
// feature gate weighs against the panel type.
struct FeatureConfig {
    ShopFeatureConfig shop = {};
    std::optional<bool> coupon = std::nullopt;
    std::optional<bool> giftcard = std::nullopt;
    std::optional<bool> commissionTransfer = std::nullopt;
    std::optional<bool> couponFetch = std::nullopt;
    std::optional<QList<qint64>> depositAmounts = std::nullopt;
    std::optional<bool> checkin = std::nullopt;
    std::optional<bool> luckyCheckin = std::nullopt;
    std::optional<bool> newPeriod = std::nullopt;
    std::optional<bool> autoRenewal = std::nullopt;
    std::optional<bool> deleteAccount = std::nullopt;
    std::optional<bool> ticket = std::nullopt;
    std::optional<bool> invite = std::nullopt;
    std::optional<bool> trafficDetail = std::nullopt;
    std::optional<bool> changePassword = std::nullopt;
    std::optional<bool> perAppProxy = std::nullopt;

    // Anything but an object gives the default without failing.
    static FeatureConfig fromJson(const Json *value);
    Json toJson() const;
    QString toString() const;
};

}  // namespace tamsel
