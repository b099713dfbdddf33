#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "startup ..." and "tray ..." subcommands.
QList<CliCommand> desktopCommands();

}  // namespace tamsel::cli
