/*
 * Lists the PPP adapters by name as one JSON line. The table at the end pairs the words "tun
 * pppoe" with pppoeCommand, which runs the detection over a system-commands object whose state
 * directory is derived from the data directory.
 */
#include "cli/TunCommands.h"

#include "cli/CliAsync.h"
#include "cli/CliLog.h"
#include "cli/CliOptions.h"
#include "connection/NetworkInterfaceUtils.h"
#include "platform/SystemCommands.h"
#include "util/Clock.h"
#include "util/Json.h"

namespace tamsel::cli {

namespace {

int pppoeCommand(const QStringList &args)
{
    const CliOptions options =
        CliOptions::parse(args, {dataOption()}, QStringLiteral("tesmer-cli tun pppoe [--data DIR]"));
    options.expectPositional(0, 0);
    const LogToStandardError log;
    SystemClock clock;
    StandinSystemCommands commands(clock, StandinSystemCommands::stateDirFor(dataDir(options)));
    NetworkInterfaceUtils interfaces(commands);
    // Drives the detection task to its end before going on, while the clock and commands it works
    // through are still in scope.
    const QStringList adapters = runToEnd(interfaces.detectPppoe());

    Json names = Json::array();
    for (const QString &name : adapters)
        names.push_back(name.toStdString());
    // With no adapters the list is still an array, so the output is {"adapters":[]} and not null.
    Json out = Json::object();
    out["adapters"] = names;
    writeJsonLine(out);
    return 0;
}

}  // namespace

QList<CliCommand> tunCommands()
{
    return {
        {{QStringLiteral("tun"), QStringLiteral("pppoe")},
         QStringLiteral("[--data DIR]"),
         QStringLiteral("list the dial-up (PPP) adapters that ipconfig /all shows, as the TUN switch offers them"),
         pppoeCommand},
    };
}

}  // namespace tamsel::cli
