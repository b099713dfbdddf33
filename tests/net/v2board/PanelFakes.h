#pragma once

#include "net/v2board/PanelSettingsSource.h"

#include <set>

namespace testnet {

// The configuration as the panel clients read it, set by the test.
struct FakePanelSettings final : tamsel::PanelSettingsSource {
    tamsel::PanelType type = tamsel::PanelType::v2board;
    std::set<tamsel::PanelFeature> disabled;
    tamsel::NoticesConfig notices;

    tamsel::PanelType panelType() const override { return type; }
    bool isFeatureEnabled(tamsel::PanelFeature f) const override { return !disabled.contains(f); }
    tamsel::NoticesConfig noticesConfig() const override { return notices; }
};

}  // namespace testnet
