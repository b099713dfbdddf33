#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// connect: the user's connection on the stand-in core, driven from standard input.
QList<CliCommand> connectCommands();

}  // namespace tamsel::cli
