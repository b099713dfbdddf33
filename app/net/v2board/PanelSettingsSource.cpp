/*
 * Forwards each question straight to the referenced configuration service, which must therefore
 * outlive this object; nothing is cached here.
 */
#include "net/v2board/PanelSettingsSource.h"

#include "config/AppConfigService.h"

namespace tamsel {

PanelType AppPanelSettings::panelType() const
{
    return m_config.panelType();
}

bool AppPanelSettings::isFeatureEnabled(PanelFeature feature) const
{
    return m_config.isFeatureEnabled(feature);
}

NoticesConfig AppPanelSettings::noticesConfig() const
{
    return m_config.noticesConfig();
}

}  // namespace tamsel
