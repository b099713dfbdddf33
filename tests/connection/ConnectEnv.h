#pragma once

#include "config/AppConfigService.h"
#include "connection/ClashConnectionConfig.h"
#include "connection/ConnectAccount.h"
#include "connection/ConnectionPeers.h"
#include "connection/CoreStandinEnv.h"
#include "connection/ProxyConnectionManager.h"
#include "connection/ProxyGroupManager.h"
#include "connection/ProxyHeartbeatManager.h"
#include "connection/ProxyNode.h"
#include "connection/ProxyServiceState.h"
#include "connection/ProxySubscriptionChecker.h"
#include "connection/ProxyTunManager.h"
#include "connection/Subscription.h"
#include "connection/SystemProxyService.h"
#include "core/ClashConfigService.h"
#include "core/CoreApiClient.h"
#include "core/CustomRulesService.h"
#include "core/DirectTemplateFetcher.h"
#include "core/ProxyConfigManager.h"
#include "core/ProxyPortService.h"
#include "crypto/VorlaHandoff.h"
#include "net/NetworkPeers.h"
#include "platform/StandinRegistry.h"
#include "support/TestUtil.h"
#include "util/Async.h"

#include <QDir>

#include <memory>
#include <optional>

namespace conntest {

// The test sets running itself; a close clears it and is counted, so one close can be told from a
// repeated one.
struct FakeSharedCore final : tamsel::SharedCorePeer {
    bool running = false;
    int closed = 0;
    bool isRunning() const override { return running; }
    void onSharedCoreClosed() override
    {
        running = false;
        ++closed;
    }
};

// A signed-in user whose plan is usable, or the refusal given.
struct FixedAccount final : tamsel::ConnectAccount {
    std::optional<tamsel::User> user;
    QCoro::Task<bool> isLoggedIn() override { co_return user.has_value(); }
    // The flag is ignored: the same user, or none, is returned for either value.
    QCoro::Task<std::optional<tamsel::User>> getUser(bool) override { co_return user; }
};

// The real generation with a YAML of the test's choice in its place when set.
struct SwitchableConfig final : tamsel::ConnectionConfigSource {
    explicit SwitchableConfig(tamsel::ConnectionConfigSource &real) : real(real) {}
    QCoro::Task<QString> generateClashConfig(tamsel::Subscription subscription) override
    {
        // Counted before the gate, so a test can watch generated to learn that a connect has
        // arrived there and is being held.
        ++generated;
        // A test may hold the connect (or reconnect) here until it opens the gate.
        if (std::shared_ptr<tamsel::OneShotGate> gate = hold)
            co_await gate->wait(tamsel::Millis(120000));
        // Read only after the gate, so a test can still choose the YAML while the connect is held.
        if (yaml)
            co_return *yaml;
        co_return co_await real.generateClashConfig(std::move(subscription));
    }
    // These come from the real source even when yaml has replaced the generated text, so they need
    // not agree with that YAML.
    tamsel::ProxyConfigManager::RuntimeValues runtimeValues() const override { return real.runtimeValues(); }
    void setIpv6Enabled(bool enabled) override { real.setIpv6Enabled(enabled); }

    tamsel::ConnectionConfigSource &real;
    std::optional<QString> yaml;
    int generated = 0;
    // generateClashConfig waits on its own copy of this pointer, so the gate stays alive if the
    // test resets or replaces hold in the meantime.
    std::shared_ptr<tamsel::OneShotGate> hold;
};

// Asks the service on each call instead of storing a number, so a later change of port is seen.
// The service has to outlive this object.
struct PortSource final : tamsel::MixedPortSource {
    explicit PortSource(const tamsel::ProxyPortService &ports) : ports(ports) {}
    int mixedPort() const override { return ports.currentPort(); }
    const tamsel::ProxyPortService &ports;
};

inline tamsel::ProxyNode ssNode(const QString &name, const QString &server = QStringLiteral("10.20.30.40"),
                                int port = 8388)
{
    tamsel::ProxyNode node;
    node.name = name;
    node.type = QStringLiteral("ss");
    node.server = server;
    node.port = port;
    // For this ss node the password goes into the uuid field.
    node.uuid = QStringLiteral("secret-pass");
    node.cipher = QStringLiteral("aes-128-gcm");
    return node;
}

inline tamsel::Subscription subscriptionOf(QList<tamsel::ProxyNode> nodes)
{
    return tamsel::Subscription::real(std::move(nodes), QDateTime::currentDateTimeUtc(), QString(), {});
}

// The connection's managers over the stand-in core, the reg stand-in in a
// temporary state folder and the real configuration generation.
struct ConnectEnv {
    // portService takes its storage from core, which works because core is declared first; members
    // are initialised in the order of their declaration, not of this list.
    ConnectEnv() : portService(*core.storage.storage, int(standintest::freePort()), [] { return false; })
    {
        portService.useForRun(int(standintest::freePort()));
        // Made here and not in the member list because it takes references to members declared
        // after it, such as systemProxy, preProxy and source.
        manager = std::make_unique<tamsel::ProxyConnectionManager>(tamsel::ProxyConnectionManager::Dependencies{
            state, *core.controller, api, configManager, groups, checker, heartbeat, systemProxy, portService, preProxy,
            source, *core.storage.storage, clock, core.ports, core.secret, [this] { ++networkUpdates; }});
    }
    ~ConnectEnv()
    {
        // Both are stopped while all members still exist: the heartbeat's callbacks reach the
        // manager through this object, and the checker holds the account.
        heartbeat.stop();
        checker.stop();
    }

