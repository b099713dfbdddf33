#pragma once

#include "config/PanelType.h"

#include <QString>

#include <array>
#include <optional>

namespace tamsel {

class AppConfig;

// An account function that the feature gate decides.
enum class PanelFeature {
    coupon,
    couponFetch,
    giftcard,
    deposit,
    commissionTransfer,
    checkin,
    luckyCheckin,
    newPeriod,
    deleteAccount,
    autoRenewal,
    telegramBinding,
    ticket,
    invite,
    changePassword,
};

inline constexpr std::array kAllPanelFeatures = {
    PanelFeature::coupon,       PanelFeature::couponFetch,        PanelFeature::giftcard,
    PanelFeature::deposit,      PanelFeature::commissionTransfer, PanelFeature::checkin,
    PanelFeature::luckyCheckin, PanelFeature::newPeriod,          PanelFeature::deleteAccount,
    PanelFeature::autoRenewal,  PanelFeature::telegramBinding,    PanelFeature::ticket,
    PanelFeature::invite,       PanelFeature::changePassword,
};

QString panelFeatureName(PanelFeature feature);
// The value name exactly ("checkin"); nothing for any other text.
std::optional<PanelFeature> panelFeatureFromName(const QString &name);
// "PanelFeature.coupon"
QString enumText(PanelFeature feature);

// Whether the panel kind offers the function at all.
bool panelSupportsFeature(PanelType type, PanelFeature feature);
// The configuration's switch for the function. A missing switch is on, except
// the commission transfer (needs an explicit true) and the deposit (needs at
// least one preset amount).
bool featureSwitch(PanelFeature feature, const AppConfig &config);

}  // namespace tamsel
