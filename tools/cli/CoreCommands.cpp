/*
 * Drives the proxy core from the command line, either with one-shot commands or as a host that
 * keeps it running and answers input lines. Each command parses the same option set, and those
 * that need the core's services build a CoreSession from it. Controller verbs share one coroutine,
 * reached from verbCommand for a single request and from hostLine inside the host. Results go to
 * standard output as one JSON object per line. Wrong usage travels as CliError, which the host
 * answers as an error line, while one-shot commands let it leave to their caller.
 */
#include "cli/CoreCommands.h"

#include "SignalBridge.h"
#include "cli/CliAsync.h"
#include "cli/CliLog.h"
#include "cli/CliOptions.h"
#include "cli/ConfigCommands.h"
#include "cli/CoreSession.h"
#include "cli/DataFolders.h"
#include "cli/InputLines.h"
#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "core/ControllerSecret.h"
#include "core/CoreApiClient.h"
#include "core/CoreController.h"
#include "core/CoreDelayTest.h"
#include "core/CoreError.h"
#include "core/CoreErrorBus.h"
#include "core/CoreExecutable.h"
#include "core/CoreHome.h"
#include "core/CorePorts.h"
#include "core/IpCidrRules.h"
#include "core/MihomoCoreService.h"
#include "core/ProxyConfigManager.h"
#include "core/ProxyPortService.h"
#include "crypto/VorlaCrypto.h"
#include "crypto/VorlaHandoff.h"
#include "platform/AppFolders.h"
#include "platform/PlatformCredentialStore.h"
#include "platform/SystemCommands.h"
#include "storage/SecureStorage.h"
#include "util/Async.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStringDecoder>

#include <csignal>
#include <deque>
#include <memory>
#include <unistd.h>

