#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "tun ..." subcommands.
QList<CliCommand> tunCommands();

}  // namespace tamsel::cli
