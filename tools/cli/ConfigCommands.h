#pragma once

#include "cli/CliCommand.h"

namespace tamsel {
class AppConfigService;
}

namespace tamsel::cli {

// Loads a configuration JSON file into the service as the loader would; CliError when unreadable.
void loadConfigFile(const QString &path, AppConfigService &service);

// The "config ..." subcommands.
QList<CliCommand> configCommands();

}  // namespace tamsel::cli
