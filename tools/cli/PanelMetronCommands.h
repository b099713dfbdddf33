#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// The SSPanel-Metron verbs: user information, invitations, traffic log,
// verification code and password change.
QList<CliCommand> panelMetronCommands();

}  // namespace tamsel::cli
