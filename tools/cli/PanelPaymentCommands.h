#pragma once

#include "cli/CliCommand.h"

namespace tamsel::cli {

// "panel payment ...": what the payment page runs through PaymentService.
QList<CliCommand> panelPaymentCommands();

}  // namespace tamsel::cli
