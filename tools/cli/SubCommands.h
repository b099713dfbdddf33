#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "sub ..." subcommands.
QList<CliCommand> subCommands();

}  // namespace tamsel::cli
