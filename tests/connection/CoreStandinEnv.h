#pragma once

#include "core/ControllerSecret.h"
#include "core/CoreController.h"
#include "core/CoreErrorBus.h"
#include "core/CoreExecutable.h"
#include "core/CorePorts.h"
#include "core/MihomoCoreService.h"
#include "core/ProfileEnv.h"
#include "crypto/VorlaCrypto.h"
#include "platform/SystemCommands.h"
#include "standin/CoreHarness.h"
#include "storage/StorageFixture.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace conntest {

// The core controller over the real core service, with the stand-in core, its
// profile in a temporary folder and its controller on an ephemeral port (or on
// `controllerPort`, a fixture server standing in for the controller), and a
// secure store in a temporary folder.
struct CoreStandinEnv {
    explicit CoreStandinEnv(std::optional<quint16> controllerPort = std::nullopt)
        : profileEnv(dir.filePath(QStringLiteral("profile"))),
          ports(tamsel::CorePorts::standard().withControllerPort(controllerPort ? *controllerPort
                                                                                : standintest::freePort()))
    {
        using namespace std::chrono_literals;
        secret.set(QStringLiteral("Ab3dEf6hIj9kLm2n"));
        tamsel::MihomoCoreService::Timing timing;
        timing.versionProbeLimit = 500ms;
        timing.terminateWait = standintest::deadline(2s);
        timing.killWait = standintest::deadline(2s);
        service = std::make_unique<tamsel::MihomoCoreService>(
            tamsel::MihomoCoreService::Dependencies{coreClock, commands, executable, secret, errors, crypto, ports},
            timing);
        controller = std::make_unique<tamsel::CoreController>(
            tamsel::CoreController::Dependencies{*service, coreClock, secret, dir.filePath(QStringLiteral("home"))});
    }
    ~CoreStandinEnv() { testutil::runSync(service->stopProcess()); }

    // The hand-off bytes of a configuration with these ports and the extra YAML.
    QByteArray handoff(const QByteArray &extra) const
    {
        return standintest::framedContainer(standintest::config(standintest::freePort(), quint16(ports.controllerPort),
                                                                secret.value().toUtf8(), extra));
    }
    // Starts the stand-in core as a connect does; "" when it runs.
    QString startCore(const QByteArray &extra)
    {
        using namespace std::chrono_literals;
        testutil::runSync(controller->start());
        testutil::runSync(controller->init());
        return testutil::runSync(controller->setupConfig({handoff(extra)}), 60s);
    }

    QTemporaryDir dir;
    coretest::ProfileEnv profileEnv;
    tamsel::LogCapture logs;
    tamsel::OffsetClock coreClock;
    tamsel::StandinSystemCommands commands{coreClock, dir.filePath(QStringLiteral("wincmd"))};
    tamsel::CoreExecutable executable{QCoreApplication::applicationDirPath(), dir.filePath(QStringLiteral("support"))};
    tamsel::ControllerSecret secret;
    tamsel::CoreErrorBus errors;
    tamsel::VorlaCrypto crypto;
    tamsel::CorePorts ports;
    StorageFixture storage;
    std::unique_ptr<tamsel::MihomoCoreService> service;
    std::unique_ptr<tamsel::CoreController> controller;
};

// Two nodes on closed ports, a main selector and an automatic group.
inline const QByteArray kTwoNodeGroups = "proxies:\n"
                                         "  - {name: node-a, type: ss, server: 127.0.0.1, port: 1}\n"
                                         "  - {name: node-b, type: ss, server: 127.0.0.1, port: 2}\n"
                                         "proxy-groups:\n"
                                         "  - name: \"🚀 节点选择\"\n"
                                         "    type: select\n"
                                         "    proxies: [\"♻️ 自动选择\", node-a, node-b]\n"
                                         "  - name: \"♻️ 自动选择\"\n"
                                         "    type: url-test\n"
                                         "    proxies: [node-a, node-b]\n"
                                         "  - name: Streaming\n"
                                         "    type: select\n"
                                         "    proxies: [node-a, node-b, DIRECT]\n"
                                         "rules:\n"
                                         "  - MATCH,🚀 节点选择\n";

}  // namespace conntest
