/*
 * Runs one connection from the command line and reports it as JSON lines on standard output.
 * connectCommand checks the options into a ConnectPlan, builds a ConnectionSession, settles the
 * port, and then hands over to connectAndHold, which applies the options through the proxy's
 * setters before the first connect. ConnectRun then serves input lines until quit, a signal or the
 * hold time ends the run, and its exit path takes the connection down again. Input, signals and
 * the time limit meet at one gate that wakes a single loop, so commands run one after another.
 */
#include "cli/ConnectCommands.h"

#include "SignalBridge.h"
#include "cli/CliAsync.h"
#include "cli/CliLog.h"
#include "cli/CliOptions.h"
#include "cli/ConnectionSession.h"
#include "cli/ConnectionStatePrinter.h"
#include "cli/InputLines.h"
#include "connection/ProxyServiceState.h"
#include "core/CorePorts.h"
#include "core/ProxyPortService.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <csignal>
#include <limits>
#include <memory>

namespace tamsel::cli {

namespace {

const QString kUsage = QStringLiteral(
    "tesmer-cli connect (--sub FILE | --nodes FILE) --config APPCONFIG.json [--port N] [--controller-port N] "
    "[--mode rule|global|direct] [--tun on|off] [--node NAME] [--hold SECONDS]");

// Maps the exact, case-sensitive word to the label that the proxy state uses. Both --mode and the
// mode line come through here, and each builds its own error when nothing is returned.
std::optional<QString> modeLabel(const QString &word)
{
    if (word == QLatin1String("rule"))
        return ProxyServiceState::kRuleModeLabel;
    if (word == QLatin1String("global"))
        return ProxyServiceState::kGlobalModeLabel;
    if (word == QLatin1String("direct"))
        return ProxyServiceState::kDirectModeLabel;
    return std::nullopt;
}

std::optional<bool> onOff(const QString &word)
{
    if (word == QLatin1String("on"))
        return true;
    if (word == QLatin1String("off"))
        return false;
    return std::nullopt;
}

// What the command line asks for, checked before anything starts.
struct ConnectPlan {
    // Optional members left empty mean that the option was not given, so connectAndHold skips that
    // setter and the session keeps the value it already has.
    SubscriptionInput input;
    std::optional<int> port;
    std::optional<QString> mode;
    std::optional<bool> tun;
    std::optional<QString> node;
    std::optional<Millis> hold;
};

// The defaults describe success, so verbs whose calls return nothing, such as mode, need not touch
// it. The error text counts only when ok is false.
struct CommandOutcome {
    bool ok = true;
    QString error;
    bool quit = false;
};

// One run over a session that outlives it. The signal handlers capture this object's address, so
// it has to stay where it was built. The input callback holds its own share of the gate instead.
class ConnectRun {
public:
    ConnectRun(ConnectionSession &session, ConnectPlan plan)
        : m_session(session), m_plan(std::move(plan)), m_printer(session),
          m_wake(std::make_shared<OneShotGate>(session.core.clock)), m_input([wake = m_wake] { wake->open(); }),
          m_signals({SIGTERM, SIGINT, SIGHUP})
    {
        QObject::connect(&m_signals, &tesmer::SignalBridge::received, [this](int) {
            // The flag is set before the gate opens, so the loop in hold sees it when it wakes. A
            // signal does not cut a running command short; it is noticed at the next check of the
            // loop.
            m_signalled = true;
            m_wake->open();
        });
        // Notifications print only when the snapshot differs from the last one written, so a
        // setter that changes nothing visible adds no line.
        QObject::connect(&m_session.proxy, &ProxyService::changed, [this] { m_printer.print(false); });
    }

    QCoro::Task<int> run()
    {
        ProxyService &proxy = m_session.proxy;
        const Subscription subscription = m_plan.input.subscription;
        const bool connected = co_await proxy.connect(subscription);
        Json result = Json::object();
        result["event"] = "connect";
        result["ok"] = connected;
        writeJsonLine(result);
        // A failed first connect still goes through the exit path, because a core may already be
        // up. The code is 1 whatever the exit path returns.
        if (!connected) {
            co_await exitPath();
            co_return 1;
        }
        co_await hold();
        co_return co_await exitPath();
    }

