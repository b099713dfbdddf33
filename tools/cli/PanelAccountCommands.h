#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// "panel call" over every client operation, and the account verbs (user,
// subscription, notices, check-in, gift card, renewal, deletion).
QList<CliCommand> panelAccountCommands();

}  // namespace tamsel::cli
