#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "config ..." subcommands.
QList<CliCommand> configCommands();

}  // namespace tamsel::cli
