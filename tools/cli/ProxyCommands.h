#pragma once

#include "cli/CliCommand.h"
#include "util/Json.h"

#include <QCoro/QCoroTask>

namespace tamsel::cli {

// proxy status | enable [--port N] | disable: the system proxy through the reg stand-in.
QList<CliCommand> proxyCommands();

}  // namespace tamsel::cli

namespace tamsel {
class SystemCommands;
}

namespace tamsel::cli {

// {"enabled", "proxyEnable", "proxyServer", "proxyOverride"} as reg reports them;
// throws when reg cannot run.
QCoro::Task<Json> proxyStatusJson(SystemCommands &commands);

}  // namespace tamsel::cli
