/*
 * Stands in for what the network layer depends on, using structs whose public fields a test sets
 * and reads directly. Plain getters return the current field, so a change made in the middle of a
 * test shows at the next read. The coroutine fakes count a call as soon as it begins, and some can
 * then wait at a Latch, which lets a test hold a start or a sign-out halfway. The gates are
 * borrowed pointers, so a latch must outlive the coroutines waiting at it.
 */
#pragma once

#include "net/DeviceInfoSource.h"
#include "net/NetTestUtil.h"
#include "net/NetworkConfigSource.h"
#include "net/NetworkPeers.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace testnet {

// The configuration as a test sets it.
struct FakeConfig final : tamsel::NetworkConfigSource {
    bool initialized = true;
    QStringList urls;
    tamsel::ApiSettings api;
    tamsel::PreProxyConfig pre;
    std::optional<QString> customUa;
    QList<tamsel::CustomHeader> headers;

    bool isInitialized() const override { return initialized; }
    QStringList apiUrls() const override { return urls; }
    tamsel::ApiSettings apiSettings() const override
    {
        // The urls field replaces whatever api.urls holds, so apiUrls() and apiSettings() cannot
        // disagree.
        tamsel::ApiSettings copy = api;
        copy.urls = urls;
        return copy;
    }
    tamsel::PreProxyConfig preProxy() const override { return pre; }
    std::optional<QString> customUserAgent() const override { return customUa; }
    QList<QPair<QString, QString>> customHeadersForScope(tamsel::CustomHeaderScope scope,
                                                         bool includeAll) const override
    {
        QList<QPair<QString, QString>> out;
        for (const auto &h : headers) {
            if (h.key.isEmpty() || h.value.isEmpty())
                continue;
            // A header with scope "all" is left out unless the caller asks for it with includeAll
            // or requests that very scope.
            if (h.scope != scope && !(includeAll && h.scope == tamsel::CustomHeaderScope::all))
                continue;
            // A repeated key keeps its first position but takes the last value: A=1, B=2, A=3
            // gives A=3, B=2. Keys are compared with their case.
            auto it = std::find_if(out.begin(), out.end(), [&](const auto &e) { return e.first == h.key; });
            if (it == out.end())
                out.append({h.key, h.value});
            else
                it->second = h.value;
        }
        return out;
    }

    // The pre-proxy section with one node.
    void setPreProxy(bool enabled, bool forced)
    {
        pre.enabled = enabled;
        pre.forced = forced;
        tamsel::PreProxyNode node;
        node.name = QStringLiteral("node-1");
        // The .invalid domain is reserved and does not resolve, so the node can never be a real
        // host.
        node.server = QStringLiteral("node.invalid");
        node.port = 443;
        pre.nodes = {node};
    }
};

struct FakePreProxy final : tamsel::PreProxyControl {
    bool running = false;
    bool startResult = true;
    bool switchResult = true;
    int startCalls = 0;
    int switchCalls = 0;
    Latch *startGate = nullptr;      // when set, ensureStarted waits for it
    std::function<void()> onSwitch;  // runs at each switch, before it answers

    bool isRunning() const override { return running; }
    QCoro::Task<bool> ensureStarted() override
    {
        // Counted before the gate, so a test can see that a start has begun while it is still
        // held.
        ++startCalls;
        if (startGate)
            co_await startGate->wait();
        // A failed start leaves running as it was instead of clearing it.
        if (startResult)
            running = true;
        co_return startResult;
    }
    QCoro::Task<bool> switchNow() override
    {
        ++switchCalls;
        if (onSwitch)
            onSwitch();
        co_return switchResult;
    }
};

struct FakeConnection final : tamsel::ConnectionState {
    bool running = false;
    bool coreReady = false;
    bool isRunning() const override { return running; }
    bool isCoreReady() const override { return coreReady; }
};

struct FakePorts final : tamsel::MixedPortSource {
    int port = 7890;
    int mixedPort() const override { return port; }
};

struct FakeSignOut final : tamsel::SignOutService {
    int calls = 0;
    Latch *gate = nullptr;  // when set, the sign-out takes until it opens
    QCoro::Task<> logout() override
    {
        ++calls;
        if (gate)
            co_await gate->wait();
    }
};

struct FakeDevice final : tamsel::DeviceInfoSource {
    // Build number and name are fixed, so texts derived from them do not depend on the machine
    // running the tests.
    tamsel::DeviceInfo info{QStringLiteral("Windows 10 Pro"), 19045};
    bool fail = false;
    int reads = 0;
    QCoro::Task<tamsel::DeviceInfo> read() override
    {
        // Failed reads are counted as well. The exception reaches the caller when it awaits the
        // task.
        ++reads;
        if (fail)
            throw std::runtime_error("registry unavailable");
        co_return info;
    }
};

}  // namespace testnet