namespace tamsel::cli {

namespace {

// A controller answer that says the operation failed (one-shot exit 1).
class VerbFailure : public std::runtime_error {
public:
    // Kept apart from CliError so that verbCommand can tell a failed request, printed as JSON with
    // exit code 1, from wrong usage, which it does not catch. The text is stored as UTF-8 and goes
    // into the JSON unchanged.
    explicit VerbFailure(const QString &message) : std::runtime_error(message.toStdString()) {}
};

const QString kControllerPort = QStringLiteral("--controller-port");
const QString kSecret = QStringLiteral("--secret");
const QString kAppConfig = QStringLiteral("--app-config");
const QString kHome = QStringLiteral("--home");

// One list serves every core command, so each accepts options it never reads: "core ports --tun
// on" parses and ignores the switch. A new option has to be added here before a command can ask
// for its value.
QList<OptionSpec> coreOptions()
{
    return {dataOption(),
            {{kControllerPort}},
            {{kSecret}},
            {{kAppConfig}},
            {{kHome}},
            {{QStringLiteral("--os")}},
            {{QStringLiteral("--arch")}},
            {{QStringLiteral("--tun")}},
            {{QStringLiteral("--interface")}},
            {{QStringLiteral("--out")}}};
}

void printJson(const Json &json)
{
    writeOut(QByteArray::fromStdString(dumpCompact(json)) + '\n');
}

Json text(const QString &value)
{
    return value.toStdString();
}

CoreSession::Options sessionOptions(const CliOptions &options)
{
    CoreSession::Options out;
    out.dataDir = dataDir(options);
    out.controllerPort = options.intValue(kControllerPort, 1, 65535).value_or(CorePorts::standard().controllerPort);
    // A relative folder is fixed against the current directory here: "home" given in /tmp becomes
    // /tmp/home. Without the option the member keeps its default.
    if (const std::optional<QString> home = options.value(kHome))
        out.home = QDir(*home).absolutePath();
    out.appConfigPath = options.value(kAppConfig);
    out.secret = options.value(kSecret);
    return out;
}

// The count includes the verb itself, so "select GROUP NAME" needs 3. Call it before indexing into
// the words, since the callers read words[1] and beyond without a further check.
void expectWords(const QStringList &words, qsizetype count, const QString &usage)
{
    if (words.size() != count)
        throw CliError(QStringLiteral("usage: ") + usage);
}

// The controller verbs, shared by the one-shot commands and the host's lines.
QCoro::Task<Json> controllerVerb(CoreSession &session, QStringList words)
{
    // An empty list gives an empty verb, which ends in the unknown-command error instead of an
    // out-of-range access. The words are taken by value, so they stay valid in the coroutine while
    // a request is pending.
    const QString verb = words.value(0);
    Json out = Json::object();
    if (verb == QLatin1String("proxies")) {
        expectWords(words, 1, QStringLiteral("proxies"));
        out["proxies"] = co_await session.service.requests().getProxies();
    } else if (verb == QLatin1String("select")) {
        expectWords(words, 3, QStringLiteral("select GROUP NAME"));
        ChangeProxyParams params{words[1], words[2]};
        out["result"] = text(co_await session.service.requests().selectProxy(std::move(params)));
    } else if (verb == QLatin1String("mode")) {
        expectWords(words, 2, QStringLiteral("mode MODE"));
        out["result"] = text(co_await session.service.requests().setMode(words[1]));
    } else if (verb == QLatin1String("patch")) {
        expectWords(words, 2, QStringLiteral("patch JSON"));
        // The whole patch is one word of JSON text, so a shell has to quote it and a host line has
        // to carry it as a string inside the array. Arrays and plain values are refused before
        // anything is sent.
        const std::optional<Json> body = tryParseJson(words[1].toStdString());
        if (!body || !body->is_object())
            throw CliError(QStringLiteral("patch takes a JSON object"));
        out["result"] = text(co_await session.service.requests().patchConfigs(*body));
    } else if (verb == QLatin1String("close")) {
        expectWords(words, 1, QStringLiteral("close"));
        out["result"] = co_await session.service.requests().closeConnections();
    } else if (verb == QLatin1String("delay")) {
        expectWords(words, 3, QStringLiteral("delay NAME URL"));
        // The measurement takes the clock, ports and secret directly and does not go through the
        // service's requests like the verbs above.
        out["delay"] = co_await testCoreDelay(session.clock, session.ports, session.secret, words[1], words[2]);
    } else if (verb == QLatin1String("api-version") || verb == QLatin1String("api-proxies")) {
        expectWords(words, 1, verb);
        // These two verbs ask through a client of their own, not through the service. This is also
        // the one branch that turns a CoreError into a VerbFailure, which both callers report as
        // an error object.
        CoreApiClient client(session.clock, session.ports, session.secret);
        try {
            if (verb == QLatin1String("api-version"))
                out["version"] = text(co_await client.getVersion());
            else
                out["proxies"] = co_await client.getProxies();
        } catch (const CoreError &e) {
            throw VerbFailure(e.message());
        }
    } else {
        throw CliError(QStringLiteral("unknown command: ") + verb);
    }
    co_return out;
}

bool isControllerVerb(const QString &verb)
{
    // This has to name the same verbs as the branches of controllerVerb. A verb added only there
    // would work as a one-shot command once it is listed, but the host would answer it as unknown.
    static const QStringList kVerbs = {QStringLiteral("proxies"),     QStringLiteral("select"),
                                       QStringLiteral("mode"),        QStringLiteral("patch"),
                                       QStringLiteral("close"),       QStringLiteral("delay"),
                                       QStringLiteral("api-version"), QStringLiteral("api-proxies")};
    return kVerbs.contains(verb);
}

// --- one-shot commands ---

int portsCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args, coreOptions(), QStringLiteral("tesmer-cli core ports"));
    options.expectPositional(0, 0);
    // Worked out from the option and the standard ports alone, so no session is built and no core
    // has to run.
    const CorePorts ports = CorePorts::standard().withControllerPort(
        options.intValue(kControllerPort, 1, 65535).value_or(CorePorts::standard().controllerPort));
    Json out = Json::object();
    out["controllerPort"] = ports.controllerPort;
    out["mixedPortDefault"] = ports.mixedPortDefault;
    out["controllerAddress"] = text(ports.controllerAddress());
    printJson(out);
    return 0;
}

int checkCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(
        args, coreOptions(), QStringLiteral("tesmer-cli core check FILE [--os windows|linux] [--arch WORD]"));
    options.expectPositional(1, 1);
    const QString os = options.valueOr(QStringLiteral("--os"), currentOsWord());
    if (os != QLatin1String("windows") && os != QLatin1String("linux"))
        throw CliError(QStringLiteral("--os is windows or linux, not \"%1\"").arg(os));
    const QString arch = options.valueOr(QStringLiteral("--arch"), currentProcessorWord());
    Json out = Json::object();
    try {
        // A file that does not pass is still an answer: the reason is printed and the exit code is
        // 0. Only a CoreError from the check itself becomes a CliError.
        out["reason"] = text(checkCoreFile(QDir(options.positional().first()).absolutePath(), os, arch));
    } catch (const CoreError &e) {
        throw CliError(e.message());
    }
    printJson(out);
    return 0;
}

int resolveCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args, coreOptions(), QStringLiteral("tesmer-cli core resolve"));
    options.expectPositional(0, 0);
    CoreSession session(sessionOptions(options));
    Json out = Json::object();
    int code = 0;
    try {
        // A core that cannot be resolved is noted in the output with code 1 and not thrown, so the
        // cleanup below runs in both cases.
        const QString path = session.executable.resolveCorePath();
        out["arch"] = text(session.executable.word());
        out["path"] = text(path);
    } catch (const CoreError &e) {
        out["error"] = text(e.message());
        code = 1;
    }
    // The executable is a parameter and not a capture, because a coroutine lambda's captures live
    // in the closure object and not in the coroutine's frame. Running it to the end here lets the
    // cleanup finish before the process exits.
    runToEnd([](CoreExecutable &executable) -> QCoro::Task<bool> {
        co_await executable.cleanupFinished();
        co_return true;
    }(session.executable));
    printJson(out);
    return code;
}

int portCommand(const QStringList &args)
{
    const CliOptions options =
        CliOptions::parse(args, coreOptions(), QStringLiteral("tesmer-cli core port get | core port set N"));
    options.expectPositional(1, 2);
    const QStringList &words = options.positional();
    std::optional<int> requested;
    // At least one word is certain from the check above. "set" needs exactly one more and "get"
    // none, so "port get 5" and "port set" both end in the usage error.
    if (words[0] == QLatin1String("set") && words.size() == 2) {
        bool ok = false;
        // This only makes sure that the text is a number that fits an int; whether the port is
        // acceptable is left to setPort.
        requested = words[1].toInt(&ok);
        if (!ok)
            throw CliError(QStringLiteral("the port is a whole number, not \"%1\"").arg(words[1]));
    } else if (words[0] != QLatin1String("get") || words.size() != 1) {
        throw CliError(QStringLiteral("usage: tesmer-cli core port get | core port set N"));
    }
    CoreSession session(sessionOptions(options));
    ProxyPortService &ports = session.portService;
    Json out = Json::object();
    const bool failed =
        runToEnd([](ProxyPortService &service, std::optional<int> port, Json &out) -> QCoro::Task<bool> {
            // Initialising comes first for both forms: get then reports the port the service
            // settled on, and set changes a service that is ready.
            co_await service.init();
            if (port) {
                try {
                    co_await service.setPort(*port);
                } catch (const CoreError &e) {
                    out["error"] = e.message().toStdString();
                    // After a refusal the output holds the error alone, without port or changed,
                    // and the true becomes exit code 1.
                    co_return true;
                }
            }
            out["port"] = service.currentPort();
            out["changed"] = service.portChanged();
            co_return false;
        }(ports, requested, out));
    printJson(out);
    return failed ? 1 : 0;
}

int verbCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args, coreOptions(), QStringLiteral("tesmer-cli core VERB ..."));
    CoreSession session(sessionOptions(options));
    // The secret is applied before the verb runs, as the host and the connect command also do
    // before their first request.
    session.applySecret();
    try {
        printJson(runToEnd(controllerVerb(session, options.positional())));
    } catch (const VerbFailure &e) {
        Json out = Json::object();
        out["error"] = e.what();
        printJson(out);
        return 1;
    }
    return 0;
}

// Only the exact words pass. Anything else, "ON" included, is an error and does not count as off.
// The runtime command and the host's apply line share this check.
bool tunArgument(const QString &value)
{
    if (value != QLatin1String("on") && value != QLatin1String("off"))
        throw CliError(QStringLiteral("the TUN switch is on or off, not \"%1\"").arg(value));
    return value == QLatin1String("on");
}

int initCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args, coreOptions(), QStringLiteral("tesmer-cli core init"));
    options.expectPositional(0, 0);
    CoreSession session(sessionOptions(options));
    Json out = Json::object();
    out["result"] = runToEnd(session.controller.init());
    // The folder is asked for after init has run, so the line shows the one that init left in use.
    out["home"] = text(session.service.homeDir());
    printJson(out);
    return 0;
}

int runtimeCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(
        args, coreOptions(), QStringLiteral("tesmer-cli core runtime FILE [--tun on|off] [--interface NAME]"));
    options.expectPositional(1, 1);
    // The file and the switch are read before the session is built, so wrong input ends the
    // command without setting one up.
    const QString yaml = readUtf8InputFile(options.positional().first());
    const bool tun = tunArgument(options.valueOr(QStringLiteral("--tun"), QStringLiteral("off")));
    CoreSession session(sessionOptions(options));
    Json out = Json::object();
    out["text"] = text(runToEnd(session.runtimeText(yaml, tun, options.valueOr(QStringLiteral("--interface"), {}))));
    printJson(out);
    return 0;
}

int handoffCommand(const QStringList &args)
{
    const CliOptions options =
        CliOptions::parse(args, coreOptions(), QStringLiteral("tesmer-cli core handoff FILE --out BYTES"));
    options.expectPositional(1, 1);
    const std::optional<QString> target = options.value(QStringLiteral("--out"));
    if (!target)
        throw CliError(QStringLiteral("--out BYTES is needed; usage: tesmer-cli core handoff FILE --out BYTES"));
    const QString yaml = readUtf8InputFile(options.positional().first());
    CoreSession session(sessionOptions(options));
    Json out = Json::object();
    try {
        const QByteArray bytes = session.configManager.prepareHandoff(yaml);
        QFile file(*target);
        // A short write counts as a failure like a file that cannot be opened, since part of the
        // bytes is of no use to a reader. It is thrown as CliError and passes the CoreError
        // handler below.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw CliError(QStringLiteral("cannot write %1: %2").arg(*target, file.errorString()));
        out["bytes"] = bytes.size();
        // The container is what remains when the fixed-size frame is taken off, so the two printed
        // numbers always differ by kFrameSize.
        out["container"] = bytes.size() - VorlaHandoff::kFrameSize;
        out["home"] = text(session.configManager.homeDir());
    } catch (const CoreError &e) {
        // Starting over drops the keys that were already filled in, so a failure never prints
        // sizes next to its error.
        out = Json::object();
        out["error"] = text(e.message());
        printJson(out);
        return 1;
    }
    printJson(out);
    return 0;
}

int cleanProvidersCommand(const QStringList &args)
{
    const CliOptions options =
        CliOptions::parse(args, coreOptions(), QStringLiteral("tesmer-cli core clean-providers"));
    options.expectPositional(0, 0);
    CoreSession session(sessionOptions(options));
    session.configManager.cleanProviderCache();
    Json out = Json::object();
    // The cleaning call reports nothing back, so true only says that it returned.
    out["result"] = true;
    printJson(out);
    return 0;
}

int sanitizeRulesCommand(const QStringList &args)
{
    const CliOptions options =
        CliOptions::parse(args, coreOptions(), QStringLiteral("tesmer-cli core sanitize-rules FILE"));
    options.expectPositional(1, 1);
    const QString path = options.positional().first();
    // Text that is not JSON and JSON that is not an object end in the same message. The rules are
    // then changed in place, and the object is moved into the output.
    std::optional<Json> config = tryParseJson(readUtf8InputFile(path).toStdString());
    if (!config || !config->is_object())
        throw CliError(path + QStringLiteral(" does not hold a JSON object"));
    sanitizeIpCidrRules(*config);
    Json out = Json::object();
    out["config"] = std::move(*config);
    printJson(out);
    return 0;
}

// --- core host ---

Json withPid(Json out, const MihomoCoreService &service)
{
    const std::optional<qint64> pid = service.pid();
    // The key is present in either case, with null when there is no process, so a reader of the
    // setup, apply and status answers need not test for it.
    out["pid"] = pid ? Json(*pid) : Json(nullptr);
    return out;
}

QCoro::Task<Json> setupLine(CoreSession &session, QByteArray bytes)
{
    Json out = Json::object();
    // Every standard exception becomes an error text, so a core that refuses its configuration
    // does not end the host. The pid is read after the attempt and shows whether a process is
    // there afterwards.
    try {
        SetupConfigParams params{std::move(bytes)};
        out["result"] = text(co_await session.controller.setupConfig(std::move(params)));
    } catch (const std::exception &e) {
        out["error"] = text(errorText(e));
    }
    co_return withPid(std::move(out), session.service);
}

