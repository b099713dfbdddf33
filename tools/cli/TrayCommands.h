#pragma once

#include "cli/CliCommand.h"

#include <QCoreApplication>
#include <QList>

#include <memory>

namespace tamsel::cli {

// tray: the tray service over a connection session, driven on standard input.
QList<CliCommand> trayCommands();

// The application object of this command line: the tray needs widgets, the
// other commands only the core.
std::unique_ptr<QCoreApplication> makeCliApplication(int &argc, char **argv);

}  // namespace tamsel::cli
