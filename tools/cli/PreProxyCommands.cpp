#include "cli/PreProxyCommands.h"

#include "cli/CliOptions.h"
#include "cli/ConfigCommands.h"

#include "config/AppConfigService.h"
#include "core/ControllerSecret.h"
#include "core/CorePorts.h"
#include "core/PreProxyService.h"
#include "core/ProxyConfigManager.h"
#include "util/Log.h"

namespace tamsel::cli {

namespace {

const QString kConfigUsage =
    QStringLiteral("tesmer-cli preproxy config --config FILE [--minimal] [--mixed-port N] [--controller-port N]");

// Log lines go to standard error while it lives.
class LogToStandardError {
public:
    LogToStandardError() : m_previous(setLogFunction([](const QString &line) { writeErr(line + QLatin1Char('\n')); }))
    {}
    ~LogToStandardError() { setLogFunction(m_previous); }
    LogToStandardError(const LogToStandardError &) = delete;
    LogToStandardError &operator=(const LogToStandardError &) = delete;

private:
    LogFunction m_previous;
};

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
        throw CliError(QStringLiteral("--config FILE is required\n") + kConfigUsage);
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
    std::optional<QString> text;
    {
        const LogToStandardError logs;
        if (options.has(QStringLiteral("--minimal"))) {
            text = ProxyConfigManager::buildPreProxyMinimalConfig(preProxy, mixedPort, controllerPort, secret.value(),
                                                                  dns);
        } else {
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

}  // namespace

QList<CliCommand> preProxyCommands()
{
    return {
        {{QStringLiteral("preproxy"), QStringLiteral("config")},
         QStringLiteral("--config FILE [--minimal] [--mixed-port N] [--controller-port N]"),
         QStringLiteral("print the pre-proxy configuration (first node, no ranking) or, with --minimal, the silent "
                        "start's configuration; no core starts"),
         configCommand},
    };
}

}  // namespace tamsel::cli
