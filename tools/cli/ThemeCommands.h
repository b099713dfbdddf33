#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "theme ..." subcommands.
QList<CliCommand> themeCommands();

}  // namespace tamsel::cli
