#pragma once

#include "net/NetEnv.h"
#include "net/NetworkService.h"

#include <memory>

namespace testnet {

enum class Via { direct, mixedPort, preProxy };

// A panel service over the test environment, with a probe URL on the fixture server.
struct ServiceFixture : NetEnv {
    testnet::FakeSignOut signOut;
    int loginShown = 0;
    std::unique_ptr<tamsel::NetworkService> service = std::make_unique<tamsel::NetworkService>(
        clock, peers(), endpoints, signOut,
        [this] {
            ++loginShown;
            return true;
        },
        url("/generate_204"));

    ServiceFixture() { server.setDefaultReply(testutil::HttpFixtureReply::json(R"({"data":1})")); }

    void start()
    {
        service->init();
        testutil::runSync(service->waitForProxySetup());
    }

    // Where the next request goes, seen from the proxies.
    Via routeOfNextRequest(const QByteArray &path = "/probe-route")
    {
        const qsizetype user = userProxy().requestCount();
        const qsizetype pre = preProxyServer().requestCount();
        testutil::runSync(service->get(url(path)));
        if (userProxy().requestCount() > user)
            return Via::mixedPort;
        if (preProxyServer().requestCount() > pre)
            return Via::preProxy;
        return Via::direct;
    }
};

}  // namespace testnet
