#pragma once

#include "cli/CliOptions.h"
#include "cli/CoreSession.h"
#include "core/CorePorts.h"
#include "core/PreProxyService.h"
#include "core/PreProxySettings.h"
#include "core/TcpProber.h"

#include <QCoro/QCoroTask>

namespace tamsel::cli {

// The options of every command that may start the pre-proxy on the stand-in core.
inline QList<OptionSpec> preProxyRunOptions()
{
    return {dataOption(),
            {{QStringLiteral("--config")}},
            {{QStringLiteral("--mixed-port")}},
            {{QStringLiteral("--controller-port")}}};
}

inline CoreSession::Options preProxyRunSession(const CliOptions &options)
{
    CoreSession::Options out;
    out.dataDir = dataDir(options);
    out.controllerPort =
        options.intValue(QStringLiteral("--controller-port"), 1, 65535).value_or(CorePorts::standard().controllerPort);
    out.appConfigPath = options.value(QStringLiteral("--config"));
    out.mixedPort = options.intValue(QStringLiteral("--mixed-port"), 1024, 65535);
    return out;
}

// The core session with the pre-proxy over it.
struct PreProxySession {
    explicit PreProxySession(const CoreSession::Options &options)
        : core(options), prober(core.clock), settings(core.config, core.portService, core.ports),
          preProxy({core.clock, prober, core.controller, core.configManager, core.secret, settings})
    {}

    // Stops every core this run started.
    QCoro::Task<> shutDown()
    {
        co_await preProxy.stop();
        co_await core.service.stopProcess();
    }

    CoreSession core;
    SocketTcpProber prober;
    AppPreProxySettings settings;
    PreProxyService preProxy;
};

}  // namespace tamsel::cli
