#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The SSPanel-Metron shop and ticket verbs: shops, plans, purchases, coupons,
// the record tables and the tickets.
QList<CliCommand> panelMetronShopCommands();

}  // namespace tamsel::cli
