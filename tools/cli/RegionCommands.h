#pragma once

#include "cli/CliCommand.h"
#include "cli/CliOptions.h"
#include "connection/RegionDetector.h"

namespace tamsel::cli {

// The "region ..." subcommands.
QList<CliCommand> regionCommands();

// --china URL... and --overseas URL...: the region probes' endpoints.
QList<OptionSpec> regionProbeOptions();
// The built-in endpoints, with the lists the options give in their place.
RegionDetectorSettings regionSettingsOf(const CliOptions &options);

}  // namespace tamsel::cli
