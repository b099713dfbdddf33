#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The "checkin ..." subcommands: the lucky check-in's prize wheel.
QList<CliCommand> checkinCommands();

}  // namespace tamsel::cli