// Answers one line; `quit` is set when the host is to end.
QCoro::Task<Json> hostLine(CoreSession &session, QByteArray line, bool &quit)
{
    const std::optional<Json> parsed = tryParseJson(line.toStdString());
    QStringList words;
    // A line must be a non-empty array of texts, which makes words.first() below valid. The array
    // keeps spaces inside a name, as in ["select","GROUP","My Node"]. Numbers have to be texts as
    // well: ["advance","5"] is accepted, ["advance",5] is not.
    bool wellFormed = parsed && parsed->is_array() && !parsed->empty();
    if (wellFormed) {
        for (const Json &word : *parsed) {
            if (!word.is_string()) {
                wellFormed = false;
                break;
            }
            words << QString::fromStdString(word.get<std::string>());
        }
    }
    Json out = Json::object();
    if (!wellFormed) {
        out["error"] = "each line is a JSON array of texts";
        co_return out;
    }
    const QString verb = words.first();
    try {
        // Both verbs start the core with a configuration from a file. "setup" encrypts the YAML as
        // it stands and wraps it into hand-off bytes, while "setup-bytes" passes the file's bytes
        // on unchanged, for instance those written by the handoff command.
        if (verb == QLatin1String("setup") || verb == QLatin1String("setup-bytes")) {
            QByteArray bytes;
            try {
                expectWords(words, 2, verb + QStringLiteral(" FILE"));
                if (verb == QLatin1String("setup")) {
                    const QString yaml = readUtf8InputFile(words[1]);
                    bytes = VorlaHandoff().buildHandoffBytes(session.crypto.encryptString(yaml));
                } else {
                    bytes = readInputFile(words[1]);
                }
            } catch (const CliError &e) {
                // Caught here and not by the handler at the end of the function, because a setup
                // answer carries the pid even when the file could not be read.
                out["error"] = e.what();
                co_return withPid(std::move(out), session.service);
            }
            co_return co_await setupLine(session, std::move(bytes));
        }
        // Unlike "setup", this first puts the run's own ports and TUN settings into the text and
        // lets the configuration manager build the bytes. All four words are required, so a line
        // without an interface passes an empty text: ["apply","a.yaml","off",""].
        if (verb == QLatin1String("apply")) {
            QString yaml;
            bool tun = false;
            try {
                expectWords(words, 4, QStringLiteral("apply FILE on|off INTERFACE"));
                yaml = readUtf8InputFile(words[1]);
                tun = tunArgument(words[2]);
            } catch (const CliError &e) {
                out["error"] = e.what();
                co_return withPid(std::move(out), session.service);
            }
            // The switch and the interface name go in together here, before encryption, since the
            // bytes can no longer be patched afterwards.
            const QString patched = co_await session.runtimeText(yaml, tun, words[3]);
            QByteArray bytes;
            try {
                bytes = session.configManager.prepareHandoff(patched);
            } catch (const CoreError &e) {
                out["error"] = text(e.message());
                co_return withPid(std::move(out), session.service);
            }
            co_return co_await setupLine(session, std::move(bytes));
        }
        if (verb == QLatin1String("init")) {
            expectWords(words, 1, verb);
            out["result"] = co_await session.controller.init();
        } else if (verb == QLatin1String("start")) {
            expectWords(words, 1, verb);
            out["result"] = text(co_await session.controller.start());
        } else if (verb == QLatin1String("restart")) {
            expectWords(words, 1, verb);
            out["result"] = co_await session.controller.restart();
        } else if (verb == QLatin1String("started")) {
            expectWords(words, 1, verb);
            out["started"] = session.controller.isStarted();
        } else if (verb == QLatin1String("stop")) {
            expectWords(words, 1, verb);
            // This asks the service to stop the process, the same call that ends the host, and not
            // the controller.
            out["result"] = co_await session.service.stopProcess();
        } else if (verb == QLatin1String("status")) {
            expectWords(words, 1, verb);
            out = withPid(std::move(out), session.service);
            out["running"] = session.service.isRunning();
            // The "started" verb above asks the controller, while this key reports whether the
            // service's start signal has settled. The two can be read side by side, but they come
            // from different objects.
            out["started"] = session.service.isStartSignalSettled();
            out["crashCount"] = session.service.crashCount();
        } else if (verb == QLatin1String("events")) {
            expectWords(words, 1, verb);
            Json list = Json::array();
            // The exchange takes the list and leaves an empty one, so each event is reported once
            // and a second "events" line right after gives an empty array. The taken list lives
            // until the loop ends.
            for (const CoreErrorEvent &event : std::exchange(session.events, {})) {
                Json item = Json::object();
                item["kind"] = text(coreErrorKindName(event.kind));
                item["details"] = event.details;
                list.push_back(std::move(item));
            }
            out["events"] = std::move(list);
        } else if (verb == QLatin1String("advance")) {
            expectWords(words, 2, QStringLiteral("advance SECONDS"));
            bool ok = false;
            const double seconds = words[1].toDouble(&ok);
            if (!ok || seconds < 0)
                throw CliError(QStringLiteral("advance takes a number of seconds"));
            // Moves the session's clock forward by whole milliseconds, so "1.5" advances it by
            // 1500. Negative amounts are refused above, which keeps time from running backwards.
            session.clock.advance(Millis(qint64(seconds * 1000)));
            out["result"] = true;
        } else if (verb == QLatin1String("quit")) {
            expectWords(words, 1, verb);
            // Only the flag is set here. The answer is still printed, and runHost leaves its loop
            // at the next check and stops the core.
            quit = true;
            out["result"] = true;
        } else if (isControllerVerb(verb)) {
            out = co_await controllerVerb(session, words);
        } else {
            throw CliError(QStringLiteral("unknown command: ") + verb);
        }
    } catch (const CliError &e) {
        // A fresh object replaces a half-filled answer. Wrong words and failed requests look alike
        // to the reader: one error key, and the host goes on to the next line.
        out = Json::object();
        out["error"] = e.what();
    } catch (const VerbFailure &e) {
        out = Json::object();
        out["error"] = e.what();
    }
    co_return out;
}

