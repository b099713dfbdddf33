/*
 * Runs delay tests over a subscription's nodes and prints their progress as JSON lines.
 * delayCommand() turns the arguments into a plan and drives runDelay(), which prepares the
 * session, connects the printers and starts runTests() as a detached coroutine. The two coroutines
 * share an Outcome and a gate: runTests() fills the first and opens the second, and a signal opens
 * the same gate. The proxy is disposed before runDelay() returns its exit code.
 */
#include "cli/DelayCommands.h"

#include "SignalBridge.h"
#include "cli/CliAsync.h"
#include "cli/CliLog.h"
#include "cli/CliOptions.h"
#include "cli/ConnectionSession.h"
#include "connection/DelayResults.h"
#include "connection/ProxyNode.h"
#include "util/Async.h"
#include "util/StallMeter.h"

#include <QElapsedTimer>
#include <QTimer>

#include <csignal>
#include <memory>

namespace tamsel::cli {

namespace {

const QString kUsage = QStringLiteral(
    "tesmer-cli delay (--sub FILE | --nodes FILE) [--config APPCONFIG.json] [--no-core] [--auto] [--single NAME]");

// Results are keyed by node name, so a later entry with the same name would replace an earlier
// one.
Json resultsObject(const DelayResults &results)
{
    Json out = Json::object();
    for (const DelayResults::Entry &entry : results.entries())
        out[entry.name.toStdString()] = entry.delay;
    return out;
}

Json names(const QSet<QString> &set)
{
    // A QSet has no defined order, so the names are sorted to give the same set the same output
    // each time.
    QStringList sorted(set.begin(), set.end());
    sorted.sort();
    Json out = Json::array();
    for (const QString &name : sorted)
        out.push_back(name.toStdString());
    return out;
}

struct DelayPlan {
    SubscriptionInput input;
    bool noCore = false;
    bool automatic = false;
    std::optional<ProxyNode> single;
};

// What the test call gave; set once it returned.
struct Outcome {
    // done says the test call returned, while ran says whether it really tested; a refused run has
    // done true and ran false.
    bool done = false;
    bool ran = false;
    int shown = -1;
};

// The proxy and the plan are held by reference while this runs detached, so the caller's frame
// must stay alive until done is set. The outcome and the gate are shared pointers and carry their
// own lifetime.
QCoro::Task<> runTests(ProxyService &proxy, const DelayPlan &plan, std::shared_ptr<Outcome> outcome,
                       std::shared_ptr<OneShotGate> wake)
{
    if (plan.single) {
        outcome->shown = co_await proxy.testNodeDelay(*plan.single);
        // The single test gives back only a delay, so whether it ran is judged by an entry for the
        // node's name in the stored results.
        outcome->ran = proxy.delays().results().contains(plan.single->name);
    } else {
        outcome->ran = co_await proxy.testAllDelays(plan.input.subscription.nodes, plan.automatic);
    }
    // Set done before opening the gate, because the woken loop tests this flag to decide whether
    // to wait again.
    outcome->done = true;
    wake->open();
}

QCoro::Task<int> runDelay(ConnectionSession &session, DelayPlan plan)
{
    ProxyService &proxy = session.proxy;
    Clock &clock = session.core.clock;
    co_await session.core.portService.init();
    session.core.applySecret();
    session.subscriptionText = plan.input.text;
    co_await proxy.init();

    auto wake = std::make_shared<OneShotGate>(clock);
    bool signalled = false;
    tesmer::SignalBridge exitSignals({SIGTERM, SIGINT});
    // The handler only sets the flag and opens the gate; the coroutine does the shutdown itself
    // once it resumes.
    QObject::connect(&exitSignals, &tesmer::SignalBridge::received, [&signalled, wake](int) {
        signalled = true;
        wake->open();
    });

    QString refusal;
    if (!plan.noCore) {
        const Subscription subscription = plan.input.subscription;
        const bool ready = co_await proxy.ensureCoreReady(subscription);
        // A failed pre-start does not end the command. The tests are still tried, and this text is
        // printed only if they did not run.
        if (!ready)
            refusal = QStringLiteral("the core pre-start failed");
    }

    QElapsedTimer since;
    DelayTestService &delays = proxy.delays();
    // Captures the timer and the service by reference, so both connections are cut before this
    // frame ends. Times are milliseconds since the tests started.
    const auto notifyLine = [&] {
        Json line = Json::object();
        line["event"] = "notify";
        line["t"] = since.elapsed();
        line["testing"] = delays.isTesting();
        line["testingNodes"] = names(delays.testingNodes());
        line["count"] = delays.results().size();
        writeJsonLine(line);
    };
    const QMetaObject::Connection notified = QObject::connect(&delays, &DelayTestService::notified, notifyLine);
    const QMetaObject::Connection stored =
        QObject::connect(&delays, &DelayTestService::resultStored, [&](const QString &name, int delay) {
            // Here delay is the value as signalled and shown is that value after the reduction, so
            // one line lets the two be compared.
            Json line = Json::object();
            line["event"] = "result";
            line["t"] = since.elapsed();
            line["name"] = name.toStdString();
            line["delay"] = delay;
            line["shown"] = delays.applyDelayReduction(delay);
            writeJsonLine(line);
        });

    auto outcome = std::make_shared<Outcome>();
    const StallMeter stalls;
    since.start();
    if (!signalled)
        runDetached(runTests(proxy, plan, outcome, wake), QStringLiteral("[DelayCommand] 测速失败: "));
    // The gate is closed before each wait so that an earlier opening does not end it at once. The
    // flags decide when to leave; a wait that reaches its 24 hours simply goes round again.
    while (!outcome->done && !signalled) {
        wake->close();
        co_await wake->wait(std::chrono::hours(24));
    }
    // Both figures are taken before any disposal, so shutdown time does not count towards them.
    const qint64 elapsed = since.elapsed();
    const qint64 maxStall = stalls.maxMs();

    if (signalled) {
        // The printers are disconnected first, so disposal adds no more notify or result lines to
        // the output.
        QObject::disconnect(notified);
        QObject::disconnect(stored);
        co_await proxy.dispose();
        // The run ends quickly once its core is gone; its frames must not outlive the session.
        while (!outcome->done) {
            wake->close();
            co_await wake->wait(Millis(200));
        }
        writeErr(QStringLiteral("interrupted by a signal\n"));
        co_return 1;
    }

    // Copies are taken while the service is still up: results as stored, and adjusted as the
    // service reports them after its own adjustment.
    const DelayResults results = delays.results();
    const DelayResults adjusted = delays.adjustedResults();
    Json line = Json::object();
    if (plan.single) {
        line["event"] = "single";
        line["name"] = plan.single->name.toStdString();
        line["shown"] = outcome->shown;
    } else {
        // Counted here from the node list with the placeholder check, not taken from the service.
        // With 10 nodes of which 2 are placeholders, the line says nodes 10 and skipped 2.
        int skipped = 0;
        for (const ProxyNode &node : plan.input.subscription.nodes) {
            if (isPlaceholderNode(node.server, Json(node.port)))
                ++skipped;
        }
        line["event"] = "summary";
        line["ran"] = outcome->ran;
        line["method"] = delayTestMethodTypeName(session.delaySettings.delayTestConfig().method.type).toStdString();
        line["coreReady"] = proxy.isCoreReady();
        line["nodes"] = plan.input.subscription.nodes.size();
        line["skipped"] = skipped;
    }
    if (plan.single)
        line["coreReady"] = proxy.isCoreReady();
    line["elapsedMs"] = elapsed;
    line["maxStallMs"] = maxStall;
    line["results"] = resultsObject(results);
    line["adjusted"] = resultsObject(adjusted);
    writeJsonLine(line);
    QObject::disconnect(notified);
    QObject::disconnect(stored);

    co_await proxy.dispose();
    // The exit code depends on whether the tests ran, not on the delays they found.
    if (outcome->ran)
        co_return 0;
    // A pre-start failure recorded earlier is the more exact reason, so the general text is used
    // only when there is none.
    if (refusal.isEmpty())
        refusal = plan.single ? QStringLiteral("the single test was refused (see the log)")
                              : QStringLiteral("the delay run was refused (see the log)");
    writeErr(refusal + QLatin1Char('\n'));
    co_return 1;
}

int delayCommand(const QStringList &args)
{
    QList<OptionSpec> specs = connectionSessionOptions();
    specs << OptionSpec{{QStringLiteral("--no-core")}, OptionSpec::Arity::flag}
          << OptionSpec{{QStringLiteral("--auto")}, OptionSpec::Arity::flag}
          << OptionSpec{{QStringLiteral("--single")}};
    const CliOptions options = CliOptions::parse(args, specs, kUsage);
    options.expectPositional(0, 0);
    DelayPlan plan;
    plan.input = subscriptionInputOf(options, kUsage);
    plan.noCore = options.has(QStringLiteral("--no-core"));
    // Read only by the run over all nodes; together with --single it has no effect.
    plan.automatic = options.has(QStringLiteral("--auto"));
    if (const std::optional<QString> name = options.value(QStringLiteral("--single"))) {
        for (const ProxyNode &node : plan.input.subscription.nodes) {
            // The name must match exactly, including case, and the first of several nodes with the
            // same name is taken.
            if (node.name == *name) {
                plan.single = node;
                break;
            }
        }
        if (!plan.single)
            throw CliError(QStringLiteral("no node is named \"%1\"").arg(*name));
    }
    const LogToStandardError logs;
    // The coroutine holds this session by reference, so it must outlive the runToEnd() call below.
    ConnectionSession session(connectionCoreOptions(options));
    return runToEnd(runDelay(session, std::move(plan)));
}

}  // namespace

QList<CliCommand> delayCommands()
{
    return {
        {{QStringLiteral("delay")},
         QStringLiteral("(--sub FILE | --nodes FILE) [--config APPCONFIG.json] [--no-core] [--auto] [--single NAME]"),
         QStringLiteral("run the client's delay tests (by the stand-in core, or by ping as configured) and print "
                        "notify and result lines as they happen, then a summary (or single) line"),
         delayCommand},
    };
}

}  // namespace tamsel::cli
