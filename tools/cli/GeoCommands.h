#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "geo ..." subcommands.
QList<CliCommand> geoCommands();

}  // namespace tamsel::cli