QCoro::Task<int> runHost(CoreSession &session)
{
    // The gate is shared because the input and signal callbacks each keep a reference to it. Both
    // only open it; the loop below is the one place that closes it.
    auto wake = std::make_shared<OneShotGate>(session.clock);
    bool signalled = false;
    InputLines input([wake] { wake->open(); });
    // Declared after the flag that its handler refers to, and so destroyed before it.
    tesmer::SignalBridge exitSignals({SIGTERM, SIGINT});
    QObject::connect(&exitSignals, &tesmer::SignalBridge::received, [&signalled, wake](int) {
        signalled = true;
        wake->open();
    });

    // The home folder is set up before the greeting is printed. That line is the first output, so
    // a caller that has read it knows the address and folder and can start sending lines.
    co_await session.controller.init();
    session.applySecret();
    Json hello = Json::object();
    hello["controllerAddress"] = text(session.ports.controllerAddress());
    hello["home"] = text(session.service.homeDir());
    printJson(hello);

    bool quit = false;
    while (!quit && !signalled) {
        if (std::optional<QByteArray> line = input.next()) {
            if (line->trimmed().isEmpty())
                continue;
            // The answer is awaited and printed before the next line is taken, so answers come in
            // the order of the lines. Blank lines get none, which matters to a caller that counts
            // them.
            printJson(co_await hostLine(session, *line, quit));
            continue;
        }
        // Checked only when no line is left, so input that arrives and closes at once, as from a
        // pipe, is still answered in full before the host ends.
        if (input.ended())
            break;
        // Closed before the wait, since a gate left open by an earlier line would return at once
        // and keep the loop spinning. Nothing is awaited after the checks above, so no wake-up
        // falls in between. A wait that lasts the full 24 hours merely goes round again.
        wake->close();
        co_await wake->wait(std::chrono::hours(24));
    }
    // Quit, a signal and the end of input all arrive here, so none of them leaves the loop without
    // the process being stopped.
    co_await session.service.stopProcess();
    co_return 0;
}

int hostCommand(const QStringList &args)
{
    const CliOptions options =
        CliOptions::parse(args, coreOptions(), QStringLiteral("tesmer-cli core host [--home DIR]"));
    options.expectPositional(0, 0);
    CoreSession session(sessionOptions(options));
    return runToEnd(runHost(session));
}

