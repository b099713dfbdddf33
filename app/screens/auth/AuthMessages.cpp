/*
 * Passes the message through the SSPanel-Metron localizer and returns `fallback` when that yields
 * nothing.
 */
#include "screens/auth/AuthMessages.h"

#include "net/metron/SSPanelMetronAuthApi.h"

namespace tamsel {

QString panelMessage(const std::optional<QString> &message, const QString &fallback, const S &texts)
{
    return SSPanelMetronAuthApi::localizeServerMessage(message, texts).value_or(fallback);
}

}  // namespace tamsel
