/*
 * Joins the command lists of all families into one table and hands it to runCli with the user's
 * arguments; what runCli returns becomes the exit code. The application object is created first,
 * because the arguments are read through Qt, and it lives until main returns, so commands can rely
 * on it while they run.
 */
#include "cli/CheckinCommands.h"
#include "cli/CliCommand.h"
#include "cli/ConfigCommands.h"
#include "cli/ConnectCommands.h"
#include "cli/CoreCommands.h"
#include "cli/DelayCommands.h"
#include "cli/DesktopCommands.h"
#include "cli/FormatCommands.h"
#include "cli/GenCommands.h"
#include "cli/GeoCommands.h"
#include "cli/GroupCommands.h"
#include "cli/NodesCommands.h"
#include "cli/PanelAccountCommands.h"
#include "cli/PanelCommands.h"
#include "cli/PanelMetronCommands.h"
#include "cli/PanelMetronShopCommands.h"
#include "cli/PanelPaymentCommands.h"
#include "cli/PingCommands.h"
#include "cli/PreProxyCommands.h"
#include "cli/ProxyCommands.h"
#include "cli/RegionCommands.h"
#include "cli/ReloadCommands.h"
#include "cli/SubCommands.h"
#include "cli/ThemeCommands.h"
#include "cli/TrayCommands.h"
#include "cli/TunCommands.h"
#include "cli/UserCommands.h"

#include <QCoreApplication>

// A developer's and tester's driver over the application library.
int main(int argc, char **argv)
{
    // Qt keeps referring to argc and argv for as long as the application object exists, which is
    // why main's own variables are passed on.
    const std::unique_ptr<QCoreApplication> app = tamsel::cli::makeCliApplication(argc, argv);
    // The first entry is the program name; without it "tesmer-cli tun pppoe" leaves "tun" and
    // "pppoe".
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    // One family per line.
    QList<tamsel::cli::CliCommand> commands;
    // Appending a list adds its elements, so the table stays flat. A new family needs its include
    // above and a line here.
    commands << tamsel::cli::configCommands();
    commands << tamsel::cli::coreCommands();
    commands << tamsel::cli::preProxyCommands();
    commands << tamsel::cli::regionCommands();
    commands << tamsel::cli::subCommands();
    commands << tamsel::cli::themeCommands();
    commands << tamsel::cli::panelCommands();
    commands << tamsel::cli::panelAccountCommands();
    commands << tamsel::cli::panelMetronCommands();
    commands << tamsel::cli::panelMetronShopCommands();
    commands << tamsel::cli::panelPaymentCommands();
    commands << tamsel::cli::userCommands();
    commands << tamsel::cli::proxyCommands();
    commands << tamsel::cli::genCommands();
    commands << tamsel::cli::groupCommands();
    commands << tamsel::cli::geoCommands();
    commands << tamsel::cli::tunCommands();
    commands << tamsel::cli::connectCommands();
    commands << tamsel::cli::delayCommands();
    commands << tamsel::cli::reloadCommands();
    commands << tamsel::cli::desktopCommands();
    commands << tamsel::cli::trayCommands();
    commands << tamsel::cli::formatCommands();
    commands << tamsel::cli::checkinCommands();
    commands << tamsel::cli::pingCommands();
    commands << tamsel::cli::nodesCommands();
    return tamsel::cli::runCli(commands, args);
}
