/*
 * Answers the shop's questions on prices, periods, coupons and payment from the arguments alone;
 * the only things kept are a constant key list and a compiled pattern. Prices are whole cents in a
 * std::optional, where none means not sold and 0 is a real price. The period functions build on
 * each other: periodKeys() fixes the order, priceOf() turns a key into a plan field,
 * offeredPeriods() filters and initialPeriod() picks from what is left.
 */
#include "screens/shop/ShopRules.h"

#include "l10n/S.h"
#include "util/MoneyText.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tamsel {

const QStringList &ShopRules::periodKeys()
{
    static const QStringList keys{QStringLiteral("month_price"),     QStringLiteral("quarter_price"),
                                  QStringLiteral("half_year_price"), QStringLiteral("year_price"),
                                  QStringLiteral("two_year_price"),  QStringLiteral("three_year_price"),
                                  QStringLiteral("onetime_price"),   QStringLiteral("reset_price")};
    return keys;
}

std::optional<qint64> ShopRules::priceOf(const Plan &plan, const QString &key)
{
    // Must keep the order of periodKeys(), since the key's index there selects the field here:
    // "quarter_price" is at index 1 and reads quarterPrice. A new period has to go into both lists
    // at the same place, and into periodLabel().
    const std::optional<qint64> Plan::*const fields[] = {
        &Plan::monthPrice,   &Plan::quarterPrice,   &Plan::halfYearPrice, &Plan::yearPrice,
        &Plan::twoYearPrice, &Plan::threeYearPrice, &Plan::onetimePrice,  &Plan::resetPrice};
    const qsizetype i = periodKeys().indexOf(key);
    if (i < 0)
        return std::nullopt;
    return plan.*fields[i];
}

bool ShopRules::hasPeriodicPrice(const Plan &plan)
{
    return plan.monthPrice || plan.quarterPrice || plan.halfYearPrice || plan.yearPrice || plan.twoYearPrice
           || plan.threeYearPrice;
}

// A reset price does not count as periodic, so a plan with a one-time and a reset price is still
// one-time only. A plan with neither a periodic nor a one-time price falls into neither of the two
// lists.
bool ShopRules::isOnetimeOnly(const Plan &plan)
{
    return plan.onetimePrice && !hasPeriodicPrice(plan);
}

QString ShopRules::priceText(const Plan &plan, const S &texts)
{
    const std::optional<qint64> lowest = plan.lowestPrice();
    if (!lowest)
        return texts.unknownValue();
    return yuanCompactText(*lowest) + (isOnetimeOnly(plan) ? QString() : texts.priceFromSuffix());
}

QList<Plan> ShopRules::periodicPlans(const QList<Plan> &plans)
{
    QList<Plan> out;
    std::copy_if(plans.begin(), plans.end(), std::back_inserter(out),
                 [](const Plan &p) { return hasPeriodicPrice(p); });
    return out;
}

QList<Plan> ShopRules::onetimePlans(const QList<Plan> &plans)
{
    QList<Plan> out;
    std::copy_if(plans.begin(), plans.end(), std::back_inserter(out), [](const Plan &p) { return isOnetimeOnly(p); });
    return out;
}

QList<Plan> ShopRules::sortByKeywords(QList<Plan> plans, const QStringList &keywords)
{
    if (keywords.isEmpty())
        return plans;
    auto matches = [&](const Plan &p) {
        return std::any_of(keywords.begin(), keywords.end(),
                           [&](const QString &k) { return p.name.contains(k, Qt::CaseSensitive); });
    };
    // The partition has to be stable to keep the loaded order within both groups: with the keyword
    // "VIP", the plans A, VIP1, B, VIP2 become VIP1, VIP2, A, B.
    std::stable_partition(plans.begin(), plans.end(), matches);
    return plans;
}

bool ShopRules::shouldShowResetTrafficCard(const ShopModeConfig &mode, bool hasResetPrice, double ratio)
{
    if (!hasResetPrice || mode.mode == u"hidden")
        return false;
    // The threshold is a percentage and the ratio a fraction, and reaching it is enough: with
    // threshold 80 a ratio of 0.8 shows the card and 0.79 does not.
    return ratio >= double(mode.threshold) / 100.0;
}

bool ShopRules::shouldShowResetTrafficTip(const ShopModeConfig &mode, bool hasResetPrice, double ratio)
{
    if (hasResetPrice && mode.mode == u"always")
        return true;
    return shouldShowResetTrafficCard(mode, hasResetPrice, ratio);
}

