/*
 * Prints a pre-proxy configuration, or starts the pre-proxy and reports the outcome as one JSON
 * line. configCommand loads the config file, generates a controller secret and passes both to one
 * of two builders. startCommand makes a PreProxySession and drives the coroutine runStart to its
 * end. runStart prepares the ports, starts the pre-proxy, prints its choice, waits in holdUntilEnd
 * if asked to, and shuts the session down before it returns the exit status.
 */
#include "cli/PreProxyCommands.h"

#include "SignalBridge.h"
#include "cli/CliAsync.h"
#include "cli/CliLog.h"
#include "cli/CliOptions.h"
#include "cli/ConfigCommands.h"
#include "cli/InputLines.h"
#include "cli/PreProxySession.h"

#include "config/AppConfigService.h"
#include "core/ControllerSecret.h"
#include "core/CorePorts.h"
#include "core/PreProxyService.h"
#include "core/ProxyConfigManager.h"
#include "util/Async.h"
#include "util/Json.h"
#include "util/Log.h"

#include <csignal>

namespace tamsel::cli {

namespace {

// Serves both the option parser and the error for a missing --config.
const QString kConfigUsage =
    QStringLiteral("tesmer-cli preproxy config --config FILE [--minimal] [--mixed-port N] [--controller-port N]");

// Prints one of the two configuration texts; no core starts.
int configCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args,
                                                 {{{QStringLiteral("--config")}},
                                                  {{QStringLiteral("--minimal")}, OptionSpec::Arity::flag},
                                                  {{QStringLiteral("--mixed-port")}},
                                                  {{QStringLiteral("--controller-port")}}},
                                                 kConfigUsage);
    options.expectPositional(0, 0);
    const std::optional<QString> path = options.value(QStringLiteral("--config"));
    if (!path)
        throw CliError(QStringLiteral("--config FILE is required; usage: ") + kConfigUsage);
    // The mixed port must be 1024 or higher, while the controller port may be anything from 1. An
    // option left out takes the standard port.
    const int mixedPort =
        options.intValue(QStringLiteral("--mixed-port"), 1024, 65535).value_or(CorePorts::standard().mixedPortDefault);
    const int controllerPort =
        options.intValue(QStringLiteral("--controller-port"), 1, 65535).value_or(CorePorts::standard().controllerPort);
    AppConfigService config;
    loadConfigFile(*path, config);

    // The secret exists before any configuration is built.
    ControllerSecret secret;
    secret.generate();
    const PreProxyConfig preProxy = config.currentPreProxyConfig();
    const DnsConfig dns = config.configOrDefault()->dns();
    // Stays empty when the chosen builder can make no configuration, which ends the command with
    // status 1 and nothing on standard output.
    std::optional<QString> text;
    {
        // The inner block ends this object's life before the result is written.
        const LogToStandardError logs;
        if (options.has(QStringLiteral("--minimal"))) {
            text = ProxyConfigManager::buildPreProxyMinimalConfig(preProxy, mixedPort, controllerPort, secret.value(),
                                                                  dns);
        } else {
            // This builder gets only the node list out of the pre-proxy settings, whereas the
            // minimal one above takes them whole.
            PreProxyService::ConfigInputs inputs;
            inputs.nodes = preProxy.nodes;
            inputs.mixedPort = mixedPort;
            inputs.controllerPort = controllerPort;
            inputs.secret = secret.value();
            inputs.dns = dns;
            text = PreProxyService::buildConfigYaml(inputs);
        }
    }
    if (!text) {
        writeErr(QStringLiteral("no pre-proxy configuration could be built\n"));
        return 1;
    }
    writeOut(text->toUtf8());
    return 0;
}

const QString kStartUsage =
    QStringLiteral("tesmer-cli preproxy start --config FILE [--mixed-port N] [--controller-port N] [--hold]");

// toStdString gives UTF-8, the encoding Json expects in its strings.
Json text(const QString &value)
{
    return value.toStdString();
}

