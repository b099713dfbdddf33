#include "cli/DesktopCommands.h"

#include "cli/CliAsync.h"
#include "cli/CliLog.h"
#include "cli/CliOptions.h"
#include "desktop/PrivateTempFolder.h"
#include "desktop/TrayIconImages.h"
#include "desktop/WindowsAdminStartup.h"
#include "platform/SystemCommands.h"
#include "util/Clock.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QFile>

namespace tamsel::cli {

namespace {

const QString kStartupUsage =
    QStringLiteral("tesmer-cli startup status|enable|disable [--name TEXT] [--exe PATH] [--data DIR]");
const QString kTrayUsage = QStringLiteral(
    "tesmer-cli tray icons [--asset FILE] [--data DIR] STEP... (colour, grey, rm-colour, empty-colour, rm-grey, "
    "empty-grey)");

// Serves all three verbs. Status returns 0 whether or not the task exists, so a caller must read
// enabled from the output; the other two report success through the exit code.
int startupCommand(const QString &verb, const QStringList &args)
{
    const CliOptions options = CliOptions::parse(
        args, {{{QStringLiteral("--name")}}, {{QStringLiteral("--exe")}}, dataOption()}, kStartupUsage);
    options.expectPositional(0, 0);
    const LogToStandardError log;
    SystemClock clock;
    const QString data = dataDir(options);
    // The state folder is derived from the data folder, so runs meant to see the same task must be
    // given the same --data.
    StandinSystemCommands commands(clock, StandinSystemCommands::stateDirFor(data));
    WindowsAdminStartup startup(commands, PrivateTempFolder(PrivateTempFolder::locateFromEnvironment(data)),
                                options.valueOr(QStringLiteral("--name"), QStringLiteral("Tamsel")),
                                options.valueOr(QStringLiteral("--exe"), QCoreApplication::applicationFilePath()));

    Json out = Json::object();
    out["taskName"] = startup.taskName().toStdString();
    if (verb == QLatin1String("status")) {
        out["enabled"] = runToEnd(startup.isEnabled());
        writeJsonLine(out);
        return 0;
    }
    // Anything other than status or enable ends up at disable, so a verb added to the table below
    // needs its own branch here.
    const bool ok = runToEnd(verb == QLatin1String("enable") ? startup.enable() : startup.disable());
    out["ok"] = ok;
    writeJsonLine(out);
    return ok ? 0 : 1;
}

int trayIconsCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args, {{{QStringLiteral("--asset")}}, dataOption()}, kTrayUsage);
    const QStringList known = {QStringLiteral("colour"),       QStringLiteral("grey"),    QStringLiteral("rm-colour"),
                               QStringLiteral("empty-colour"), QStringLiteral("rm-grey"), QStringLiteral("empty-grey")};
    if (options.positional().isEmpty())
        throw CliError(QStringLiteral("no step given; usage: ") + kTrayUsage);
    // Every step is checked before the first one runs, so a misspelt name at the end of the list
    // leaves the files untouched.
    for (const QString &step : options.positional()) {
        if (!known.contains(step))
            throw CliError(QStringLiteral("unknown step: ") + step + QStringLiteral("; usage: ") + kTrayUsage);
    }
    const LogToStandardError log;
    const PrivateTempFolder folder(PrivateTempFolder::locateFromEnvironment(dataDir(options)));
    // One builder serves all steps, so whatever it keeps between calls carries over, including its
    // count of written files.
    TrayIconImages images(folder, options.valueOr(QStringLiteral("--asset"), TrayIconImages::defaultAssetPath()));

    for (const QString &step : options.positional()) {
        // The ending picks the file for all six steps: empty-grey and rm-grey act on the grey one,
        // rm-colour on the colour one.
        const bool grey = step.endsWith(QLatin1String("grey"));
        if (step == QLatin1String("colour") || step == QLatin1String("grey")) {
            // The count is compared before and after the build to tell a fresh write from a reused
            // file: 1 then 2 gives written true, 1 then 1 gives false.
            const int before = images.filesWritten();
            const std::optional<QString> path =
                grey ? images.buildGreyIcon() : std::optional<QString>(images.buildColourIcon());
            Json line = Json::object();
            line["step"] = step.toStdString();
            // Only the grey build can come back without a path, which is printed as null and does
            // not stop the remaining steps.
            line["path"] = path ? Json(path->toStdString()) : Json(nullptr);
            line["written"] = images.filesWritten() > before;
            writeJsonLine(line);
            continue;
        }
        // The rm and empty steps go to the file directly, behind the builder's back, so a later
        // build step shows how it copes with a missing or empty file. They print no line when they
        // succeed.
        QFile file(folder.filePath(grey ? TrayIconImages::greyFileName() : TrayIconImages::colourFileName()));
        const bool done = step.startsWith(QLatin1String("rm-")) ? file.remove() : file.resize(0);
        // A failure, such as removing a file that is not there, ends the command; lines already
        // printed and earlier changes stay.
        if (!done)
            throw std::runtime_error(
                (step + QStringLiteral(": ") + file.fileName() + QStringLiteral(": ") + file.errorString())
                    .toStdString());
    }
    return 0;
}

}  // namespace

QList<CliCommand> desktopCommands()
{
    const QString startupArguments = QStringLiteral("[--name TEXT] [--exe PATH] [--data DIR]");
    QList<CliCommand> commands;
    // The verb texts here are also what startupCommand() compares against, so the two must be
    // changed together.
    const struct {
        const char *verb;
        const char *summary;
    } verbs[] = {
        {"status", "whether the start-at-login task exists"},
        {"enable", "create the start-at-login task, replacing an old one"},
        {"disable", "delete the start-at-login task"},
    };
    for (const auto &v : verbs) {
        const QString verb = QString::fromLatin1(v.verb);
        // The verb is captured by value because the handler is called long after this loop's
        // variable is gone.
        commands << CliCommand{{QStringLiteral("startup"), verb},
                               startupArguments,
                               QString::fromLatin1(v.summary),
                               [verb](const QStringList &args) { return startupCommand(verb, args); }};
    }
    commands << CliCommand{{QStringLiteral("tray"), QStringLiteral("icons")},
                           QStringLiteral("[--asset FILE] [--data DIR] STEP..."),
                           QStringLiteral("make the tray's colour and grey icon files, or remove or empty them"),
                           trayIconsCommand};
    return commands;
}

}  // namespace tamsel::cli