bool ShopRules::isCouponUsable(const CouponInfo &coupon, qint64 nowSeconds)
{
    return coupon.endedAt >= nowSeconds && nowSeconds >= coupon.startedAt;
}

QString ShopRules::periodLabel(const QString &key, const S &texts)
{
    if (key == u"month_price")
        return texts.monthly();
    if (key == u"quarter_price")
        return texts.quarterly();
    if (key == u"half_year_price")
        return texts.semiAnnual();
    if (key == u"year_price")
        return texts.annual();
    if (key == u"two_year_price")
        return texts.biennial();
    if (key == u"three_year_price")
        return texts.triennial();
    if (key == u"onetime_price")
        return texts.oneTime();
    if (key == u"reset_price")
        return texts.resetTraffic();
    // An unknown key is shown as it is rather than as an empty label.
    return key;
}

QStringList ShopRules::offeredPeriods(const Plan &plan, bool showResetOption)
{
    QStringList out;
    for (const QString &key : periodKeys()) {
        if (priceOf(plan, key) && (showResetOption || key != u"reset_price"))
            out.append(key);
    }
    return out;
}

std::optional<QString> ShopRules::initialPeriod(const Plan &plan, bool resetMode, bool showResetOption)
{
    // Choosing from the offered periods keeps the preselection visible: in reset mode without an
    // offered reset, the first chip is taken instead.
    const QStringList offered = offeredPeriods(plan, showResetOption);
    const QString reset = QStringLiteral("reset_price");
    if (resetMode && offered.contains(reset))
        return reset;
    if (offered.isEmpty())
        return std::nullopt;
    return offered.front();
}

// Type 1 takes a fixed amount of cents off and type 2 a percentage; another type leaves the price
// as it is. With price 1500, type 1 and value 300 give 1200.
qint64 ShopRules::discountedPrice(qint64 price, const std::optional<CouponCheckResult> &coupon)
{
    if (!coupon)
        return price;
    qint64 result = price;
    if (coupon->type == 1) {
        result = price - coupon->value.value_or(0);
    } else if (coupon->type == 2) {
        // Rounds the discount, not the result, to whole cents, halves upwards: 15 % of 990 is
        // 148.5, so 149 comes off and 841 remains.
        const double off = std::round(double(coupon->value.value_or(0) * price) / 100.0);
        result = price - qint64(off);
    }
    // A value above the price gives 0 and a negative value cannot raise the price. The inner max
    // keeps the upper bound from falling below the lower one, which std::clamp requires.
    return std::clamp<qint64>(result, 0, std::max<qint64>(price, 0));
}

QString ShopRules::discountText(const CouponCheckResult &coupon, const S &texts)
{
    if (!coupon.value)
        return {};
    if (coupon.type == 1)
        return texts.instantDiscountAmount(yuanDecimal(*coupon.value));
    if (coupon.type == 2) {
        const qint64 percent = *coupon.value;
        // Chinese counts the share paid (15 % off is 8.5折): a language whose
        // percent-off text is its share-paid text gets the tenths paid.
        const QString probe = QStringLiteral("0");
        // The probe compares the two texts with the same number filled in; if they differ, the
        // language has a real percent-off text and takes the percentage directly.
        if (texts.percentOff(probe) != texts.discountTenths(probe))
            return texts.percentOff(QString::number(percent));
        // Works in tenths of the price paid: 5 % off leaves 95 and gives "9.5", 20 % off leaves 80
        // and gives "8" without a decimal, and 100 % off is free.
        const qint64 paid = 100 - percent;
        if (paid <= 0)
            return texts.free();
        return texts.percentOff(paid % 10 ? QString::number(paid / 10) + u'.' + QString::number(paid % 10)
                                          : QString::number(paid / 10));
    }
    return {};
}

qint64 ShopRules::metronCredit(const QString &credit)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    const QRegularExpressionMatch m = digits.match(credit);
    // Only whole digits are read, so "12.5" gives 12; a run too long for 64 bits makes
    // toLongLong() return 0.
    return m.hasMatch() ? m.captured().toLongLong() : 0;
}

QString ShopRules::initialPaymentType(qint64 balanceCents, const QList<SSPanelPaymentMethod> &methods)
{
    if (balanceCents >= 1)
        return QStringLiteral("balance");
    if (!methods.isEmpty())
        return methods.front().type;
    return QStringLiteral("pay_alipay");
}

bool ShopRules::isPaymentUrl(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == u"http" || scheme == u"https") && !parsed.host().isEmpty();
}

}  // namespace tamsel
