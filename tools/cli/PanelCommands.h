#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "panel ..." subcommands: panel calls over the application's services.
QList<CliCommand> panelCommands();

}  // namespace tamsel::cli
