/*
 * Measures what a connect costs on top of starting the core process. Env assembles the connection
 * stack around a temporary folder and one controller port. Each round times ProxyService::connect,
 * then disconnects, stops the service's core and has timeCoreStart launch the same executable with
 * the configuration the connect used. The medians of both series and their difference become the
 * counters. Only the connect lies within the benchmark's own clock.
 */
#include "config/AppConfigService.h"
#include "connection/AppDelayTestSettings.h"
#include "connection/ClashConnectionConfig.h"
#include "connection/ConnectAccount.h"
#include "connection/ConnectionFlags.h"
#include "connection/ConnectionPeers.h"
#include "connection/NativeTcpPing.h"
#include "connection/ProtocolParser.h"
#include "connection/ProxyService.h"
#include "connection/Subscription.h"
#include "connection/SystemProxyService.h"
#include "core/ClashConfigService.h"
#include "core/ControllerSecret.h"
#include "core/CoreController.h"
#include "core/CoreErrorBus.h"
#include "core/CoreExecutable.h"
#include "core/CorePorts.h"
#include "core/CustomRulesService.h"
#include "core/DirectTemplateFetcher.h"
#include "core/MihomoCoreService.h"
#include "core/ProxyConfigManager.h"
#include "core/ProxyPortService.h"
#include "crypto/VorlaCrypto.h"
#include "crypto/VorlaHandoff.h"
#include "net/NetworkPeers.h"
#include "platform/AppFolders.h"
#include "platform/PlatformCredentialStore.h"
#include "platform/SystemCommands.h"
#include "platform/UnhandledMethodChannel.h"
#include "storage/SecureStorage.h"
#include "support/LoopbackListeners.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

// Connect to running and back to stopped through the stand-in core with 200
// share-link nodes, against the core's own start (spawn to its first /version
// answer). The goal: a connect costs under 1 s beyond the core's own start.
namespace {

using namespace tamsel;

constexpr int kNodes = 200;

// Reports a signed-out account with no user, so a connect here works without account data.
struct SignedOut final : ConnectAccount {
    QCoro::Task<bool> isLoggedIn() override { co_return false; }
    QCoro::Task<std::optional<User>> getUser(bool) override { co_return std::nullopt; }
};

// A port that refuses connections has no listener at that moment, so it can be given to the core.
quint16 freePort()
{
    return testutil::refusedPort(QHostAddress(QHostAddress::LocalHost));
}

QString shareLinks()
{
    QString text;
    for (int i = 0; i < kNodes; ++i)
        text += QStringLiteral("ss://YWVzLTEyOC1nY206c2VjcmV0@10.%1.%2.9:8388#node-%3\n")
                    .arg(i / 250 + 1)
                    .arg(i % 250)
                    .arg(i);
    return text;
}

// Later members hold references to earlier ones, so the declaration order is also the order of
// construction and must not change.
struct Env {
    QTemporaryDir dir;
    FixedAppFolders folders{dir.path()};
    SystemClock clock;
    MemoryCredentialStore credentials;
    SecureStorage storage{folders, credentials};
    StandinSystemCommands commands{clock, dir.filePath(QStringLiteral("wincmd"))};
    CoreExecutable executable{QCoreApplication::applicationDirPath(), dir.filePath(QStringLiteral("support"))};
    ControllerSecret secret;
    CoreErrorBus errors;
    VorlaCrypto crypto;
    // Picked once and handed to the service, the generator, the source and the proxy;
    // timeCoreStart asks the same address. All of them have to agree on the controller port.
    CorePorts ports = CorePorts::standard().withControllerPort(freePort());
    QString home = dir.filePath(QStringLiteral("home"));
    MihomoCoreService service{{clock, commands, executable, secret, errors, crypto, ports}};
    CoreController controller{{service, clock, secret, home}};
    ProxyPortService portService{storage, int(freePort()), [] { return false; }};
    SystemProxyService systemProxy{commands, portService};
    PortServiceMixedPort mixedPort{portService};
    AppConfigService config;
    DirectTemplateFetcher fetcher{HttpClient::create(clock, HttpRoute::direct(), {}, {})};
    CustomRulesService customRules{storage, HttpClient::create(clock, HttpRoute::direct(), {}, {}), {}};
    ClashConfigService generator{config,
                                 fetcher,
                                 mixedPort,
                                 ports.controllerPort,
                                 secret,
                                 customRules,
                                 dir.filePath(QStringLiteral("no-template.dat"))};
    ClashConnectionConfig source{{generator, config, ports, portService, {}, {}}};
    SignedOut account;
    NoSharedCorePeer preProxy;
    AppDelayTestSettings delaySettings{config};
    UnhandledMethodChannel pingChannel{NativeTcpPing::kChannelName};
    ConnectionFlags flags;
    ProxyService proxy{{clock, controller, storage, systemProxy, portService, account, preProxy, source, crypto, ports,
                        secret, delaySettings, pingChannel, flags, home}};
    Subscription subscription =
        Subscription::real(ProtocolParser::parse(shareLinks()), QDateTime::currentDateTimeUtc(), QString(), {});

