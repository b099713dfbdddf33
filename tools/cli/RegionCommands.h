#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "region ..." subcommands.
QList<CliCommand> regionCommands();

}  // namespace tamsel::cli
