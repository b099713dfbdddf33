#pragma once

#include "core/CoreDelayClients.h"
#include "core/CoreRequests.h"
#include "core/MihomoCoreService.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

class Clock;
class ControllerSecret;

// The one entry point to the proxy core for the rest of the application: it
// prepares the core home folder and forwards start, stop, the configuration
// hand-over and the controller requests to the core service, adding a restart
// with retries. Clients start the core with start, init, setupConfig (a
// non-empty result is a failure) and startListener.
class CoreController {
public:
    struct Dependencies {
        MihomoCoreService &core;
        Clock &clock;
        ControllerSecret &secret;
        // Empty: the core home folder of the user's profile (with the one-time move of the old one).
        QString homeDir = {};
    };

    static constexpr int kRestartAttempts = 5;
    static constexpr Millis kRestartPause{100};  // times the attempt number

    explicit CoreController(Dependencies deps);
    ~CoreController();
    CoreController(const CoreController &) = delete;
    CoreController &operator=(const CoreController &) = delete;

    // True once the home folder is ready (moving an older folder over once) and
    // the core service holds it; at once when already initialised. Throws
    // CoreError when the home folder cannot be created.
    QCoro::Task<bool> init();
    // "" always: settles the start signal and forgets the init; starts no process.
    QCoro::Task<QString> start();
    // Stops the core process and forgets the init.
    QCoro::Task<> stop();
    // Stop, then start with up to five tries; false when that failed. Leaves no
    // core process running: the caller hands over a configuration next.
    QCoro::Task<bool> restart();
    // "" when the core runs with the configuration, "[preValidate] <reason>"
    // when the bytes were refused; throws CoreError when the core does not start.
    QCoro::Task<QString> setupConfig(SetupConfigParams params);
    QCoro::Task<bool> startListener();
    // True; the core keeps running.
    QCoro::Task<bool> stopListener();

    // "" on success, else the status and body or the error's text.
    QCoro::Task<QString> changeProxy(QString groupName, QString proxyName);
    // The controller's "proxies" map; an empty map on any failure.
    QCoro::Task<Json> getProxies();
    // "rule", "global" or "direct"; the result as changeProxy's.
    QCoro::Task<QString> setMode(QString mode);
    QCoro::Task<bool> closeAllConnections();
    // Milliseconds, or -1 on any failure. Concurrent tests each get a connection of their own.
    QCoro::Task<int> testDelay(QString proxyName, QString testUrl);

    // Whether the core service's start signal is settled, with either value.
    bool isStarted() const;
    bool isInitialised() const { return m_initialised; }
    // Configurations the core accepted so far; a caller that remembers the
    // count after its own hand-over sees whether someone else's followed.
    int handOverCount() const { return m_handOvers; }

private:
    void migrateLegacyHome(const QString &home);
    void resolveCorePathQuietly();

    MihomoCoreService &m_core;
    Clock &m_clock;
    ControllerSecret &m_secret;
    QString m_homeDir;
    bool m_initialised = false;
    int m_handOvers = 0;
    CoreDelayClients m_delayClients{m_clock};
    Lifetime m_life;
};

}  // namespace tamsel
