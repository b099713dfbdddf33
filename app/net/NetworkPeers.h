#pragma once

#include <QCoro/QCoroTask>

namespace tamsel {

class NetworkConfigSource;
class UserAgentService;

// What the network layer needs of the proxy core and the user's connection.

// The pre-proxy: a core carrying only the application's own panel traffic,
// listening on 127.0.0.1 at the mixed port + 1.
class PreProxyControl {
public:
    virtual ~PreProxyControl() = default;
    virtual bool isRunning() const = 0;
    // Starts it when the section is active and it is not running (one start at
    // a time); true when it runs.
    virtual QCoro::Task<bool> ensureStarted() = 0;
    // Moves it to another usable node (one switch at a time); false when none is left.
    virtual QCoro::Task<bool> switchNow() = 0;
};

// The state of the user's own connection.
class ConnectionState {
public:
    virtual ~ConnectionState() = default;
    // The connection's status is running.
    virtual bool isRunning() const = 0;
    // The connection's core is up and serves the mixed port.
    virtual bool isCoreReady() const = 0;
};

// The local proxy port of the user's connection.
class MixedPortSource {
public:
    virtual ~MixedPortSource() = default;
    virtual int mixedPort() const = 0;
};

// The one full sign-out: stops the connection, clears the credentials and the cached user.
class SignOutService {
public:
    virtual ~SignOutService() = default;
    // Never fails.
    virtual QCoro::Task<> logout() = 0;
};

// The services every part of the network layer reads; all outlive it.
struct NetworkPeers {
    const NetworkConfigSource &config;
    PreProxyControl &preProxy;
    const ConnectionState &connection;
    const MixedPortSource &ports;
    const UserAgentService &userAgent;

    int mixedPort() const { return ports.mixedPort(); }
    int preProxyPort() const { return ports.mixedPort() + 1; }
};

}  // namespace tamsel
