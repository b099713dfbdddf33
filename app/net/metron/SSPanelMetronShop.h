#pragma once

#include "net/v2board/Plan.h"
#include "util/Json.h"

#include <QString>

#include <optional>

namespace tamsel {

// The panel's shop items and the plans the shop screen shows. Readers throw
// PanelFormatError.

struct SSPanelMetronShop {
    qint64 id = 0;
    QString name;
    double price = 0;              // yuan
    qint64 bandwidth = 0;          // GB
    std::optional<qint64> expire;  // days, 0 for no limit
    std::optional<qint64> userClass;
    std::optional<QString> contentExtra;

    // One element of the "shops" list; its "content" is a text holding the shop's settings.
    static SSPanelMetronShop fromJson(const Json &object);
    Json toJson() const;
};

struct SSPanelMetronPlan {
    // The period words, in the order of the price fields.
    enum class Period { month, quarter, halfYear, year, onetime };

    qint64 classId = 0;
    QString name;
    std::optional<QString> content;
    qint64 maxTraffic = 0;                                                                   // GB
    std::optional<qint64> monthPrice, quarterPrice, halfYearPrice, yearPrice, onetimePrice;  // cents
    std::optional<qint64> monthShopId, quarterShopId, halfYearShopId, yearShopId, onetimeShopId;
    std::optional<qint64> monthTraffic, quarterTraffic, halfYearTraffic, yearTraffic, onetimeTraffic;  // GB

    // "month", "quarter", "half_year", "year", "onetime"; none for another word.
    static std::optional<Period> periodOfCycle(const QString &cycle);
    // The period of a shop's duration in days.
    static Period periodOfDays(qint64 days);
    // A later call for the same period replaces the earlier one.
    void setPeriod(Period period, qint64 price, qint64 shopId, std::optional<qint64> traffic);
    Json toJson() const;

    // The plan the shop lists: the four periodic and the one-time price, the
    // smallest traffic of the cycles that have a price (the default without any).
    Plan toPlan() const;
    // By cycle word; none for another word and when the cycle has none.
    std::optional<qint64> priceFor(const QString &cycle) const;
    std::optional<qint64> shopIdFor(const QString &cycle) const;
    // The cycle's traffic, else the default; the default for another word.
    qint64 trafficFor(const QString &cycle) const;
    // Every cycle with a price has the same traffic (none counting the default).
    bool hasUniformTraffic() const;
};

// The cycle word of a purchase sheet's period key; "month" for any other key.
QString metronCycleOf(const QString &periodKey);

}  // namespace tamsel
