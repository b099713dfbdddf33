/*
 * Passes each read on to the configuration service and keeps no copy; that service must outlive
 * this object.
 */
#include "net/metron/SSPanelMetronSettingsSource.h"

#include "config/AppConfigService.h"

namespace tamsel {

QList<SSPanelShop> AppSSPanelMetronSettings::sspanelShops() const
{
    return m_config.sspanelShops();
}

SSPanelSubscriptionConfig AppSSPanelMetronSettings::sspanelSubscriptionConfig() const
{
    return m_config.sspanelSubscriptionConfig();
}

}  // namespace tamsel
