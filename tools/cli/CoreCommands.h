#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "core ..." subcommands: ports, the executable check, the mixed port, the
// held core and the controller verbs.
QList<CliCommand> coreCommands();

}  // namespace tamsel::cli
