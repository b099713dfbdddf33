/*
 * Runs one delay test over a fixed set of loopback nodes and compares its duration with the least
 * its batches could take. Env opens the listeners, assigns each node a kind and starts the core
 * with these nodes as its proxies. BM_DelayRun then lets DelayTestService test the list while a
 * StallMeter watches the event loop. Afterwards it checks each result against the node's kind and
 * sums the slowest member of each batch. The figures are reported as counters; missing the goal
 * does not fail the run.
 */
#include "connection/ControllerDelayTester.h"
#include "connection/DelayTestService.h"
#include "connection/NativeTcpPing.h"
#include "core/ControllerSecret.h"
#include "core/CoreController.h"
#include "core/CoreErrorBus.h"
#include "core/CoreExecutable.h"
#include "core/CorePorts.h"
#include "core/MihomoCoreService.h"
#include "crypto/VorlaCrypto.h"
#include "crypto/VorlaHandoff.h"
#include "logging/LogService.h"
#include "platform/AppFolders.h"
#include "platform/SystemCommands.h"
#include "platform/UnhandledMethodChannel.h"
#include "support/LoopbackListeners.h"
#include "util/Clock.h"
#include "util/StallMeter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

// A delay run of 500 nodes by the http method through the stand-in core, in list
// order: every other node listens on a loopback address, the rest refuse, and
// a few nodes in two batches sit behind a full accept queue, so that the core's
// probe runs into its 5 s limit. The goal: the run costs the sum of each
// batch's slowest member plus at most 100 ms a batch, and the event loop is
// never 50 ms late.
namespace {

using namespace tamsel;

constexpr int kNodes = 500;
constexpr int kSlowLimitMs = 5000;
const int kSlowAt[] = {105, 111, 118, 333};  // batches 6 and 17

enum class Kind { listening, refused, slow };

// A default configuration and no reduction, so the stored delays can be added up as they were
// measured.
class HttpSettings final : public DelayTestSettings {
public:
    DelayTestConfig delayTestConfig() const override { return {}; }
    int effectiveDelayReductionPercent() const override { return 0; }
};

struct Node {
    ProxyNode node;
    Kind kind;
};

quint16 freePort()
{
    return testutil::refusedPort(QHostAddress(QHostAddress::LocalHost));
}

// The service and the controller are pointers because the constructor first has to set the
// environment, the log and the secret. The listeners live as long as Env, which keeps their ports
// answering throughout the run.
struct Env {
    QTemporaryDir dir;
    FixedAppFolders folders{dir.path()};
    SystemClock clock;
    LogService logs{folders, clock};
    StandinSystemCommands commands{clock, dir.filePath(QStringLiteral("wincmd"))};
    CoreExecutable executable{QCoreApplication::applicationDirPath(), dir.filePath(QStringLiteral("support"))};
    ControllerSecret secret;
    CoreErrorBus errors;
    VorlaCrypto crypto;
    CorePorts ports = CorePorts::standard().withControllerPort(freePort());
    std::unique_ptr<MihomoCoreService> service;
    std::unique_ptr<CoreController> controller;
    std::vector<std::unique_ptr<testutil::ClosingListener>> listening;
    std::unique_ptr<testutil::SilentListener> silent;
    std::vector<Node> nodes;

    Env()
    {
        // The core's home and the secure store stay in the temporary folder.
        qputenv("HOME", dir.path().toUtf8());
        qputenv("USERPROFILE", dir.path().toUtf8());
        logs.init(true);
        // Set before the controller is built; startCore() writes the same value into the
        // configuration, and the two must match for the core to accept requests.
        secret.set(QStringLiteral("Ab0pAc0nJb0eUz2t"));
        service = std::make_unique<MihomoCoreService>(
            MihomoCoreService::Dependencies{clock, commands, executable, secret, errors, crypto, ports});
        controller = std::make_unique<CoreController>(
            CoreController::Dependencies{*service, clock, secret, dir.filePath(QStringLiteral("home"))});

        // Element k listens on 127.0.0.(2 + k). The node loop below computes address and port
        // separately and relies on this.
        for (int host = 2; host <= 6; ++host)
            listening.push_back(
                std::make_unique<testutil::ClosingListener>(QHostAddress(QStringLiteral("127.0.0.%1").arg(host))));
        silent = std::make_unique<testutil::SilentListener>("127.0.0.20");
        for (int i = 0; i < kNodes; ++i) {
            Node n;
            // Even nodes listen and odd ones refuse, unless the index is in kSlowAt, which
            // overrides both: 118 would otherwise listen, and 105, 111 and 333 would refuse.
            n.kind = i % 2 ? Kind::refused : Kind::listening;
            for (int slow : kSlowAt)
                if (i == slow)
                    n.kind = Kind::slow;
            // The index makes the name unique. Results are looked up by name, so a duplicate would
            // leave fewer results than nodes.
            n.node.name = QStringLiteral("节点 %1").arg(i);
            n.node.type = QStringLiteral("ss");
            switch (n.kind) {
            case Kind::listening: {
                // Node 12 gives 6 % 5 = 1: the second listener, at 127.0.0.3.
                const auto &server = listening[size_t(i / 2) % listening.size()];
                n.node.server = QStringLiteral("127.0.0.%1").arg(2 + (i / 2) % listening.size());
                n.node.port = server->port();
                break;
            }
            case Kind::refused: {
                // Uses hosts 7 to 11, apart from the listeners' 2 to 6, so no refused node can
                // meet an open port. Node 13 gets 127.0.0.8.
                const QString host = QStringLiteral("127.0.0.%1").arg(7 + (i / 2) % 5);
                n.node.server = host;
                n.node.port = testutil::refusedPort(QHostAddress(host));
                break;
            }
            case Kind::slow:
                // The slow nodes share one silent listener and differ only by name.
                n.node.server = QStringLiteral("127.0.0.20");
                n.node.port = silent->port();
                break;
            }
            nodes.push_back(n);
        }
    }
    // Stops the core while the objects it was started from still exist.
    ~Env() { QCoro::waitFor(service->stopProcess()); }

