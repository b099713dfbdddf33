#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "format ..." subcommands: the traffic and date texts of the account screens.
QList<CliCommand> formatCommands();

}  // namespace tamsel::cli
