#pragma once

#include "config/AppConfig.h"
#include "util/Json.h"

#include <QString>

namespace tamsel::cli {

// A configuration file read as `config parse` reads it: the JSON object in it,
// then the parse of that object. Each throws CliError with the one line that
// says why the file cannot be used.
Json readConfigObject(const QString &path);
ConfigParseResult parseConfig(const QString &path, const Json &root);

}  // namespace tamsel::cli
