/*
 * Runs tesmer-cli's connect command as a child process and judges it from outside: by the JSON
 * lines it prints, its exit code, the registry file in its data folder and the core processes
 * still alive. ConnectCliEnv prepares the input files, ports and folders and builds the arguments;
 * HeldConnect owns one running child and gathers its output. The tests steer the child by commands
 * on standard input, by signals and by arguments it has to refuse. The environment has to be
 * declared before the HeldConnect that uses it, so that the child is gone before its folder is
 * deleted.
 */
#include "connection/ProxyFetch.h"
#include "core/ProfileEnv.h"
#include "standin/CoreHarness.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace testutil;
using namespace std::chrono_literals;
using tamsel::Json;

namespace {

QString cli()
{
    // The program is taken from the test binary's own folder, not from PATH, so it has to be built
    // there before these tests run.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli");
}

// A profile, data folder and subscription of two share-link nodes; the stand-in
// state folder is the data folder's, so the child's registry is read back here.
struct ConnectCliEnv {
    // profile can use dir here because dir is declared before it. config and sub already have
    // their paths from their default initialisers when the body writes the files.
    ConnectCliEnv() : profile(dir.filePath(QStringLiteral("profile")))
    {
        writeFile(config, "{}");
        // The text after "#" is the node's name, by which the first test later selects JP-02.
        writeFile(sub, "ss://YWVzLTEyOC1nY206c2VjcmV0@10.20.30.40:8388#HK-01\n"
                       "ss://YWVzLTEyOC1nY206c2VjcmV0@10.20.30.41:8388#JP-02\n");
    }
    // Without withPort the child gets no --port and has to fall back on the port stored by an
    // earlier run. The data folder and controller port stay the same for one environment, so a
    // second run meets the state of the first.
    QStringList args(const QStringList &extra = {}, bool withPort = true) const
    {
        QStringList out{"connect",
                        "--sub",
                        sub,
                        "--config",
                        config,
                        "--controller-port",
                        QString::number(controllerPort),
                        "--data",
                        dir.filePath(QStringLiteral("data"))};
        if (withPort)
            out << "--port" << QString::number(mixedPort);
        return out + extra;
    }
    // Reads the file again on each call, so the result follows what the child has written by then.
    // Text that does not parse or a missing key gives an empty object, not a test failure.
    Json proxySettings() const
    {
        const std::optional<Json> all =
            tamsel::tryParseJson(readFile(dir.filePath(QStringLiteral("data/wincmd/registry.json"))).toStdString());
        const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
        return all && all->contains(key) ? (*all)[key] : Json::object();
    }
    // False stands for a value of 0 and for a value that was never written alike; only a check for
    // true shows that the child has set it.
    bool proxyOn() const
    {
        const Json values = proxySettings();
        return values.contains("ProxyEnable") && values["ProxyEnable"]["data"] == 1;
    }
    // Core processes of this profile still alive.
    QByteArray corePids() const
    {
        // pgrep -f searches whole command lines, so the unique temporary profile path selects
        // processes started with it. The connect child itself does not match: its arguments name
        // the data folder and the input files, not the profile folder.
        const CommandResult found =
            runCommand(QStringLiteral("pgrep"), {"-f", dir.filePath(QStringLiteral("profile"))});
        return found.out.trimmed();
    }

    QTemporaryDir dir;
    coretest::ProfileEnv profile;
    coretest::EnvValue wincmd{"TAMSEL_WINCMD_DIR", std::nullopt};
    QString config = dir.filePath(QStringLiteral("app.json"));
    QString sub = dir.filePath(QStringLiteral("sub.txt"));
    int mixedPort = standintest::freePort();
    int controllerPort = standintest::freePort();
};

// A running connect process and the JSON lines it printed so far.
struct HeldConnect {
    explicit HeldConnect(const QStringList &args)
    {
        process.start(cli(), args);
        EXPECT_TRUE(process.waitForStarted());
    }
    // A failed ASSERT leaves the test with the child still running. It is killed and waited for
    // here, before the environment removes the folder it works in.
    ~HeldConnect()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // readAllStandardOutput hands out each byte once, so the output is kept in out and parsed from
    // its start on each call. A last line that has arrived only in part, such as {"event":"sta,
    // does not parse and is left out until a later call finds it complete.
    std::vector<Json> lines()
    {
        out += process.readAllStandardOutput();
        std::vector<Json> parsed;
        for (const QByteArray &line : out.split('\n')) {
            if (const std::optional<Json> json = tamsel::tryParseJson(line.toStdString()))
                parsed.push_back(*json);
        }
        return parsed;
    }
    // True means that the event has come or that the process has ended, so a child that dies early
    // does not use up the whole wait. A caller that needs the event itself has to check first()
    // afterwards.
    bool waitFor(const std::string &event)
    {
        return waitUntil(
            [&] {
                for (const Json &line : lines()) {
                    if (line["event"] == event)
                        return true;
                }
                return process.state() == QProcess::NotRunning;
            },
            standintest::deadline(60s));
    }
    bool finished()
    {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s);
    }
    // The pointer leads into a static vector that the next call replaces, whichever HeldConnect
    // makes it. Use it at once or copy the value, as the first test does with the state line.
    const Json *first(const std::string &event)
    {
        static std::vector<Json> kept;
        kept = lines();
        for (const Json &line : kept) {
            if (line["event"] == event)
                return &line;
        }
        return nullptr;
    }

