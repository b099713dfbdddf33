/*
 * Answers two separate questions about an account function: whether a panel type offers it, and
 * whether the configuration leaves it switched on. Support is kept as one bit mask per panel type,
 * with each PanelFeature value as a bit position, while featureSwitch reads the matching
 * configuration field. Neither function consults the other, so a caller that needs both answers
 * has to combine them. Names map both ways through panelFeatureName.
 */
#include "config/PanelFeature.h"

#include "config/AppConfig.h"

#include <cstdint>

namespace tamsel {

namespace {

// The enumerator's value is the bit position: coupon is 0 and gives 1, giftcard is 2 and gives 4.
// Reordering the enum moves the bits, which the masks follow because they are built from the
// names.
constexpr std::uint32_t bit(PanelFeature feature)
{
    return std::uint32_t(1) << unsigned(feature);
}

template<typename... F>
constexpr std::uint32_t featureSet(F... features)
{
    return (bit(features) | ... | 0u);
}

using enum PanelFeature;

constexpr std::uint32_t kV2board = featureSet(coupon, commissionTransfer, ticket, invite, changePassword);
constexpr std::uint32_t kV2boardXiao = featureSet(coupon, giftcard, deposit, commissionTransfer, newPeriod, autoRenewal,
                                                  telegramBinding, ticket, invite, changePassword);
// Sets a bit for each listed feature: 14 entries give (1 << 14) - 1 = 16383, bits 0 to 13. This
// holds only while the enum counts up from 0 without gaps and kAllPanelFeatures lists every value.
// The shift allows at most 31 features.
constexpr std::uint32_t kV3board = (std::uint32_t(1) << kAllPanelFeatures.size()) - 1;
constexpr std::uint32_t kXboard =
    featureSet(coupon, giftcard, commissionTransfer, telegramBinding, ticket, invite, changePassword);
constexpr std::uint32_t kSSPanelMetron = featureSet(coupon, deposit, checkin, ticket, invite, changePassword);

constexpr std::uint32_t supportedBy(PanelType type)
{
    switch (type) {
    case PanelType::v2board:
        return kV2board;
    case PanelType::v2boardXiao:
        return kV2boardXiao;
    case PanelType::v3board:
        return kV3board;
    case PanelType::xboard:
        return kXboard;
    case PanelType::sspanelMetron:
        return kSSPanelMetron;
    }
    // A value outside the enumerators supports nothing.
    return 0;
}

bool onUnlessOff(const std::optional<bool> &value)
{
    return value.value_or(true);
}

}  // namespace

// A new feature needs a case here and an entry in kAllPanelFeatures, or panelFeatureFromName
// cannot find it.
QString panelFeatureName(PanelFeature feature)
{
    switch (feature) {
    case coupon:
        return QStringLiteral("coupon");
    case couponFetch:
        return QStringLiteral("couponFetch");
    case giftcard:
        return QStringLiteral("giftcard");
    case deposit:
        return QStringLiteral("deposit");
    case commissionTransfer:
        return QStringLiteral("commissionTransfer");
    case checkin:
        return QStringLiteral("checkin");
    case luckyCheckin:
        return QStringLiteral("luckyCheckin");
    case newPeriod:
        return QStringLiteral("newPeriod");
    case deleteAccount:
        return QStringLiteral("deleteAccount");
    case autoRenewal:
        return QStringLiteral("autoRenewal");
    case telegramBinding:
        return QStringLiteral("telegramBinding");
    case ticket:
        return QStringLiteral("ticket");
    case invite:
        return QStringLiteral("invite");
    case changePassword:
        return QStringLiteral("changePassword");
    }
    return {};
}

// Compares with the names from panelFeatureName, so the two directions cannot drift apart. The
// match is case-sensitive: "Checkin" gives nothing.
std::optional<PanelFeature> panelFeatureFromName(const QString &name)
{
    for (PanelFeature feature : kAllPanelFeatures) {
        if (panelFeatureName(feature) == name)
            return feature;
    }
    return std::nullopt;
}

QString enumText(PanelFeature feature)
{
    return QStringLiteral("PanelFeature.") + panelFeatureName(feature);
}

// For v2board and giftcard, the mask 14353 has no bit 4, so the result is false.
bool panelSupportsFeature(PanelType type, PanelFeature feature)
{
    return (supportedBy(type) & bit(feature)) != 0;
}

bool featureSwitch(PanelFeature feature, const AppConfig &config)
{
    const FeatureConfig &f = config.features();
    switch (feature) {
    case coupon:
        return onUnlessOff(f.coupon);
    case couponFetch:
        return onUnlessOff(f.couponFetch);
    case giftcard:
        return onUnlessOff(f.giftcard);
    case deposit:
        // Presence is tested before the list is dereferenced; an absent list and an empty one both
        // mean off.
        return f.depositAmounts && !f.depositAmounts->isEmpty();
    case commissionTransfer:
        // Unlike the onUnlessOff cases, an unset value means off here.
        return f.commissionTransfer.value_or(false);
    case checkin:
        return onUnlessOff(f.checkin);
    case luckyCheckin:
        return onUnlessOff(f.luckyCheckin);
    case newPeriod:
        return onUnlessOff(f.newPeriod);
    case deleteAccount:
        return onUnlessOff(f.deleteAccount);
    case autoRenewal:
        return onUnlessOff(f.autoRenewal);
    case telegramBinding:
        // This switch comes from the telegram section, not from FeatureConfig.
        return onUnlessOff(config.telegram().binding);
    case ticket:
        return onUnlessOff(f.ticket);
    case invite:
        return onUnlessOff(f.invite);
    case changePassword:
        return onUnlessOff(f.changePassword);
    }
    return false;
}

}  // namespace tamsel
