/*
 * Runs one configuration reload over a full set of application services and prints the proxy's
 * state before and after it as JSON lines. reloadCommand turns the arguments into a ReloadPlan,
 * refuses bad input before a session exists, and drives the coroutine runReload to its end.
 * runReload readies or connects the core if a subscription was given, prints "before", times the
 * reload, waits a bounded time for the starts it left running, and prints "after". Both of its
 * returns pass through cleanUp first; --hold only puts that step off until input ends or a signal
 * arrives.
 */
#include "cli/ReloadCommands.h"

#include "SignalBridge.h"
#include "cli/CliAsync.h"
#include "cli/CliLog.h"
#include "cli/CliOptions.h"
#include "cli/ConfigCommands.h"
#include "cli/ConnectionSession.h"
#include "cli/InputLines.h"
#include "cli/ProxyCommands.h"
#include "cli/RegionCommands.h"
#include "cli/ReloadSession.h"
#include "connection/RegionDetector.h"
#include "core/ConfigReloadHelper.h"
#include "core/GeodataService.h"
#include "net/HttpClient.h"
#include "platform/PreferenceStore.h"
#include "shell/NetworkImageCache.h"
#include "shell/StartupServices.h"
#include "startup/AppConnectionStartup.h"
#include "startup/AppCoreStartup.h"
#include "startup/AppReloadTargets.h"
#include "storage/NoticeStorage.h"
#include "storage/TokenService.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QElapsedTimer>

#include <csignal>
#include <memory>
#include <optional>