    QProcess process;
    QByteArray out;
};

}  // namespace

TEST(ConnectCli, ConnectsTakesCommandsAndLeavesNothingBehind)
{
    ConnectCliEnv env;
    HttpFixtureServer site;
    site.route("GET", "/page", HttpFixtureReply::text("through the core"));
    HeldConnect run(env.args({"--mode", "global"}));
    ASSERT_TRUE(run.waitFor("connect"));
    ASSERT_NE(run.first("connect"), nullptr);
    EXPECT_EQ((*run.first("connect"))["ok"], true) << run.process.readAllStandardError().toStdString();
    const Json start = *run.first("state");
    // Both sides are compared as dumped text, so the order of the members counts too, while the
    // line breaks inside the raw string vanish in parsing.
    EXPECT_EQ(start.dump(), Json::parse(QStringLiteral(R"({"event":"state","status":"stopped","coreReady":false,
        "selectedNode":"自动选择","modeLabel":"全局","tunEnabled":false,"tunInterfaceName":"","mixedPort":%1,
        "controllerPort":%2})")
                                            .arg(env.mixedPort)
                                            .arg(env.controllerPort)
                                            .toStdString())
                                .dump());
    EXPECT_TRUE(env.proxyOn());
    EXPECT_EQ(env.proxySettings()["ProxyServer"]["data"], "127.0.0.1:" + std::to_string(env.mixedPort));
    // Shows that the core carries traffic on the mixed port, which the registry values alone would
    // not prove.
    EXPECT_TRUE(conntest::fetchThroughProxy(env.mixedPort, site.url("/page")).endsWith("through the core"));

    // The commands are sent in one write and have to be answered in this order. The bad tun value
    // must fail without stopping those after it, and the second connect means that quit, too, has
    // a live connection to clear up.
    run.process.write("node JP-02\ntun sideways\ndisconnect\nstate\nconnect\nquit\n");
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(run.process.exitCode(), 0);
    std::vector<std::string> commands;
    for (const Json &line : run.lines()) {
        if (line["event"] == "command")
            commands.push_back(line["command"].get<std::string>() + "=" + (line["ok"] == true ? "ok" : "fail"));
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"node JP-02=ok", "tun sideways=fail", "disconnect=ok", "state=ok",
                                                  "connect=ok", "quit=ok"}));
    const std::vector<Json> lines = run.lines();
    EXPECT_EQ(lines.back(), Json::parse(R"({"event":"exit","code":0})"));
    // every state line names all fields in order
    for (const Json &line : lines) {
        if (line["event"] != "state")
            continue;
        std::vector<std::string> keys;
        for (auto it = line.begin(); it != line.end(); ++it)
            keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"event", "status", "coreReady", "selectedNode", "modeLabel",
                                                  "tunEnabled", "tunInterfaceName", "mixedPort", "controllerPort"}));
    }
    EXPECT_FALSE(env.proxyOn());
    EXPECT_TRUE(waitUntil([&] { return env.corePids().isEmpty(); }, 10s)) << "no core is left";
}

