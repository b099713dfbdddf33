#pragma once

#include "config/FeatureConfig.h"
#include "config/SSPanelConfig.h"
#include "net/v2board/CouponInfo.h"
#include "net/v2board/Plan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

class S;

// The shop's, the purchase sheet's and the payment page's rules on plain
// records, apart from the screens so that each can be checked on its own.
class ShopRules {
public:
    // The purchase sheet's period keys in their fixed order.
    static const QStringList &periodKeys();
    // The plan's price of a period key; none for another text.
    static std::optional<qint64> priceOf(const Plan &plan, const QString &key);
    static bool isOnetimeOnly(const Plan &plan);
    static bool hasPeriodicPrice(const Plan &plan);
    // The list's price pill: "¥15 from", "¥9.90" for one-time plans, or the no-price text.
    static QString priceText(const Plan &plan, const S &texts);
    // The periodic and the one-time plans of a load, in loaded order.
    static QList<Plan> periodicPlans(const QList<Plan> &plans);
    static QList<Plan> onetimePlans(const QList<Plan> &plans);
    // Plans whose name holds a keyword (case-sensitive) first; otherwise loaded order.
    static QList<Plan> sortByKeywords(QList<Plan> plans, const QStringList &keywords);

    // The card above the list follows the threshold even in mode "always".
    static bool shouldShowResetTrafficCard(const ShopModeConfig &mode, bool hasResetPrice, double ratio);
    // The sheet's reset option: mode "always" offers it whatever the use.
    static bool shouldShowResetTrafficTip(const ShopModeConfig &mode, bool hasResetPrice, double ratio);
    // Started and not ended, both ends counting.
    static bool isCouponUsable(const CouponInfo &coupon, qint64 nowSeconds);

    static QString periodLabel(const QString &key, const S &texts);
    // The chips: the keys with a price (0 counts), "reset_price" only when offered.
    static QStringList offeredPeriods(const Plan &plan, bool showResetOption);
    // The reset in reset mode, else the first offered chip; none without one,
    // so that nothing is bought that was not shown.
    static std::optional<QString> initialPeriod(const Plan &plan, bool resetMode, bool showResetOption);
    // Chips per row.
    static int chipColumns(int count) { return count < 3 ? count : 3; }
    // Within 0 and the price whatever the coupon says.
    static qint64 discountedPrice(qint64 price, const std::optional<CouponCheckResult> &coupon);
    // "Save ¥x" or "x% off"; empty without a value or for another type.
    static QString discountText(const CouponCheckResult &coupon, const S &texts);
    // The first run of decimal digits of a Metron coupon's credit; 0 without one.
    static qint64 metronCredit(const QString &credit);
    // Balance when there is at least a cent, else the first configured method, else Alipay.
    static QString initialPaymentType(qint64 balanceCents, const QList<SSPanelPaymentMethod> &methods);

    // A panel's message when it says something.
    static std::optional<QString> nonEmpty(const std::optional<QString> &text)
    {
        return text && !text->isEmpty() ? text : std::nullopt;
    }

    // Only web pages are payment pages: a file:, mailto:, tg: or custom-scheme
    // address from a panel must not start a program.
    static bool isPaymentUrl(const QString &url);
};

}  // namespace tamsel
