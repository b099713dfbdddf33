#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "preproxy ..." subcommands.
QList<CliCommand> preProxyCommands();

}  // namespace tamsel::cli
