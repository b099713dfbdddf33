/*
 * Runs tesmer-cli's delay command to its end in a child process and checks its JSON lines, its
 * exit code and that no core is left. DelayCliEnv lays out nodes whose outcome is known
 * beforehand: one that answers, one that refuses and an information entry that must be skipped.
 * The answering node is a socket of the test process itself, so the environment has to live as
 * long as the child runs. The cases of a test share one environment, and with it the data folder
 * and the controller port.
 */
#include "core/ProfileEnv.h"
#include "standin/CoreHarness.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testutil;
using tamsel::Json;

namespace {

QString cli()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli");
}

// A listening node, a refused one and an information entry, as share links and as YAML.
struct DelayCliEnv {
    DelayCliEnv() : profile(dir.filePath(QStringLiteral("profile")))
    {
        // Nothing here accepts the connections: the system completes the TCP handshake for a
        // listening socket, which is enough for a connection to succeed. The port is chosen by the
        // system and read back below.
        EXPECT_TRUE(listening.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
        // The port is free and nobody listens on it, so a connection is refused at once and does
        // not have to time out.
        const quint16 refused = standintest::freePort(QHostAddress(QStringLiteral("127.0.0.3")));
        writeFile(links, QStringLiteral("ss://YWVzLTEyOC1nY206c2VjcmV0@127.0.0.2:%1#near\n"
                                        "ss://YWVzLTEyOC1nY206c2VjcmV0@127.0.0.1:1#剩余流量\n"
                                        "ss://YWVzLTEyOC1nY206c2VjcmV0@127.0.0.3:%2#refused\n")
                             .arg(listening.serverPort())
                             .arg(refused)
                             .toUtf8());
        // Leaves out the information entry of the share links, which is why the cases below expect
        // 3 nodes with 1 skipped for the links, but 2 with 0 skipped here.
        writeFile(yaml, QStringLiteral("proxies:\n"
                                       "  - {name: near, type: ss, server: 127.0.0.2, port: %1, cipher: aes-128-gcm, "
                                       "password: x}\n"
                                       "  - {name: refused, type: ss, server: 127.0.0.3, port: %2, cipher: "
                                       "aes-128-gcm, password: x}\n")
                            .arg(listening.serverPort())
                            .arg(refused)
                            .toUtf8());
        writeFile(pingConfig, R"({"delayTest": {"method": {"type": "ping"}}})");
    }
    // extra comes first because it starts with the subcommand; the options shared by the runs
    // follow it.
    QStringList args(const QStringList &extra) const
    {
        return extra
               + QStringList{"--controller-port", QString::number(controllerPort), "--data",
                             dir.filePath(QStringLiteral("data"))};
    }
    // For the output of a finished run, where no line can be half written. Each line has to be
    // valid JSON, so stray text or an empty output fails the test.
    std::vector<Json> lines(const QByteArray &out) const
    {
        std::vector<Json> parsed;
        for (const QByteArray &line : out.trimmed().split('\n'))
            parsed.push_back(Json::parse(line.toStdString()));
        return parsed;
    }
    // Searches command lines for the profile path, which is not among the arguments that args()
    // gives to the program itself.
    bool coreLeft() const
    {
        return !runCommand(QStringLiteral("pgrep"), {"-f", dir.filePath(QStringLiteral("profile"))}).out.isEmpty();
    }

    QTemporaryDir dir;
    coretest::ProfileEnv profile;
    QTcpServer listening;
    QString links = dir.filePath(QStringLiteral("links.txt"));
    QString yaml = dir.filePath(QStringLiteral("nodes.yaml"));
    QString pingConfig = dir.filePath(QStringLiteral("ping.json"));
    int controllerPort = standintest::freePort();
};

}  // namespace

