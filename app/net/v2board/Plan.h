#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

// One purchasable period: its per-period key (sent as the order's period) and price in cents.
struct PlanPeriodPrice {
    QString period;
    qint64 price = 0;

    bool operator==(const PlanPeriodPrice &) const = default;
};

// A purchasable plan; prices in cents, traffic in GB.
struct Plan {
    qint64 id = 0;
    std::optional<qint64> groupId;
    QString name;
    std::optional<QString> content;
    std::optional<qint64> monthPrice;
    std::optional<qint64> quarterPrice;
    std::optional<qint64> halfYearPrice;
    std::optional<qint64> yearPrice;
    std::optional<qint64> twoYearPrice;
    std::optional<qint64> threeYearPrice;
    std::optional<qint64> onetimePrice;
    std::optional<qint64> resetPrice;
    qint64 transferEnable = 0;
    std::optional<qint64> speedLimit;
    std::optional<qint64> deviceLimit;
    std::optional<qint64> resetTrafficMethod;
    std::optional<qint64> sort;
    bool show = true;

    static Plan fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;

    QList<PlanPeriodPrice> availablePeriods() const;
    std::optional<qint64> lowestPrice() const;
    QString transferText() const;

    bool operator==(const Plan &) const = default;
};

}  // namespace tamsel
