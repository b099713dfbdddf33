/*
 * Runs the tesmer-cli program as a child process with its reload command and judges it from
 * outside. A ReloadEnv supplies a temporary profile, config, subscription and ports, and builds
 * the argument list. The tests then read the JSON lines on standard output, the messages on
 * standard error and the exit code: 0 for a finished reload, 1 for a failed set-up, 2 for bad
 * input. Where a core may have run, they also look for surviving processes; the connected reload
 * checks the registry, preferences and geodata files too.
 */
#include "core/CoreHome.h"
#include "core/ProfileEnv.h"
#include "platform/PreferenceStore.h"
#include "standin/CoreHarness.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace testutil;
using namespace std::chrono_literals;
using tamsel::Json;

namespace {

QString cli()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli");
}

// Signal 0 delivers nothing and only asks whether the process can be signalled. A process that has
// exited but is not yet reaped still counts as alive, so callers should poll.
bool processAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

// A profile, data folder and one-node subscription; the stand-in state folder
// is the data folder's, so the child's registry is read back here. The region
// probes go to a port nobody listens on.
struct ReloadEnv {
    ReloadEnv() : profile(dir.filePath(QStringLiteral("profile")))
    {
        // The paths come from the default member initialisers, which have run by now; an empty
        // object is a valid config.
        writeFile(config, "{}");
        writeFile(sub, "ss://YWVzLTEyOC1nY206c2VjcmV0@10.20.30.40:8388#HK-01\n");
    }
    // The case's options first (the URL lists take every word after them),
    // then the environment's own unless the case gives them.
    QStringList args(const QStringList &extra) const
    {
        const QString closed = QStringLiteral("http://127.0.0.1:%1/").arg(standintest::freePort());
        const QList<QStringList> base = {{"--config", config},
                                         {"--port", QString::number(mixedPort)},
                                         {"--controller-port", QString::number(controllerPort)},
                                         {"--data", data},
                                         {"--china", closed},
                                         {"--overseas", closed}};
        QStringList out = QStringList{"reload"} + extra;
        // Compares option names only, so {"--port", "0"} keeps its own pair and the environment's
        // port is left out. The order of base matters too: --china and --overseas stay last
        // because they would swallow the options behind them.
        for (const QStringList &option : base) {
            if (!extra.contains(option[0]))
                out << option;
        }
        return out;
    }
    // Reads the registry file the child wrote. A missing or unparsable file, a missing key and a
    // missing value all read as off; the contains() checks must come first, as looking up an
    // absent key in a const object is not allowed.
    bool proxyOn() const
    {
        const std::optional<Json> all =
            tamsel::tryParseJson(readFile(data + QStringLiteral("/wincmd/registry.json")).toStdString());
        const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
        if (!all || !all->contains(key))
            return false;
        const Json &values = (*all)[key];
        return values.contains("ProxyEnable") && values["ProxyEnable"]["data"] == 1;
    }
    QString preferencesFile() const { return data + u'/' + tamsel::SettingsPreferenceStore::defaultFileName(); }
    // Core processes of this profile still alive.
    QByteArray corePids() const
    {
        // Matches the profile path anywhere in a command line. The temporary folder keeps other
        // runs out, and the CLI itself is not matched, since its arguments name the data, config
        // and subscription paths but not the profile.
        return runCommand(QStringLiteral("pgrep"), {"-f", dir.filePath(QStringLiteral("profile"))}).out.trimmed();
    }

    // Comes first because the profile and the paths below are built from it; it is also destroyed
    // last, after everything that uses the folder.
    QTemporaryDir dir;
    coretest::ProfileEnv profile;
    coretest::EnvValue wincmd{"TAMSEL_WINCMD_DIR", std::nullopt};
    QString data = dir.filePath(QStringLiteral("data"));
    QString config = dir.filePath(QStringLiteral("app.json"));
    QString sub = dir.filePath(QStringLiteral("sub.txt"));
    int controllerPort = standintest::freePort();
    int mixedPort = standintest::freePort();
};

// Lines that do not parse are skipped. That covers the empty piece after the last newline and an
// object of which only a part has arrived, which counts once the rest is there.
std::vector<Json> jsonLines(const QByteArray &out)
{
    std::vector<Json> parsed;
    for (const QByteArray &line : out.split('\n')) {
        if (const std::optional<Json> json = tamsel::tryParseJson(line.toStdString()))
            parsed.push_back(*json);
    }
    return parsed;
}

// Keeps the object's own order, so comparing with a list checks the sequence of the fields as well
// as their presence.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

}  // namespace

