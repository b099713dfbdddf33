#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "groups ..." subcommands.
QList<CliCommand> groupCommands();

}  // namespace tamsel::cli
