#include "cli/CliCommand.h"
#include "cli/ConfigCommands.h"
#include "cli/CoreCommands.h"
#include "cli/GroupCommands.h"
#include "cli/PanelCommands.h"
#include "cli/PreProxyCommands.h"
#include "cli/RegionCommands.h"
#include "cli/SubCommands.h"
#include "cli/ThemeCommands.h"

#include <QCoreApplication>

// A developer's and tester's driver over the application library.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    QList<tamsel::cli::CliCommand> commands;
    commands << tamsel::cli::configCommands() << tamsel::cli::coreCommands() << tamsel::cli::preProxyCommands()
             << tamsel::cli::regionCommands() << tamsel::cli::subCommands() << tamsel::cli::themeCommands()
             << tamsel::cli::panelCommands();
    commands << tamsel::cli::groupCommands();
    return tamsel::cli::runCli(commands, args);
}
