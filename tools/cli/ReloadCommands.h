#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// reload: the configuration reload over the application's services and the stand-in core.
QList<CliCommand> reloadCommands();

}  // namespace tamsel::cli