// Every core command but the host logs to standard error for its run.
std::function<int(const QStringList &)> logged(std::function<int(const QStringList &)> run)
{
    return [run = std::move(run)](const QStringList &args) {
        // The guard lasts until run returns or throws, so log lines stay apart from the JSON on
        // standard output for the whole command.
        const LogToStandardError logs;
        return run(args);
    };
}

CliCommand verb(const char *word, const char *arguments, const char *summary)
{
    return {{QStringLiteral("core"), QString::fromLatin1(word)},
            QString::fromLatin1(arguments),
            QString::fromUtf8(summary),
            logged([word = QString::fromLatin1(word)](const QStringList &args) {
                // The arguments hold only what follows the command's words, so the verb is put
                // back in front: "core select G N" reaches verbCommand as select, G, N. The word
                // is captured as a QString of its own and does not depend on the pointer passed
                // in.
                return verbCommand(QStringList{word} + args);
            })};
}

}  // namespace

QList<CliCommand> coreCommands()
{
    // Controller verbs are listed through the verb helper and need a branch in controllerVerb to
    // do anything. Lines such as setup, apply, status and events exist only inside the host,
    // because they depend on a core that the same process keeps running.
    return {
        {{QStringLiteral("core"), QStringLiteral("ports")},
         QStringLiteral("[--controller-port P]"),
         QStringLiteral("print the controller port, the default mixed port and the controller address"),
         logged(portsCommand)},
        {{QStringLiteral("core"), QStringLiteral("check")},
         QStringLiteral("FILE [--os windows|linux] [--arch WORD]"),
         QStringLiteral("check a core executable for the platform; the reason is empty when it passes"),
         logged(checkCommand)},
        {{QStringLiteral("core"), QStringLiteral("resolve")},
         QStringLiteral("[--data DIR]"),
         QStringLiteral("find and check the core beside the program, then remove the old per-user core folder"),
         logged(resolveCommand)},
        {{QStringLiteral("core"), QStringLiteral("port")},
         QStringLiteral("get | set N [--data DIR] [--app-config FILE]"),
         QStringLiteral("read or set the mixed port kept in the secure store"),
         logged(portCommand)},
        {{QStringLiteral("core"), QStringLiteral("host")},
         QStringLiteral("[--home DIR] [--data DIR] [--controller-port P] [--secret S]"),
         QStringLiteral("hold the core while it runs, answering one JSON array of texts per input line"),
         logged(hostCommand)},
        {{QStringLiteral("core"), QStringLiteral("init")},
         QStringLiteral("[--home DIR]"),
         QStringLiteral("set the core home folder up (moving an old one) and print it"),
         logged(initCommand)},
        {{QStringLiteral("core"), QStringLiteral("runtime")},
         QStringLiteral(
             "FILE [--tun on|off] [--interface NAME] [--data DIR] [--controller-port P] [--app-config FILE]"),
         QStringLiteral("print the configuration with this run's ports, TUN and DNS settings"),
         logged(runtimeCommand)},
        {{QStringLiteral("core"), QStringLiteral("handoff")},
         QStringLiteral("FILE --out BYTES [--home DIR]"),
         QStringLiteral("write the encrypted hand-off bytes of a configuration, as the core receives them"),
         logged(handoffCommand)},
        {{QStringLiteral("core"), QStringLiteral("clean-providers")},
         QStringLiteral("[--home DIR]"),
         QStringLiteral("remove the core's downloaded provider files"),
         logged(cleanProvidersCommand)},
        {{QStringLiteral("core"), QStringLiteral("sanitize-rules")},
         QStringLiteral("FILE"),
         QStringLiteral("print a configuration JSON object with its IP-CIDR rules mended"),
         logged(sanitizeRulesCommand)},
        verb("proxies", "", "list the running core's proxies and groups"),
        verb("select", "GROUP NAME", "choose a proxy in a group"),
        verb("mode", "MODE", "set the routing mode (rule, global, direct)"),
        verb("patch", "JSON", "patch the core's configuration"),
        verb("close", "", "close every connection of the core"),
        verb("delay", "NAME URL", "measure a proxy's delay through the core"),
        verb("api-version", "", "ask the core's version through its controller"),
        verb("api-proxies", "", "ask the core's proxies through its controller"),
    };
}

}  // namespace tamsel::cli
