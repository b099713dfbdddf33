#pragma once

#include "net/ApiEndpointManager.h"
#include "net/LocalHttpProxy.h"
#include "net/NetFakes.h"
#include "net/NetTestUtil.h"
#include "net/NetworkPeers.h"
#include "net/UserAgentService.h"
#include "storage/StorageFixture.h"
#include "support/HttpFixtureServer.h"
#include "support/LoopbackListeners.h"
#include "util/Clock.h"

#include <memory>
#include <stdexcept>

namespace testnet {

// The user's proxy on the mixed port and the pre-proxy on the port after it.
struct ProxyPair {
    std::unique_ptr<LocalHttpProxy> user;
    std::unique_ptr<LocalHttpProxy> pre;

    ProxyPair()
    {
        // Ports from below the ephemeral range: a test that closes the pre-proxy
        // and opens it again must find its port still free.
        for (int i = 0; i < 50 && !pre; ++i) {
            const quint16 port = testutil::freeServerPort();
            user = port ? LocalHttpProxy::tryOn(port) : nullptr;
            if (user)
                pre = LocalHttpProxy::tryOn(port + 1);
        }
        if (!pre)
            throw std::runtime_error("no two neighbouring free ports");
    }
    int mixedPort() const { return user->port(); }
};

// Everything the network layer reads, faked or local, with a clock that only
// moves when the test says so.
struct NetEnv {
    tamsel::ManualClock clock;
    FakeConfig config;
    FakePreProxy preProxy;
    FakeConnection connection;
    FakePorts ports;
    FakeDevice device;
    tamsel::UserAgentService userAgent{config, device, QStringLiteral("2.3.1")};
    StorageFixture store;
    tamsel::ApiEndpointManager endpoints{clock, *store.storage, config, userAgent};
    testutil::HttpFixtureServer server;
    ProxyPair proxies;

    NetEnv()
    {
        ports.port = proxies.mixedPort();
        config.urls = {server.baseUrl().toString()};
    }

    tamsel::NetworkPeers peers() { return {config, preProxy, connection, ports, userAgent}; }
    LocalHttpProxy &userProxy() { return *proxies.user; }
    LocalHttpProxy &preProxyServer() { return *proxies.pre; }
    QUrl url(const QByteArray &path) const { return server.url(path); }
};

}  // namespace testnet