    Env()
    {
        // Runs before the first connect, since requests to the core carry this value as their
        // bearer token.
        secret.ensure();
        portService.useForRun(int(freePort()));
    }
    // Waits for the core to end while the service and the temporary folder still exist; members
    // are destroyed only after this body.
    ~Env() { QCoro::waitFor(service.stopProcess()); }
};

// Spawns the stand-in core with the bytes and waits for its first /version answer.
QCoro::Task<qint64> timeCoreStart(Env &env, QByteArray handoff)
{
    QProcess core;
    QElapsedTimer elapsed;
    // Started before the spawn, so process creation counts as part of the core's start.
    elapsed.start();
    core.start(env.executable.path(), {QStringLiteral("-d"), env.home, QStringLiteral("-f"), QStringLiteral("-")});
    core.write(handoff);
    // The core is told to read its configuration from standard input. Qt closes the channel only
    // after the buffered bytes have been written, and the core then sees the end of its input.
    core.closeWriteChannel();
    QNetworkAccessManager client;
    // Keeps a proxy set on the system out of the way of this loopback request.
    client.setProxy(QNetworkProxy::NoProxy);
    qint64 answeredAt = -1;
    // Gives up after 20 s or as soon as the process is gone, including when it could not be
    // started; the result then stays -1.
    while (elapsed.elapsed() < 20'000 && core.state() != QProcess::NotRunning) {
        QNetworkRequest request(QUrl(env.ports.baseUrl() + QStringLiteral("/version")));
        request.setRawHeader("Authorization", "Bearer " + env.secret.value().toUtf8());
        std::unique_ptr<QNetworkReply> reply(client.get(request));
        co_await qCoro(reply.get()).waitForFinished();
        // A refused connection has no status attribute, which reads as 0, so the loop simply tries
        // again until the core listens.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
            answeredAt = elapsed.elapsed();
            break;
        }
        QTimer pause;
        pause.setSingleShot(true);
        // The pause leaves the event loop free between attempts and also bounds the precision: an
        // answer may be noticed some 5 ms late.
        pause.start(5);
        co_await pause;
    }
    core.terminate();
    // Gives the core time to leave and free the port for the next round. If it is still alive
    // after 5 s, the QProcess destructor kills it.
    core.waitForFinished(5000);
    co_return answeredAt;
}

// Sorts its own copy. Seven values yield the fourth smallest; with an even count the upper of the
// two middle values is taken, such as index 2 of four. An empty list yields -1.
double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_ConnectToRunning(benchmark::State &state)
{
    const LogCapture quiet;
    Env env;
    std::vector<double> connects;
    std::vector<double> coreStarts;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        const bool connected = QCoro::waitFor(env.proxy.connect(env.subscription));
        // Read before anything else, so neither the checks nor the disconnect below enter
        // connect_ms.
        connects.push_back(double(elapsed.elapsed()));
        state.PauseTiming();
        if (!connected || !env.proxy.isRunning()) {
            state.SkipWithError("the connect did not reach running");
            return;
        }
        QCoro::waitFor(env.proxy.disconnect());
        // The core's own start with the same configuration, on the freed ports.
        const std::optional<QString> text = env.proxy.connection().lastConfigYaml();
        // The service's core must be gone before timeCoreStart spawns another: both use the same
        // address, and an answer from the old process would make the start look too short.
        QCoro::waitFor(env.service.stopProcess());
        ProxyConfigManager manager(env.clock, env.crypto, VorlaHandoff(), env.home);
        const qint64 start = QCoro::waitFor(timeCoreStart(env, manager.prepareHandoff(text.value_or(QString()))));
        if (start < 0) {
            state.SkipWithError("the stand-in core did not answer");
            return;
        }
        coreStarts.push_back(double(start));
        state.ResumeTiming();
    }
    const double connect = median(connects);
    const double coreStart = median(coreStarts);
    state.counters["connect_ms"] = connect;
    state.counters["core_start_ms"] = coreStart;
    // A difference of two medians, not the median of the per-round differences: 900 ms and 300 ms
    // would give 600 ms.
    state.counters["beyond_core_ms"] = connect - coreStart;
}
// Seven fixed rounds feed the medians. Wall time is used because much of the wait is for another
// process, which the CPU time of this thread would not show.
BENCHMARK(BM_ConnectToRunning)->Iterations(7)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