    // Needs the nodes and their ports to be settled, as they are written into the YAML as text.
    // The controller is started and initialised before it receives the encrypted configuration; an
    // empty answer from setupConfig() counts as success.
    bool startCore()
    {
        QByteArray yaml = "mixed-port: " + QByteArray::number(freePort()) + "\n";
        yaml += "external-controller: 127.0.0.1:" + QByteArray::number(ports.controllerPort) + "\n";
        yaml += "secret: \"" + secret.value().toUtf8() + "\"\nallow-lan: false\nmode: rule\nlog-level: info\n";
        yaml += "proxies:\n";
        for (const Node &n : nodes)
            yaml += "  - {name: \"" + n.node.name.toUtf8() + "\", type: ss, server: " + n.node.server.toUtf8()
                    + ", port: " + QByteArray::number(n.node.port) + "}\n";
        QCoro::waitFor(controller->start());
        QCoro::waitFor(controller->init());
        const QByteArray handoff = VorlaHandoff().buildHandoffBytes(crypto.encryptBytes(yaml));
        return QCoro::waitFor(controller->setupConfig({handoff})).isEmpty();
    }
};

// The largest lateness of a 10 ms precise timer while it runs.
void BM_DelayRun(benchmark::State &state)
{
    Env env;
    if (!env.startCore()) {
        state.SkipWithError("the stand-in core did not start");
        return;
    }
    HttpSettings settings;
    ControllerDelayTester core(*env.controller);
    UnhandledMethodChannel channel(NativeTcpPing::kChannelName);
    NativeTcpPing ping(channel, env.clock);
    QList<ProxyNode> list;
    for (const Node &n : env.nodes)
        list << n.node;

    double total = 0;
    double bound = 0;
    qint64 stall = 0;
    for (auto _ : state) {
        // A new service for each round, so that the count below cannot be met by results of an
        // earlier one.
        DelayTestService service({settings, core, ping, env.clock});
        QElapsedTimer elapsed;
        std::unique_ptr<StallMeter> meter = std::make_unique<StallMeter>();
        elapsed.start();
        const bool ran = QCoro::waitFor(service.testAll(list, false, true));
        total = double(elapsed.elapsed());
        // Read and ended right after the run, so that the log flush and the evaluation below do
        // not count as stalls.
        stall = meter->maxMs();
        meter.reset();
        state.PauseTiming();
        env.logs.flush();
        if (!ran || service.results().size() != kNodes) {
            state.SkipWithError("the run did not store every node");
            return;
        }
        // Each batch costs its slowest member: the core's 5 s limit for a slow
        // node, else the delay the core measured.
        bound = 0;
        // Cuts the list at the same places as the service does, which holds only while list keeps
        // the order of env.nodes. The inner limit shortens the last batch if the sizes do not
        // divide evenly.
        for (int first = 0; first < kNodes; first += DelayTestService::kBatchSize) {
            int slowest = 0;
            for (int i = first; i < std::min(kNodes, first + DelayTestService::kBatchSize); ++i) {
                const Node &n = env.nodes[size_t(i)];
                const int delay = service.results().value(n.node.name).value_or(-1);
                // A listening node must have a positive delay and any other must not; a node
                // without a stored delay reads as -1.
                if ((n.kind == Kind::listening) != (delay > 0)) {
                    state.SkipWithError("a node got the wrong kind of result");
                    return;
                }
                // Starts from 0, so refused nodes add nothing: 12, -1 and 30 make 30, while a
                // batch with a slow node counts at least 5000.
                slowest = std::max(slowest, n.kind == Kind::slow ? kSlowLimitMs : delay);
            }
            bound += slowest;
        }
        state.ResumeTiming();
    }
    // The goal is met if total_ms is at most bound_ms plus 100 times batches, and max_stall_ms is
    // below 50.
    state.counters["total_ms"] = total;
    state.counters["bound_ms"] = bound;
    state.counters["max_stall_ms"] = double(stall);
    // Rounds up so that a partly filled last batch counts: 500 nodes in batches of 30 would be 529
    // / 30 = 17.
    state.counters["batches"] = double((kNodes + DelayTestService::kBatchSize - 1) / DelayTestService::kBatchSize);
}
BENCHMARK(BM_DelayRun)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
