#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// proxy status | enable [--port N] | disable: the system proxy through the reg stand-in.
QList<CliCommand> proxyCommands();

}  // namespace tamsel::cli