// A reload while connected: the connection ends, the core goes, the proxy goes
// off, both guides show again and the geodata files are in place; --hold keeps
// the process until its input ends.
TEST(ReloadCli, ReloadsAConnectionAndLeavesNoCoreBehind)
{
    ReloadEnv env;
    {
        // The inner scope closes this store before the child opens the same file. kept_key is
        // there to show that the reload removes the two guide flags and not everything.
        QDir().mkpath(env.data);
        tamsel::SettingsPreferenceStore preferences(env.preferencesFile());
        preferences.setValue(QStringLiteral("customer_service_guide_shown"), true);
        preferences.setValue(QStringLiteral("quick_links_guide_shown"), true);
        preferences.setValue(QStringLiteral("kept_key"), true);
        preferences.sync();
    }
    QProcess process;
    process.start(cli(), env.args({"--sub", env.sub, "--connect", "--hold"}));
    ASSERT_TRUE(process.waitForStarted());
    QByteArray out;
    // Parses all output from the start on each call, so a line split over two reads is still found
    // whole.
    const auto linesSoFar = [&] {
        out += process.readAllStandardOutput();
        return jsonLines(out);
    };
    // Also stops when the child exits early, so a failed start shows up at once in the line count
    // below instead of after the full deadline.
    ASSERT_TRUE(waitUntil([&] { return linesSoFar().size() >= 2 || process.state() == QProcess::NotRunning; },
                          standintest::deadline(60s)))
        << process.readAllStandardError().toStdString();
    const std::vector<Json> lines = linesSoFar();
    ASSERT_EQ(lines.size(), 2u) << out.toStdString();

    const Json &before = lines[0];
    EXPECT_EQ(keysOf(before), std::vector<std::string>({"event", "status", "coreReady", "corePid", "systemProxy"}));
    EXPECT_EQ(before["event"], "before");
    EXPECT_EQ(before["status"], "running");
    EXPECT_EQ(before["coreReady"], true);
    EXPECT_EQ(before["systemProxy"], true);
    // The number is read right after this, and get() on a null would throw.
    ASSERT_TRUE(before["corePid"].is_number_integer());
    const qint64 pid = before["corePid"].get<qint64>();

    const Json &after = lines[1];
    EXPECT_EQ(keysOf(after),
              std::vector<std::string>({"event", "status", "coreReady", "corePid", "systemProxy", "elapsedMs"}));
    EXPECT_EQ(after["event"], "after");
    EXPECT_EQ(after["status"], "stopped");
    EXPECT_EQ(after["coreReady"], false);
    EXPECT_TRUE(after["corePid"].is_null());
    EXPECT_EQ(after["systemProxy"], false);
    EXPECT_TRUE(after["elapsedMs"].is_number_integer());
    // Checked in the registry itself, independently of what the "after" line claims.
    EXPECT_FALSE(env.proxyOn());
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }, 10s));

    // Still holding: the reload's own start-ups have finished meanwhile.
    EXPECT_EQ(process.state(), QProcess::Running);
    {
        tamsel::SettingsPreferenceStore preferences(env.preferencesFile());
        EXPECT_FALSE(preferences.value(QStringLiteral("customer_service_guide_shown")).has_value());
        EXPECT_FALSE(preferences.value(QStringLiteral("quick_links_guide_shown")).has_value());
        EXPECT_TRUE(preferences.value(QStringLiteral("kept_key")).has_value());
    }
    const QString home = tamsel::ensureCoreHomeDir();
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/geoip.metadb")));
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/GeoSite.dat")));

    // Ends the child's standard input, which is what --hold waits for.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60'000));
    // The exit code means something only after a normal exit, so that is checked first.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(env.corePids().isEmpty());
}

// Without a subscription nothing runs before, and the reload still runs to its end.
TEST(ReloadCli, ReloadsWithNothingRunning)
{
    ReloadEnv env;
    const CommandResult result = runCommand(cli(), env.args({}));
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const std::vector<Json> lines = jsonLines(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out.toStdString();
    // Nothing ran at either point, so both lines must show the same stopped state and differ only
    // in their event and the elapsed time.
    for (const Json &line : lines) {
        EXPECT_EQ(line["status"], "stopped");
        EXPECT_EQ(line["coreReady"], false);
        EXPECT_TRUE(line["corePid"].is_null());
        EXPECT_EQ(line["systemProxy"], false);
    }
    EXPECT_EQ(lines[0]["event"], "before");
    EXPECT_EQ(lines[1]["event"], "after");
    EXPECT_TRUE(result.err.contains("[ConfigReloadHelper] ✅ 所有服务已重新初始化"));
}

// A core that cannot start (its controller port is taken) is a failed set-up:
// nothing is reloaded and no core is left.
TEST(ReloadCli, AFailedSetUpReloadsNothing)
{
    ReloadEnv env;
    QTcpServer taken;
    // Listens on a port chosen by the system and holds it until the test ends, so the core cannot
    // bind it. The port is stored in env before args() is called, which passes it on.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    env.controllerPort = taken.serverPort();
    const CommandResult result = runCommand(cli(), env.args({"--sub", env.sub}));
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    // Not even the "before" line may appear, because the set-up fails ahead of it.
    EXPECT_TRUE(jsonLines(result.out).empty()) << result.out.toStdString();
    EXPECT_TRUE(result.err.contains("the core did not become ready\n"));
    EXPECT_FALSE(result.err.contains("[ConfigReloadHelper]"));
    EXPECT_TRUE(env.corePids().isEmpty());
}

TEST(ReloadCli, BadInputGetsOneLineAndExitTwo)
{
    ReloadEnv env;
    writeFile(env.dir.filePath("list.json"), "[1, 2]");
    // The two --config rows differ: list.json is valid JSON but not an object, while the
    // subscription file is not JSON at all. The others cover a connection without nodes, a missing
    // file, two node sources at once, an unknown option, port 0 and a stray word.
    const QList<QStringList> cases = {
        {"--connect"},
        {"--sub", env.dir.filePath("missing.txt")},
        {"--sub", env.sub, "--nodes", env.sub},
        {"--config", env.dir.filePath("list.json")},
        {"--config", env.sub},
        {"--unknown"},
        {"--port", "0"},
        {"extra"},
    };
    for (const QStringList &extra : cases) {
        const CommandResult result = runCommand(cli(), env.args(extra));
        EXPECT_EQ(result.exitCode, 2) << extra.join(' ').toStdString();
        EXPECT_TRUE(result.out.isEmpty()) << extra.join(' ').toStdString();
        // Exactly one newline means one message and no usage text after it.
        EXPECT_EQ(result.err.count('\n'), 1) << extra.join(' ').toStdString() << ": " << result.err.toStdString();
    }
}
