#pragma once

#include "config/AppConfigService.h"
#include "connection/ConnectEnv.h"
#include "connection/ConnectionFlags.h"
#include "connection/DelayTestPeers.h"
#include "connection/NativeTcpPing.h"
#include "connection/ProxyService.h"
#include "platform/UnhandledMethodChannel.h"
#include "support/TestUtil.h"

#include <QDir>

#include <memory>
#include <optional>

namespace conntest {

using namespace tamsel;
using testutil::readFile;
using testutil::runSync;

// Without a user the account counts as logged out. getUser() ignores its argument and counts each
// call, so a test can tell how often the service asked.
struct CountingAccount final : ConnectAccount {
    std::optional<User> user;
    int userRequests = 0;
    QCoro::Task<bool> isLoggedIn() override { co_return user.has_value(); }
    QCoro::Task<std::optional<User>> getUser(bool) override
    {
        ++userRequests;
        co_return user;
    }
};

struct FixedDelaySettings final : DelayTestSettings {
    DelayTestConfig config;
    DelayTestConfig delayTestConfig() const override { return config; }
    int effectiveDelayReductionPercent() const override { return 0; }
};

// Expires 86,400 s, one day, after the real time, which fits the SystemClock that ServiceEnv uses.
inline User usableUser()
{
    User user;
    user.email = QStringLiteral("demo@example.com");
    user.planId = 1;
    user.expiredAt = QDateTime::currentSecsSinceEpoch() + 86400;
    user.transferEnable = 1000;
    return user;
}

// The one connection service over the stand-in core, the reg stand-in and the real generation.
struct ServiceEnv {
    ServiceEnv() : portService(*core.storage.storage, int(standintest::freePort()), [] { return false; })
    {
        // Sets a second free port for this run, apart from the one passed to the constructor.
        portService.useForRun(int(standintest::freePort()));
        service = std::make_unique<ProxyService>(ProxyService::Dependencies{
            clock, *core.controller, *core.storage.storage, systemProxy, portService, account, preProxy, source,
            core.crypto, core.ports, core.secret, delaySettings, pingChannel, flags,
            core.dir.filePath(QStringLiteral("home")), [this] { ++networkUpdates; },
            [this]() -> QCoro::Task<> {
                // Loads nothing and finishes at once; the count shows how often the service asked
                // for the rules.
                ++customRuleLoads;
                co_return;
            }});
        QObject::connect(service.get(), &ProxyService::changed, [this] { ++notifications; });
    }
    ProxyState status() const { return service->state().status().state(); }
    void store(const QString &key, const QString &value) { runSync(core.storage.storage->write(key, value)); }
    // Each test in the chain protects the next: a missing file, key or value gives false before it
    // is looked up.
    bool proxyOn() const
    {
        const std::optional<Json> all = tryParseJson(
            readFile(QDir(core.dir.filePath(QStringLiteral("wincmd"))).filePath(QStringLiteral("registry.json")))
                .toStdString());
        const std::string key = SystemProxyService::kKey.toStdString();
        return all && all->contains(key) && (*all)[key].contains("ProxyEnable")
               && (*all)[key]["ProxyEnable"]["data"] == 1;
    }
    // Asks the system behind the service's connection, so it can contradict status() if the two
    // drift apart.
    bool coreAlive() { return runSync(service->connection().system().isCoreRunning()); }

    conntest::CoreStandinEnv core;
    SystemClock clock;
    ProxyPortService portService;
    SystemProxyService systemProxy{core.commands, portService};
    CountingAccount account;
    conntest::FakeSharedCore preProxy;
    conntest::PortSource mixedPort{portService};
    AppConfigService config;
    DirectTemplateFetcher fetcher{HttpClient::create(clock, HttpRoute::direct(), {}, {})};
    CustomRulesService customRules{*core.storage.storage, HttpClient::create(clock, HttpRoute::direct(), {}, {}), {}};
    // Built from the config, fetcher, port source and custom rules above, so it has to stay below
    // them.
    ClashConfigService generator{config,
                                 fetcher,
                                 mixedPort,
                                 core.ports.controllerPort,
                                 core.secret,
                                 customRules,
                                 core.dir.filePath(QStringLiteral("no-template.dat"))};
    ClashConnectionConfig realSource{{generator, config, core.ports, portService, {}, {}}};
    // Wraps the real generation; this is the source handed to the service, so a test can step in
    // between without rebuilding it.
    conntest::SwitchableConfig source{realSource};
    FixedDelaySettings delaySettings;
    UnhandledMethodChannel pingChannel{NativeTcpPing::kChannelName};
    ConnectionFlags flags;
    // Declared after everything passed to it, so it is destroyed before its dependencies.
    std::unique_ptr<ProxyService> service;
    int networkUpdates = 0;
    int customRuleLoads = 0;
    int notifications = 0;
};

}  // namespace conntest