TEST(ConnectCli, SignalsEndTheRunAndAKilledRunsCoreIsEndedByTheNext)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        ConnectCliEnv env;
        HeldConnect run(env.args());
        ASSERT_TRUE(run.waitFor("connect"));
        ::kill(pid_t(run.process.processId()), signal);
        ASSERT_TRUE(run.finished());
        // Unhandled, these signals would end the process by their default action and QProcess
        // would report CrashExit, so NormalExit shows that the child caught the signal and left by
        // its own exit path.
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process.exitCode(), 0);
        EXPECT_EQ(run.lines().back(), Json::parse(R"({"event":"exit","code":0})"));
        EXPECT_FALSE(env.proxyOn());
        EXPECT_TRUE(waitUntil([&] { return env.corePids().isEmpty(); }, 10s));
    }

    ConnectCliEnv env;
    QByteArray leftOver;
    {
        // Only the HeldConnect ends with this block. env lives on, which hands the profile, the
        // data folder and the stored port to the second run.
        HeldConnect first(env.args());
        ASSERT_TRUE(first.waitFor("connect"));
        ::kill(pid_t(first.process.processId()), SIGKILL);
        ASSERT_TRUE(first.finished());
        // SIGKILL cannot be caught, so the child had no chance to stop its core or to reset the
        // proxy.
        leftOver = env.corePids();
        ASSERT_FALSE(leftOver.isEmpty()) << "the killed run leaves its core";
    }
    // the stored port is still held by the left-over core: the next run takes it over
    HeldConnect second(env.args({"--hold", "0.2"}, false));
    // No quit and no signal is sent: the run has to end by itself after the short --hold time.
    ASSERT_TRUE(second.finished());
    EXPECT_EQ(second.process.exitCode(), 0) << second.process.readAllStandardError().toStdString();
    ASSERT_NE(second.first("connect"), nullptr);
    EXPECT_EQ((*second.first("connect"))["ok"], true);
    // One check covers the cores of both runs, since they share the profile path that corePids
    // searches for.
    EXPECT_TRUE(waitUntil([&] { return env.corePids().isEmpty(); }, 10s)) << "neither core is left";
    EXPECT_FALSE(env.proxyOn());
}

TEST(ConnectCli, BadInputAndAFailedConnect)
{
    ConnectCliEnv env;
    const QString notObject = env.dir.filePath(QStringLiteral("list.json"));
    writeFile(notObject, "[1, 2]");
    const QString data = env.dir.filePath(QStringLiteral("data"));
    // Each row spoils one thing and leaves the rest usable, so a refusal points to its cause.
    // "both", for example, gives --sub and --nodes the same readable file.
    const struct {
        const char *name;
        QStringList args;
    } cases[] = {
        {"neither", {"connect", "--config", env.config, "--data", data}},
        {"both", {"connect", "--sub", env.sub, "--nodes", env.sub, "--config", env.config, "--data", data}},
        {"unreadable", {"connect", "--sub", env.dir.filePath("missing.txt"), "--config", env.config, "--data", data}},
        {"not an object", {"connect", "--sub", env.sub, "--config", notObject, "--data", data}},
        {"bad mode", {"connect", "--sub", env.sub, "--config", env.config, "--mode", "fast", "--data", data}},
        {"bad tun", {"connect", "--sub", env.sub, "--config", env.config, "--tun", "maybe", "--data", data}},
        {"bad hold", {"connect", "--sub", env.sub, "--config", env.config, "--hold", "soon", "--data", data}},
        {"refused port", {"connect", "--sub", env.sub, "--config", env.config, "--port", "80", "--data", data}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult run = runCommand(cli(), c.args);
        // 2 stands for refused input; the failed connect further down ends with 1.
        EXPECT_EQ(run.exitCode, 2);
        // trimmed() drops the final newline, so a count of 0 means an error message of one line at
        // most.
        EXPECT_EQ(run.err.trimmed().count('\n'), 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }

    // nodes that are all gone: the connect fails, the exit path still runs
    const QString empty = env.dir.filePath(QStringLiteral("empty.txt"));
    writeFile(empty, "nothing here\n");
    const CommandResult failed = runCommand(cli(), {"connect", "--nodes", empty, "--config", env.config, "--port",
                                                    QString::number(env.mixedPort), "--controller-port",
                                                    QString::number(env.controllerPort), "--data", data});
    EXPECT_EQ(failed.exitCode, 1);
    const QList<QByteArray> lines = failed.out.trimmed().split('\n');
    // The next check indexes size() - 2, which would be -1 for output of a single line, so the
    // test has to stop here if there are fewer than two.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(Json::parse(lines[lines.size() - 2].toStdString()), Json::parse(R"({"event":"connect","ok":false})"));
    EXPECT_EQ(Json::parse(lines.last().toStdString()), Json::parse(R"({"event":"exit","code":1})"));
    EXPECT_FALSE(env.proxyOn());
}