TEST(DelayCli, ByTheCoreAndByPing)
{
    DelayCliEnv env;
    // The two rows cross input format and method: the default method with a core, then ping from
    // the configuration file with --no-core, where coreReady has to stay false.
    const struct {
        const char *name;
        QStringList args;
        const char *method;
        bool coreReady;
        int nodes;
        int skipped;
    } cases[] = {
        {"share links by the core", {"delay", "--sub", env.links}, "http", true, 3, 1},
        {"yaml by ping without a core",
         {"delay", "--nodes", env.yaml, "--config", env.pingConfig, "--no-core"},
         "ping",
         false,
         2,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult run = runCommand(cli(), env.args(c.args));
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const std::vector<Json> lines = env.lines(run.out);
        const Json &summary = lines.back();
        EXPECT_EQ(summary["event"], "summary");
        EXPECT_EQ(summary["ran"], true);
        EXPECT_EQ(summary["method"], c.method);
        EXPECT_EQ(summary["coreReady"], c.coreReady);
        EXPECT_EQ(summary["nodes"], c.nodes);
        EXPECT_EQ(summary["skipped"], c.skipped);
        // A reachable node has a positive delay and a refused one -1; the skipped entry must be
        // absent, not listed with a failure value.
        EXPECT_GT(summary["results"]["near"].get<int>(), 0);
        EXPECT_EQ(summary["results"]["refused"], -1);
        EXPECT_FALSE(summary["results"].contains("剩余流量"));
        int results = 0;
        int notifications = 0;
        for (const Json &line : lines) {
            // Each comparison adds 1 when it is true and 0 otherwise.
            results += line["event"] == "result";
            notifications += line["event"] == "notify";
        }
        // Both inputs come to two measured nodes: 3 less 1 skipped, and 2 less none.
        EXPECT_EQ(results, 2);
        EXPECT_EQ(notifications, 3) << "start, the one batch, end";
        EXPECT_EQ(lines.front()["event"], "notify");
        EXPECT_FALSE(env.coreLeft());
    }

    const CommandResult single = runCommand(cli(), env.args({"delay", "--sub", env.links, "--single", "near"}));
    ASSERT_EQ(single.exitCode, 0) << single.err.toStdString();
    const Json last = env.lines(single.out).back();
    EXPECT_EQ(last["event"], "single");
    EXPECT_GT(last["shown"].get<int>(), 0);
    // The floor is counted in whole milliseconds of the system clock, the run's
    // time on the monotonic one: the two may differ by one.
    EXPECT_GE(last["elapsedMs"].get<int>(), 299) << "the busy mark's floor";
    EXPECT_FALSE(env.coreLeft());
}

TEST(DelayCli, RefusalsAndBadInput)
{
    DelayCliEnv env;
    // Without the ping configuration the method is "http", which needs the core, so --no-core
    // leaves the run no way to measure. That is a refused run with exit code 1 and a summary,
    // unlike the bad input below, which ends with 2 and prints nothing to standard output.
    const CommandResult refused = runCommand(cli(), env.args({"delay", "--sub", env.links, "--no-core"}));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(env.lines(refused.out).back()["ran"], false);
    // The newline in front requires the message to be a line of its own with other error output
    // before it.
    EXPECT_TRUE(refused.err.contains("\nthe delay run was refused (see the log)\n"));

    const QString list = env.dir.filePath(QStringLiteral("list.json"));
    writeFile(list, "[]");
    const struct {
        const char *name;
        QStringList args;
    } cases[] = {
        {"neither", {"delay"}},
        {"both", {"delay", "--sub", env.links, "--nodes", env.links}},
        {"unreadable", {"delay", "--sub", env.dir.filePath("missing.txt")}},
        {"not an object", {"delay", "--sub", env.links, "--config", list}},
        {"unknown option", {"delay", "--sub", env.links, "--fast"}},
        {"unknown node", {"delay", "--sub", env.links, "--single", "far"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult run = runCommand(cli(), env.args(c.args));
        EXPECT_EQ(run.exitCode, 2);
        // After trimming, no newline may remain, so the message is one line at most.
        EXPECT_EQ(run.err.trimmed().count('\n'), 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}
