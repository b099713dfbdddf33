#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "gen ..." subcommands: the inputs of a core configuration, built without a core.
QList<CliCommand> genCommands();

}  // namespace tamsel::cli
