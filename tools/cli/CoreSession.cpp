/*
 * Builds the core-side objects for one command run and ties them to that run's options. The
 * constructor settles the configuration and any port override, while the secret is left until
 * applySecret() is called. runtimeText() then passes the session's ports and DNS into the
 * configuration rewrite.
 */
#include "cli/CoreSession.h"

#include "cli/ConfigCommands.h"
#include "config/AppConfig.h"
#include "crypto/VorlaHandoff.h"

#include <QCoreApplication>

namespace tamsel::cli {

CoreSession::CoreSession(const Options &options)
    : data(options.dataDir), folders(data), storage(folders, credentials),
      ports(CorePorts::standard().withControllerPort(options.controllerPort)),
      commands(clock, StandinSystemCommands::stateDirFor(data)),
      executable(QCoreApplication::applicationDirPath(), data),
      service({clock, commands, executable, secret, errors, crypto, ports}), home(options.home),
      controller({service, clock, secret, home}), configManager(clock, crypto, VorlaHandoff(), home),
      portService(storage, ports.mixedPortDefault, [this] { return config.isPreProxyActive(); })
{
    if (options.appConfigPath) {
        loadConfigFile(*options.appConfigPath, config);
    } else {
        // With no file given, nothing is loaded, so the built-in record is set and marked
        // initialized by hand.
        config.setConfig(AppConfig::builtInDefault());
        config.setInitialized(true);
    }
    secretOverride = options.secret;
    if (options.mixedPort)
        portService.useForRun(*options.mixedPort);
    QObject::connect(&errors, &CoreErrorBus::published,
                     [this](const CoreErrorEvent &event) { events.push_back(event); });
}

void CoreSession::applySecret()
{
    // ensure() runs first, so a secret given in the options has the last word.
    secret.ensure();
    if (secretOverride)
        secret.set(*secretOverride);
}

QCoro::Task<QString> CoreSession::runtimeText(QString text, bool tun, QString interfaceName)
{
    // The port service is initialized before currentPort() is read below.
    co_await portService.init();
    ProxyConfigManager::RuntimeValues values;
    values.controllerPort = ports.controllerPort;
    values.mixedPort = portService.currentPort();
    values.dns = config.configOrDefault()->dns();
    co_return ProxyConfigManager::applyRuntimeSettings(text, interfaceName, tun, values);
}

}  // namespace tamsel::cli
