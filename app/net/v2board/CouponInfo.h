#pragma once

#include "util/Json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

// A coupon: type 1 takes `value` cents off, type 2 `value` percent.
struct CouponInfo {
    static constexpr qint64 kExpiringSoonSeconds = 259200;

    qint64 id = 0;
    QString code;
    std::optional<QString> name;
    qint64 type = 1;
    qint64 value = 0;
    std::optional<QStringList> limitPlanIds;
    std::optional<QStringList> limitPeriod;
    qint64 startedAt = 0;
    qint64 endedAt = 0;

    static CouponInfo fromJson(const Json &json);
    Json toJson() const;

    qint64 discountedPrice(qint64 price) const;
    qint64 discountFor(qint64 price) const;
    bool isExpiringSoon(qint64 nowSeconds) const;

    bool operator==(const CouponInfo &) const = default;
};

// The panel's answer to a coupon check.
struct CouponCheckResult {
    std::optional<qint64> type;
    std::optional<qint64> value;

    static CouponCheckResult fromJson(const Json &json);
    Json toJson() const;
};

}  // namespace tamsel
