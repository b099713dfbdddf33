#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// "user run": the user state holder driven step by step over the panel services.
QList<CliCommand> userCommands();

}  // namespace tamsel::cli