    void printState() { m_printer.print(true); }

private:
    // Serves commands until quit, a signal or the deadline. The end of the input does not end the
    // wait, so a run with its input closed still holds the connection for the time asked.
    QCoro::Task<> hold()
    {
        Clock &clock = m_session.core.clock;
        // The time starts after the first connect, not at program start. With a hold of 0 the
        // deadline has passed at once, and the loop ends as soon as no input line is waiting.
        const std::optional<qint64> deadline =
            m_plan.hold ? std::optional<qint64>(clock.nowMs() + m_plan.hold->count()) : std::nullopt;
        while (!m_signalled) {
            // Waiting lines come before the deadline check, so commands that are already queued
            // are still carried out after the time is up.
            if (std::optional<QByteArray> line = m_input.next()) {
                // A line ending in CR LF leaves the CR behind, which would otherwise become part
                // of a node or interface name.
                const QString text = QString::fromUtf8(*line).remove(QLatin1Char('\r'));
                if (text.trimmed().isEmpty())
                    continue;
                const CommandOutcome outcome = co_await runCommand(text);
                Json out = Json::object();
                out["event"] = "command";
                out["command"] = text.toStdString();
                out["ok"] = outcome.ok;
                if (!outcome.ok)
                    out["error"] = outcome.error.toStdString();
                writeJsonLine(out);
                if (outcome.quit)
                    co_return;
                continue;
            }
            Millis wait = std::chrono::hours(24);
            if (deadline) {
                const qint64 left = *deadline - clock.nowMs();
                if (left <= 0)
                    co_return;
                wait = Millis(left);
            }
            // The gate may still be open from a line already taken, and waiting on an open gate
            // would make the loop spin. Nothing is awaited between the checks above and this
            // close, so the event loop gets no turn in which a wake-up could be lost. When the 24
            // hours run out, the loop just checks again.
            m_wake->close();
            co_await m_wake->wait(wait);
        }
    }