// Until standard input ends or SIGTERM or SIGINT arrives. The bridge is made
// before anything is printed, so a signal sent on the first line is not lost.
QCoro::Task<> holdUntilEnd(Clock &clock, tesmer::SignalBridge &exitSignals)
{
    // Input and signals open the same gate, so either of them ends the wait below.
    auto wake = std::make_shared<OneShotGate>(clock);
    bool signalled = false;
    InputLines input([wake] { wake->open(); });
    QObject::connect(&exitSignals, &tesmer::SignalBridge::received, [&signalled, wake](int) {
        signalled = true;
        wake->open();
    });
    // The lines themselves are read and thrown away; only the end of the input matters. Each
    // wake-up comes back here to see whether there is a reason to stop.
    while (!signalled && !input.ended()) {
        while (input.next()) {
        }
        wake->close();
        // The 24 hours do not limit the hold: when they run out, the loop checks its conditions
        // and waits again.
        co_await wake->wait(std::chrono::hours(24));
    }
}

QCoro::Task<int> runStart(PreProxySession &session, bool hold)
{
    // The session's pre-proxy settings are built over this port service, so it is initialised
    // before the start.
    co_await session.core.portService.init();
    tesmer::SignalBridge exitSignals({SIGTERM, SIGINT});
    const bool started = co_await session.preProxy.ensureStarted();
    Json out = Json::object();
    out["started"] = started;
    // The port is printed only after a successful start. Node, backups and status are reported
    // either way, so a failed start still shows what had been chosen.
    out["port"] = started ? Json(session.preProxy.port()) : Json(nullptr);
    const std::optional<PreProxyNode> &node = session.preProxy.currentNode();
    out["node"] = node ? text(node->name) : Json(nullptr);
    Json backups = Json::array();
    for (const PreProxyNode &backup : session.preProxy.backupNodes())
        backups.push_back(text(backup.name));
    out["backups"] = std::move(backups);
    const std::optional<PreProxyStatus> status = session.preProxy.status();
    out["status"] = status ? text(preProxyStatusName(*status)) : Json(nullptr);
    writeJsonLine(out);
    // After a failed start --hold is ignored, so the command does not wait over nothing.
    if (started && hold)
        co_await holdUntilEnd(session.core.clock, exitSignals);
    // Runs after a failed start as well. shutDown stops the pre-proxy first and the core service's
    // process second.
    co_await session.shutDown();
    co_return started ? 0 : 1;
}

// Starts the pre-proxy on the stand-in core and reports its choice.
int startCommand(const QStringList &args)
{
    // The options shared by commands that may start the pre-proxy, plus --hold, which only this
    // one has.
    QList<OptionSpec> specs = preProxyRunOptions();
    specs.append({{QStringLiteral("--hold")}, OptionSpec::Arity::flag});
    const CliOptions options = CliOptions::parse(args, specs, kStartUsage);
    options.expectPositional(0, 0);
    // Checked here because preProxyRunSession would pass a missing path on as an empty optional.
    if (!options.value(QStringLiteral("--config")))
        throw CliError(QStringLiteral("--config FILE is required; usage: ") + kStartUsage);
    // Declared before the session and so destroyed after it, which keeps it in place while the
    // session is torn down.
    const LogToStandardError logs;
    PreProxySession session(preProxyRunSession(options));
    // The coroutine holds a reference to the local session, so it must finish before this function
    // returns.
    return runToEnd(runStart(session, options.has(QStringLiteral("--hold"))));
}

}  // namespace

// The argument texts repeat kConfigUsage and kStartUsage and have to change together with them.
QList<CliCommand> preProxyCommands()
{
    return {
        {{QStringLiteral("preproxy"), QStringLiteral("config")},
         QStringLiteral("--config FILE [--minimal] [--mixed-port N] [--controller-port N]"),
         QStringLiteral("print the pre-proxy configuration (first node, no ranking) or, with --minimal, the silent "
                        "start's configuration; no core starts"),
         configCommand},
        {{QStringLiteral("preproxy"), QStringLiteral("start")},
         QStringLiteral("--config FILE [--mixed-port N] [--controller-port N] [--hold]"),
         QStringLiteral("start the pre-proxy on the stand-in core and print its node choice and status; with --hold "
                        "it runs until standard input closes or SIGTERM/SIGINT arrives"),
         startCommand},
    };
}

}  // namespace tamsel::cli
