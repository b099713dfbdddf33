#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "ping ..." subcommands: the runner's native TCP ping handler.
QList<CliCommand> pingCommands();

}  // namespace tamsel::cli
