#pragma once

#include "core/ControllerSecret.h"
#include "core/CoreController.h"
#include "core/CoreErrorBus.h"
#include "core/CoreExecutable.h"
#include "core/CorePorts.h"
#include "core/PreProxyService.h"
#include "core/PreProxySettings.h"
#include "core/ProfileEnv.h"
#include "core/ProxyConfigManager.h"
#include "core/TcpProber.h"
#include "crypto/VorlaCrypto.h"
#include "platform/SystemCommands.h"
#include "standin/CoreHarness.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QCoreApplication>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace coretest {

inline tamsel::PreProxyNode preProxyNode(const QString &name, const QString &server, int port)
{
    tamsel::PreProxyNode n;
    n.name = name;
    n.server = server;
    n.port = port;
    n.cipher = QStringLiteral("aes-128-gcm");
    n.password = QStringLiteral("node-pass");
    return n;
}

// Each read hands out the fields as they are at that moment, so a test may change them between
// calls. No signal goes out with a change.
struct FakePreProxySettings final : tamsel::PreProxySettings {
    tamsel::PreProxyConfig config;
    int port = 0;
    int controller = 0;
    tamsel::PreProxyConfig preProxyConfig() const override { return config; }
    tamsel::DnsConfig dnsConfig() const override { return {}; }
    int mixedPort() const override { return port; }
    int controllerPort() const override { return controller; }
};

// Node servers answer with the delays given (a server not listed does not);
// the loopback port checks go to a real socket.
struct ScriptedProber final : tamsel::TcpProber {
    explicit ScriptedProber(tamsel::Clock &clock) : real(clock) {}
    QCoro::Task<qint64> connectTime(QString host, int port, tamsel::Millis timeout) override
    {
        if (realNodes || host == QStringLiteral("127.0.0.1"))
            co_return co_await real.connectTime(host, port, timeout);
        // Loopback checks have returned by now, so this list holds just the node hosts asked for,
        // in call order.
        probed << host;
        co_return delays.value(host, -1);
    }
    tamsel::SocketTcpProber real;
    bool realNodes = false;  // every host to the real socket
    QMap<QString, qint64> delays;
    QStringList probed;
};

// The pre-proxy over the real core service with the stand-in core. Its own
// clock is manual, so that cool-downs and the health timer move only when the
// test says; while `pump` runs it follows real time in small steps, so that the
// short pause after a hand-over passes.
struct PreProxyEnv {
    PreProxyEnv() : profileEnv(dir.filePath(QStringLiteral("profile")))
    {
        using namespace std::chrono_literals;
        tamsel::MihomoCoreService::Timing timing;
        timing.versionProbeLimit = 500ms;
        timing.terminateWait = standintest::deadline(2s);
        timing.killWait = standintest::deadline(2s);
        service = std::make_unique<tamsel::MihomoCoreService>(
            tamsel::MihomoCoreService::Dependencies{coreClock, commands, executable, secret, errors, crypto, ports},
            timing);
        controller = std::make_unique<tamsel::CoreController>(
            tamsel::CoreController::Dependencies{*service, coreClock, secret, dir.filePath(QStringLiteral("home"))});
        // The free port is the one above the mixed port, the neighbour that ProxyPortService also
        // checks when the pre-proxy is on. With 40001 found free, the mixed port becomes 40000.
        settings.port = standintest::freePort() - 1;
        settings.controller = ports.controllerPort;
        settings.config.enabled = true;
        preProxy = std::make_unique<tamsel::PreProxyService>(
            tamsel::PreProxyService::Dependencies{clock, prober, *controller, configManager, secret, settings});
        QObject::connect(preProxy.get(), &tamsel::PreProxyService::statusChanged,
                         [this](tamsel::PreProxyStatus status) { statuses << tamsel::preProxyStatusName(status); });
        // A tick every 5 ms adds 10 ms, so this clock can run at up to about twice real time. It
        // moves only while an event loop runs, since the timer needs one.
        QObject::connect(&pump, &QTimer::timeout, [this] { clock.advance(tamsel::Millis(10)); });
        pump.start(5);
    }
    ~PreProxyEnv()
    {
        // The order matters: first the clock stops, then the pre-proxy goes while its controller
        // and core still exist, and last the core process is stopped and waited for. The members
        // that the stop needs are destroyed only after this body.
        pump.stop();
        preProxy.reset();
        testutil::runSync(service->stopProcess());
    }

    void setNodes(const QList<tamsel::PreProxyNode> &nodes) { settings.config.nodes = nodes; }
    // Whether something accepts connections at the pre-proxy port now.
    bool portAnswers()
    {
        return testutil::runSync(
                   prober.real.connectTime(QStringLiteral("127.0.0.1"), preProxy->port(), tamsel::Millis(3000)))
               >= 0;
    }
    int coreStarts() const { return logs.count(QStringLiteral("📡 桌面平台: 启动核心进程 (bytes mode)...")); }

    // Members are built in this order and destroyed in reverse. The folder comes first because
    // later members take paths in it, and the environment is redirected before the services are
    // made.
    QTemporaryDir dir;
    coretest::ProfileEnv profileEnv;
    tamsel::LogCapture logs;
    tamsel::OffsetClock coreClock;
    tamsel::ManualClock clock;
    QTimer pump;
    tamsel::StandinSystemCommands commands{coreClock, dir.filePath(QStringLiteral("wincmd"))};
    tamsel::CoreExecutable executable{QCoreApplication::applicationDirPath(), dir.filePath(QStringLiteral("support"))};
    tamsel::ControllerSecret secret;
    tamsel::CoreErrorBus errors;
    tamsel::VorlaCrypto crypto;
    tamsel::CorePorts ports = tamsel::CorePorts::standard().withControllerPort(standintest::freePort());
    tamsel::ProxyConfigManager configManager{coreClock, crypto, tamsel::VorlaHandoff(),
                                             dir.filePath(QStringLiteral("home"))};
    FakePreProxySettings settings;
    ScriptedProber prober{coreClock};
    std::unique_ptr<tamsel::MihomoCoreService> service;
    std::unique_ptr<tamsel::CoreController> controller;
    std::unique_ptr<tamsel::PreProxyService> preProxy;
    QStringList statuses;
};

}  // namespace coretest