namespace tamsel::cli {

namespace {

// The option list appears again in reloadCommands without the program's name, so the two texts
// have to change together.
const QString kUsage =
    QStringLiteral("tesmer-cli reload [(--sub FILE | --nodes FILE) [--connect]] [--config APPCONFIG.json] [--hold] "
                   "[--port N] [--controller-port N] [--china URL...] [--overseas URL...]");
const QString kConnectOption = QStringLiteral("--connect");
const QString kHoldOption = QStringLiteral("--hold");
const QString kPortOption = QStringLiteral("--port");
// The services the reload starts without waiting get this long before "after".
constexpr Millis kStartsWait{60'000};

// input stays empty when neither --sub nor --nodes is given, and the reload then runs with no core
// prepared. connect means something only together with input, which reloadCommand enforces.
struct ReloadPlan {
    std::optional<SubscriptionInput> input;
    bool connect = false;
    bool hold = false;
};

// ProxyEnable as "proxy status" reads it; null when reg cannot answer.
QCoro::Task<Json> systemProxyOn(SystemCommands &commands)
{
    // The query's error is kept as text and logged below, so a failure costs one null field and
    // not the whole run.
    QString failure;
    try {
        const Json status = co_await proxyStatusJson(commands);
        co_return status.contains("enabled") ? status["enabled"] : Json(nullptr);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    appLog(QStringLiteral("[Reload] 系统代理状态读取失败: ") + failure);
    co_return Json(nullptr);
}

QCoro::Task<Json> stateLine(ReloadSession &session, const char *event)
{
    // Status, readiness and pid are read before the only suspension, so they belong to one moment;
    // the system proxy's answer comes from a command and may be slightly later.
    const ProxyServiceState &state = session.connection.proxy.state();
    Json line = Json::object();
    line["event"] = event;
    line["status"] = proxyStateName(state.status().state());
    line["coreReady"] = state.coreReady;
    const std::optional<qint64> pid = session.connection.core.service.pid();
    line["corePid"] = pid ? Json(*pid) : Json(nullptr);
    line["systemProxy"] = co_await systemProxyOn(session.connection.core.commands);
    co_return line;
}

// Until standard input ends or a signal asks to stop.
QCoro::Task<> holdUntilInputEnds(Clock &clock, tesmer::SignalBridge &stopSignals)
{
    // Both callbacks share the gate: the input reader opens it when there is something to look at,
    // the signal handler after setting its flag.
    auto wake = std::make_shared<OneShotGate>(clock);
    bool signalled = false;
    InputLines input([wake] { wake->open(); });
    // Ends with the input reader, before this frame does.
    QObject::connect(&stopSignals, &tesmer::SignalBridge::received, &input, [wake, &signalled](int) {
        signalled = true;
        wake->open();
    });
    while (!input.ended() && !signalled) {
        // The lines themselves are dropped, as only the end of input matters. Each wake leads back
        // to the loop's test, so an ordinary line on standard input does not end the hold.
        while (input.next()) {
        }
        wake->close();
        co_await wake->wait(std::chrono::hours(24));
    }
}

// No core of this run is left behind, and the system proxy is off.
QCoro::Task<> cleanUp(ReloadSession &session)
{
    ConnectionSession &connection = session.connection;
    // Only the disconnect depends on the state. The steps after it run regardless, so a core that
    // was readied without a connection is stopped as well.
    const ProxyState status = connection.proxy.state().status().state();
    if (status != ProxyState::stopped && status != ProxyState::error)
        co_await connection.proxy.disconnect();
    // The system proxy goes off before the core stops; the other way round, programs would for a
    // while be sent to a port nobody listens on.
    co_await connection.systemProxy.disable();
    co_await connection.core.controller.stop();
    co_await connection.core.service.stopProcess();
}

QCoro::Task<int> runReload(ReloadSession &session, ReloadPlan plan, tesmer::SignalBridge &stopSignals)
{
    ConnectionSession &connection = session.connection;
    ProxyService &proxy = connection.proxy;
    Clock &clock = connection.core.clock;
    connection.core.applySecret();
    co_await proxy.init();
    if (plan.input) {
        connection.subscriptionText = plan.input->text;
        const Subscription subscription = plan.input->subscription;
        bool ready = false;
        if (plan.connect)
            ready = co_await proxy.connect(subscription);
        else
            ready = co_await proxy.ensureCoreReady(subscription);
        // A failed start ends the run with code 1 and no JSON line, but still cleans up, since a
        // core process may already be running.
        if (!ready) {
            co_await cleanUp(session);
            writeErr(plan.connect ? QStringLiteral("the connection could not be made\n")
                                  : QStringLiteral("the core did not become ready\n"));
            co_return 1;
        }
    }
    writeJsonLine(co_await stateLine(session, "before"));

    // Covers reload() alone. With a reload of 300 ms and services that need 2 s more, "elapsedMs"
    // is 300, because the value is taken before the wait below.
    QElapsedTimer elapsed;
    elapsed.start();
    co_await session.reloader.reload();
    const qint64 elapsedMs = elapsed.elapsed();
    // The services the reload started without waiting: their own work, not the timers they leave.
    const qint64 deadline = clock.nowMs() + kStartsWait.count();
    // Looks every 20 ms until the count is zero or the deadline has passed. Running out of time is
    // only logged: "after" is still printed and the exit code stays 0.
    while (session.reloader.pendingStarts() > 0 && clock.nowMs() < deadline)
        co_await clock.sleep(Millis(20));
    // The message spells out 60 seconds, so it has to follow kStartsWait.
    if (session.reloader.pendingStarts() > 0)
        appLog(QStringLiteral("[Reload] 重载后的服务初始化未在 60 秒内完成"));

    Json after = co_await stateLine(session, "after");
    after["elapsedMs"] = elapsedMs;
    writeJsonLine(after);
    if (plan.hold)
        co_await holdUntilInputEnds(clock, stopSignals);
    co_await cleanUp(session);
    co_return 0;
}

int reloadCommand(const QStringList &args)
{
    QList<OptionSpec> specs = connectionSessionOptions();
    specs << OptionSpec{{kConnectOption}, OptionSpec::Arity::flag} << OptionSpec{{kHoldOption}, OptionSpec::Arity::flag}
          << OptionSpec{{kPortOption}} << regionProbeOptions();
    const CliOptions options = CliOptions::parse(args, specs, kUsage);
    options.expectPositional(0, 0);
    CoreSession::Options sessionOptions = connectionCoreOptions(options);
    // This run's mixed port in place of the stored choice.
    sessionOptions.mixedPort = options.intValue(kPortOption, 1, 65535);
    const RegionDetectorSettings regionSettings = regionSettingsOf(options);

    ReloadPlan plan;
    plan.connect = options.has(kConnectOption);
    plan.hold = options.has(kHoldOption);
    const bool withSubscription = options.has(QStringLiteral("--sub")) || options.has(QStringLiteral("--nodes"));
    // runReload looks at connect only inside its branch for a given input, so without this check
    // the option would be ignored silently.
    if (plan.connect && !withSubscription)
        throw CliError(QStringLiteral("--connect needs --sub FILE or --nodes FILE; usage: ") + kUsage);
    if (withSubscription)
        plan.input = subscriptionInputOf(options, kUsage);
    // Read once here, so that a bad file is refused before anything starts.
    if (sessionOptions.appConfigPath) {
        AppConfigService probe;
        loadConfigFile(*sessionOptions.appConfigPath, probe);
    }

    // Log lines go to standard error from here on, which leaves standard output to the JSON lines.
    const LogToStandardError logs;
    // Listening from the start, so that a signal during the set-up still ends the run cleanly.
    tesmer::SignalBridge stopSignals({SIGTERM, SIGINT, SIGHUP});
    ReloadSession session(sessionOptions, regionSettings);
    // The coroutine holds the session and the signal bridge by reference; both are locals here and
    // outlive it, because runToEnd returns only with its result.
    return runToEnd(runReload(session, std::move(plan), stopSignals));
}

}  // namespace

QList<CliCommand> reloadCommands()
{
    return {
        {{QStringLiteral("reload")},
         QStringLiteral("[(--sub FILE | --nodes FILE) [--connect]] [--config APPCONFIG.json] [--hold] "
                        "[--port N] [--controller-port N] [--china URL...] [--overseas URL...]"),
         QStringLiteral("reload the configuration as the application does, after readying the stand-in core (or, "
                        "with --connect, connecting) for the subscription; print the state before and after as JSON "
                        "lines; --hold then waits for the end of standard input; no core is left behind"),
         reloadCommand},
    };
}

}  // namespace tamsel::cli
