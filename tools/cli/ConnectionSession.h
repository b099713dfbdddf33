#pragma once

#include "cli/CliOptions.h"
#include "cli/CoreSession.h"
#include "cli/GenerationSession.h"
#include "connection/AppDelayTestSettings.h"
#include "connection/ClashConnectionConfig.h"
#include "connection/ConnectAccount.h"
#include "connection/ConnectionFlags.h"
#include "connection/ConnectionPeers.h"
#include "connection/NativeTcpPing.h"
#include "connection/ProxyService.h"
#include "connection/Subscription.h"
#include "connection/SystemProxyService.h"
#include "core/ProxyPortService.h"
#include "platform/UnhandledMethodChannel.h"

#include <QString>

#include <optional>

namespace tamsel::cli {

// Nobody is signed in: every connect is allowed.
struct SignedOutAccount final : ConnectAccount {
    QCoro::Task<bool> isLoggedIn() override { co_return false; }
    QCoro::Task<std::optional<User>> getUser(bool) override { co_return std::nullopt; }
};

// The user's connection as the application builds it, over one core session.
struct ConnectionSession {
    explicit ConnectionSession(const CoreSession::Options &options)
        : core(options), mixedPort(core.portService),
          generation(core.clock, core.config, core.storage, mixedPort, core.ports.controllerPort, core.secret),
          source({generation.service, core.config, core.ports, core.portService, [this] { return subscriptionText; },
                  [this] { return generation.agent; }}),
          systemProxy(core.commands, core.portService), delaySettings(core.config),
          pingChannel(NativeTcpPing::kChannelName),
          proxy({core.clock,
                 core.controller,
                 core.storage,
                 systemProxy,
                 core.portService,
                 account,
                 preProxy,
                 source,
                 core.crypto,
                 core.ports,
                 core.secret,
                 delaySettings,
                 pingChannel,
                 flags,
                 core.home,
                 {},
                 [this]() -> QCoro::Task<> { co_await generation.customRules.init(); }})
    {}

    CoreSession core;
    PortServiceMixedPort mixedPort;
    GenerationSession generation;
    // The subscription text the generation reads, as the last fetch left it.
    std::optional<QString> subscriptionText;
    ClashConnectionConfig source;
    SystemProxyService systemProxy;
    SignedOutAccount account;
    // This run has no pre-proxy on the shared core.
    NoSharedCorePeer preProxy;
    AppDelayTestSettings delaySettings;
    // No native side answers the ping channel here: pings take the socket.
    UnhandledMethodChannel pingChannel;
    ConnectionFlags flags;
    ProxyService proxy;
};

// A subscription read from a file: --sub is a body as the fetch receives it
// (its text also feeds the generation), --nodes only gives the nodes.
struct SubscriptionInput {
    Subscription subscription;
    std::optional<QString> text;
};
// Throws CliError when the file cannot be read.
SubscriptionInput readSubscriptionInput(const std::optional<QString> &subPath, const std::optional<QString> &nodesPath);

// The options of every command over a connection session: --data, --sub,
// --nodes, --config and --controller-port.
QList<OptionSpec> connectionSessionOptions();
// The subscription of exactly one of --sub and --nodes; CliError otherwise.
SubscriptionInput subscriptionInputOf(const CliOptions &options, const QString &usage);
// The data folder, the controller port (19415 by default) and the configuration file.
CoreSession::Options connectionCoreOptions(const CliOptions &options);

}  // namespace tamsel::cli
