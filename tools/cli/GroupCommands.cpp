/*
 * Reads a saved proxy listing and prints one JSON line naming its main group and its automatic
 * group. The command takes one path, extracts the proxy map and hands it to ProxyGroupManager for
 * both lookups. Invalid JSON or a missing map ends in a CliError before anything is printed.
 */
#include "cli/GroupCommands.h"

#include "cli/CliOptions.h"

#include "connection/ProxyGroupManager.h"
#include "util/Json.h"

namespace tamsel::cli {

namespace {

const QString kMainUsage = QStringLiteral("tesmer-cli groups main FILE");

// The "proxies" map of a GET /proxies body, in the file's order.
Json readGroupMap(const QString &path)
{
    const QByteArray bytes = readInputFile(path);
    Json body;
    try {
        body = parseJson(bytes);
    } catch (const JsonError &e) {
        throw CliError(QStringLiteral("%1 is not valid JSON: %2").arg(path, QString::fromUtf8(e.what())));
    }
    const Json *proxies = member(body, "proxies");
    if (!proxies || !proxies->is_object())
        throw CliError(QStringLiteral("%1 holds no \"proxies\" object").arg(path));
    return *proxies;
}

int mainCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args, {}, kMainUsage);
    options.expectPositional(1, 1);
    const Json groups = readGroupMap(options.positional().first());
    const std::optional<QString> main = ProxyGroupManager::findMainGroup(groups);
    Json out = Json::object();
    // A listing in which no main group is found still counts as success: "main" is printed as null
    // and the command returns 0.
    out["main"] = main ? Json(main->toStdString()) : Json(nullptr);
    out["auto"] = ProxyGroupManager::resolveAutoGroup(groups).toStdString();
    writeJsonLine(out);
    return 0;
}

}  // namespace

QList<CliCommand> groupCommands()
{
    return {
        {{QStringLiteral("groups"), QStringLiteral("main")},
         QStringLiteral("FILE"),
         QStringLiteral("the main and the automatic group of a GET /proxies body"),
         mainCommand},
    };
}

}  // namespace tamsel::cli