    QCoro::Task<CommandOutcome> runCommand(QString line)
    {
        ProxyService &proxy = m_session.proxy;
        // Only the first space separates, so names keep theirs: "node My Node" gives the verb
        // "node" and the rest "My Node". A line that starts with a space has an empty verb and is
        // answered as unknown.
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString verb = space < 0 ? line : line.left(space);
        const QString rest = space < 0 ? QString() : line.mid(space + 1);
        CommandOutcome outcome;
        QString failure;
        try {
            if (verb == QLatin1String("connect")) {
                const Subscription subscription = m_plan.input.subscription;
                outcome.ok = co_await proxy.connect(subscription);
                // Set whether or not the connect worked, since hold prints the text only when ok
                // is false.
                outcome.error = QStringLiteral("connect failed");
            } else if (verb == QLatin1String("disconnect")) {
                outcome.ok = co_await proxy.disconnect();
                outcome.error = QStringLiteral("disconnect failed");
            } else if (verb == QLatin1String("prestart")) {
                const Subscription subscription = m_plan.input.subscription;
                outcome.ok = co_await proxy.ensureCoreReady(subscription);
                outcome.error = QStringLiteral("the core is not ready");
            } else if (verb == QLatin1String("tun")) {
                const std::optional<bool> on = onOff(rest.trimmed());
                if (!on) {
                    outcome = {false, QStringLiteral("tun takes on or off")};
                } else {
                    co_await proxy.setTunMode(*on);
                }
            } else if (verb == QLatin1String("tun-interface")) {
                // The name is passed on untrimmed, and the line without a name passes an empty
                // one, as the optional NAME in the command's help allows.
                co_await proxy.setTunInterfaceName(rest);
            } else if (verb == QLatin1String("mode")) {
                const std::optional<QString> label = modeLabel(rest.trimmed());
                if (!label) {
                    outcome = {false, QStringLiteral("mode takes rule, global or direct")};
                } else {
                    co_await proxy.setMode(*label);
                }
            } else if (verb == QLatin1String("node")) {
                if (rest.isEmpty()) {
                    outcome = {false, QStringLiteral("node takes a NAME")};
                } else {
                    co_await proxy.selectNode(rest);
                }
            } else if (verb == QLatin1String("state")) {
                m_printer.print(true);
            } else if (verb == QLatin1String("quit")) {
                outcome.quit = true;
            } else {
                outcome = {false, QStringLiteral("unknown command: ") + verb};
            }
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        // An exception replaces whatever outcome the branch had begun, so its own text is reported
        // and the run carries on with the next line.
        if (!failure.isEmpty())
            outcome = {false, failure};
        co_return outcome;
    }

    // Leaves the system proxy off and no core of this run behind.
    QCoro::Task<int> exitPath()
    {
        ProxyService &proxy = m_session.proxy;
        int code = 0;
        // Disconnecting is skipped when the proxy is already stopped or in error. The three steps
        // after it run in every case, so a disconnect that returns false still has the system
        // proxy disabled and the core stopped, and shows up only as code 1.
        const ProxyState status = proxy.state().status().state();
        if (status != ProxyState::stopped && status != ProxyState::error) {
            const bool disconnected = co_await proxy.disconnect();
            if (!disconnected)
                code = 1;
        }
        co_await m_session.systemProxy.disable();
        co_await m_session.core.controller.stop();
        co_await m_session.core.service.stopProcess();
        co_return code;
    }

    ConnectionSession &m_session;
    ConnectPlan m_plan;
    ConnectionStatePrinter m_printer;
    std::shared_ptr<OneShotGate> m_wake;
    InputLines m_input;
    tesmer::SignalBridge m_signals;
    bool m_signalled = false;
};

// The stored port, or the one asked for when the port service takes it.
QCoro::Task<bool> preparePort(ConnectionSession &session, std::optional<int> port)
{
    // The service is initialised before a port is set on it, and without --port this step alone
    // decides the port. The true that comes back carries no further meaning; a refusal is thrown.
    co_await session.core.portService.init();
    if (!port)
        co_return true;
    QString refusal;
    try {
        co_await session.core.portService.setPort(*port);
    } catch (const PortSettingError &e) {
        refusal = e.message();
    }
    if (!refusal.isEmpty())
        throw CliError(refusal);
    co_return true;
}

// The options go through the real setters before the first connect.
QCoro::Task<int> connectAndHold(ConnectionSession &session, ConnectPlan plan)
{
    ProxyService &proxy = session.proxy;
    session.core.applySecret();
    // Only --sub gives a text here. With --nodes it stays empty, and the generation has nothing to
    // read from a subscription body.
    session.subscriptionText = plan.input.text;
    // Listening from here on, so that a signal during the first connect ends the run after it.
    ConnectRun run(session, plan);
    if (plan.mode)
        co_await proxy.setMode(*plan.mode);
    if (plan.tun)
        co_await proxy.setTunMode(*plan.tun);
    if (plan.node)
        co_await proxy.selectNode(*plan.node);
    // Printed even when the setters above have already caused the same line, so that a state line
    // stands before the connect event.
    run.printState();
    const int code = co_await run.run();
    Json out = Json::object();
    out["event"] = "exit";
    out["code"] = code;
    writeJsonLine(out);
    co_return code;
}

int connectCommand(const QStringList &args)
{
    QList<OptionSpec> specs = connectionSessionOptions();
    specs << OptionSpec{{QStringLiteral("--port")}} << OptionSpec{{QStringLiteral("--mode")}}
          << OptionSpec{{QStringLiteral("--tun")}} << OptionSpec{{QStringLiteral("--node")}}
          << OptionSpec{{QStringLiteral("--hold")}};
    const CliOptions options = CliOptions::parse(args, specs, kUsage);
    options.expectPositional(0, 0);
    const CoreSession::Options sessionOptions = connectionCoreOptions(options);
    if (!sessionOptions.appConfigPath)
        throw CliError(QStringLiteral("--config APPCONFIG.json is required; usage: ") + kUsage);

    ConnectPlan plan;
    // Every int is let through, because the port service decides which ports it takes. Its refusal
    // reaches the user as the CliError from preparePort.
    plan.port =
        options.intValue(QStringLiteral("--port"), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (const std::optional<QString> mode = options.value(QStringLiteral("--mode"))) {
        plan.mode = modeLabel(*mode);
        if (!plan.mode)
            throw CliError(QStringLiteral("--mode takes rule, global or direct, not \"%1\"").arg(*mode));
    }
    if (const std::optional<QString> tun = options.value(QStringLiteral("--tun"))) {
        plan.tun = onOff(*tun);
        if (!plan.tun)
            throw CliError(QStringLiteral("--tun takes on or off, not \"%1\"").arg(*tun));
    }
    plan.node = options.value(QStringLiteral("--node"));
    if (const std::optional<QString> hold = options.value(QStringLiteral("--hold"))) {
        bool ok = false;
        const double seconds = hold->toDouble(&ok);
        if (!ok || seconds < 0 || seconds > 1e9)
            throw CliError(QStringLiteral("--hold takes a number of seconds, not \"%1\"").arg(*hold));
        // Fractions are kept to the millisecond: 1.5 becomes 1500. The upper bound of 1e9 seconds
        // is 1e12 milliseconds, far inside 64 bits.
        plan.hold = Millis(qint64(seconds * 1000));
    }
    // The files are read before the session exists, so a wrong path or a missing --sub and --nodes
    // ends the command before any part of the connection is built.
    plan.input = subscriptionInputOf(options, kUsage);

    // A refused port is bad input: its message must be the only line, so the
    // lines logged until then are shown only once the port is settled.
    const LogToStandardError logs;
    auto quiet = std::make_unique<LogCapture>();
    ConnectionSession session(sessionOptions);
    runToEnd(preparePort(session, plan.port));
    // The lines are copied out first, then the capture is removed, and only then are they logged
    // again. With the capture still in place they would be caught a second time and not reach
    // standard error.
    const QStringList held = quiet->lines();
    quiet.reset();
    for (const QString &line : held)
        appLog(line);
    return runToEnd(connectAndHold(session, std::move(plan)));
}

}  // namespace

QList<CliCommand> connectCommands()
{
    return {
        {{QStringLiteral("connect")},
         QStringLiteral("(--sub FILE | --nodes FILE) --config APPCONFIG.json [--port N] [--controller-port N] "
                        "[--mode rule|global|direct] [--tun on|off] [--node NAME] [--hold SECONDS]"),
         QStringLiteral("connect through the stand-in core with the system proxy (or TUN), print JSON events, take "
                        "commands on standard input (connect, disconnect, prestart, tun on|off, tun-interface [NAME], "
                        "mode rule|global|direct, node NAME, state, quit) and leave the proxy off and no core behind"),
         connectCommand},
    };
}

}  // namespace tamsel::cli