    bool connect(const tamsel::Subscription &subscription)
    {
        return testutil::runSync(manager->connect(subscription), std::chrono::seconds(60));
    }
    bool disconnect() { return testutil::runSync(manager->disconnect(), std::chrono::seconds(30)); }
    tamsel::ProxyState status() const { return state.status().state(); }

    // The Internet Settings values the reg stand-in holds, by name.
    tamsel::Json proxySettings() const
    {
        const QString file =
            QDir(core.dir.filePath(QStringLiteral("wincmd"))).filePath(tamsel::StandinRegistry::fileName());
        const std::optional<tamsel::Json> all = tamsel::tryParseJson(testutil::readFile(file).toStdString());
        const std::string key = tamsel::SystemProxyService::kKey.toStdString();
        return all && all->contains(key) ? (*all)[key] : tamsel::Json::object();
    }
    bool proxyOn() const
    {
        const tamsel::Json values = proxySettings();
        return values.contains("ProxyEnable") && values["ProxyEnable"]["data"] == 1;
    }
    // The folder is created first, since a test may ask for failures before anything has been
    // written there.
    void failRegistry(const QByteArray &lines) const
    {
        const QString dir = core.dir.filePath(QStringLiteral("wincmd"));
        QDir().mkpath(dir);
        testutil::writeFile(QDir(dir).filePath(QStringLiteral("reg-fail.txt")), lines);
    }
    // The "now" member of a group in the running core.
    QString groupNow(const QString &group)
    {
        // Asks the core over its controller, so the core has to be running. An unknown group and a
        // group without "now" both give an empty string.
        const tamsel::Json proxies = testutil::runSync(core.controller->getProxies());
        const std::string key = group.toStdString();
        if (!proxies.contains(key) || !proxies[key].contains("now"))
            return {};
        return QString::fromStdString(proxies[key]["now"].get<std::string>());
    }

    // Has to stay the first member: many below hold references into it, and being destroyed last
    // it stops the core process only after they are gone.
    CoreStandinEnv core;
    tamsel::SystemClock clock;
    // The heartbeat has a clock of its own, so a test can move its time without touching the
    // system clock that the other managers use.
    tamsel::ManualClock beatClock;
    tamsel::ProxyServiceState state;
    tamsel::CoreApiClient api{clock, core.ports, core.secret};
    tamsel::ProxyConfigManager configManager{clock, core.crypto, tamsel::VorlaHandoff(),
                                             core.dir.filePath(QStringLiteral("home"))};
    tamsel::ProxyGroupManager groups{*core.controller, *core.storage.storage};
    FixedAccount account;
    tamsel::ProxySubscriptionChecker checker{clock, account, []() -> QCoro::Task<> { co_return; }};
    std::unique_ptr<tamsel::ProxyConnectionManager> manager;
    // The callbacks look manager up when they are called; at this point the pointer is still null.
    tamsel::ProxyHeartbeatManager heartbeat{beatClock, [this] { return manager->system().isCoreRunning(); },
                                            [this] { return manager->onCoreCrashed(); }};
    tamsel::ProxyPortService portService;
    tamsel::SystemProxyService systemProxy{core.commands, portService};
    FakeSharedCore preProxy;
    PortSource mixedPort{portService};
    tamsel::AppConfigService config;
    tamsel::DirectTemplateFetcher fetcher{tamsel::HttpClient::create(clock, tamsel::HttpRoute::direct(), {}, {})};
    tamsel::CustomRulesService customRules{
        *core.storage.storage, tamsel::HttpClient::create(clock, tamsel::HttpRoute::direct(), {}, {}), {}};
    tamsel::ClashConfigService generator{config,
                                         fetcher,
                                         mixedPort,
                                         core.ports.controllerPort,
                                         core.secret,
                                         customRules,
                                         core.dir.filePath(QStringLiteral("no-template.dat"))};
    tamsel::ClashConnectionConfig realSource{{generator, config, core.ports, portService, {}, {}}};
    // This wrapper is what the manager is given, so setting yaml or hold here takes effect on its
    // next generation.
    SwitchableConfig source{realSource};
    // Not passed to the manager, but it works on the same state, storage and system proxy, so what
    // one changes the other sees.
    tamsel::ProxyTunManager tun{{state, *core.storage.storage, systemProxy, clock, core.ports, core.secret}};
    int networkUpdates = 0;
};

}  // namespace conntest
