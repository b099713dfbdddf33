#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// delay: the connection service's delay tests over a subscription.
QList<CliCommand> delayCommands();

}  // namespace tamsel::cli
