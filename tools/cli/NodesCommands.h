#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "nodes ..." subcommands: node names and delays as the node list shows them.
QList<CliCommand> nodesCommands();

}  // namespace tamsel::cli
