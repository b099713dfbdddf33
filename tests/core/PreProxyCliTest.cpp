/*
 * Runs the tesmer-cli binary as a child process and checks what a caller of its preproxy commands
 * sees: exit code, standard output and standard error. The config tests pass a JSON file and
 * inspect the printed text; the start tests add local listeners as nodes, then read the JSON
 * result and try the proxy port. Tests write their files into temporary directories of their own
 * and share just kConfig and the binary. StartEnv opens its listeners before it writes the
 * configuration, because that text carries their port numbers.
 */
#include "core/ProfileEnv.h"
#include "standin/CoreHarness.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <set>

using namespace std::chrono_literals;
using tamsel::Json;

// tesmer-cli preproxy config, run as a real child process on a configuration file.
namespace {

// Looks beside the running test executable, not in PATH or the working directory, so both binaries
// must land in one directory. Needs a live QCoreApplication, so don't call it from a static
// initialiser.
QString cli()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tesmer-cli"));
}

const QByteArray kConfig = R"({"preProxy": {"enabled": true, "nodes": [
    {"name": "first", "type": "ss", "server": "a.example", "port": 8388, "cipher": "aes-128-gcm", "password": "pw"},
    {"name": "second", "type": "ss", "server": "b.example", "port": 443}]}})";

TEST(PreProxyCli, ConfigPrintsEitherTextWithAFreshSecret)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.json"));
    testutil::writeFile(path, kConfig);
    const QStringList common = {"preproxy",     "config", "--config",          path,
                                "--mixed-port", "20000",  "--controller-port", "20100"};
    const auto full = testutil::runCommand(cli(), common);
    ASSERT_EQ(full.exitCode, 0) << full.err.toStdString();
    const QString text = QString::fromUtf8(full.out);
    // The port passed is 20000 and the text says 20001: the pre-proxy listens one above the mixed
    // port, while the controller port goes through unchanged. The match stops at the opening quote
    // because the secret differs from run to run.
    EXPECT_TRUE(text.startsWith("# 前置代理配置 - 桌面 HTTP 代理模式\n\nmixed-port: 20001\n"
                                "external-controller: 127.0.0.1:20100\nsecret: \""));
    EXPECT_TRUE(text.contains("  - name: PreProxy\n    type: ss\n    server: a.example\n"));
    // Demands exactly 16 letters or digits between the quotes; group 1 is the value compared
    // between the two runs.
    const QRegularExpression secret(QStringLiteral("secret: \"([A-Za-z0-9]{16})\""));
    const auto first = secret.match(text);
    ASSERT_TRUE(first.hasMatch());

    const auto minimal = testutil::runCommand(cli(), common + QStringList{"--minimal"});
    ASSERT_EQ(minimal.exitCode, 0) << minimal.err.toStdString();
    const QString minimalText = QString::fromUtf8(minimal.out);
    EXPECT_TRUE(minimalText.startsWith("# 最小配置 - 仅包含前置代理节点\nmixed-port: 20001\n"
                                       "external-controller: 127.0.0.1:20100\n"));
    EXPECT_TRUE(minimalText.contains("  - name: Vorla\n"));
    // Both runs read the same file with the same ports, so a secret taken from the input would
    // come out equal here.
    EXPECT_NE(secret.match(minimalText).captured(1), first.captured(1));
}

TEST(PreProxyCli, FailuresAndBadInput)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.json"));
    testutil::writeFile(path, kConfig);
    const QString empty = dir.filePath(QStringLiteral("empty.json"));
    testutil::writeFile(empty, "{}");
    // Exit code 1 stands for a readable configuration that yields no text, such as mixed port
    // 65535, whose successor 65536 is no port. Exit code 2 stands for input turned down earlier: a
    // missing file, a refused port or no arguments.
    const struct {
        QStringList args;
        int exitCode;
    } cases[] = {
        {{"--config", path, "--mixed-port", "65535"}, 1},
        {{"--config", empty}, 1},
        {{"--config", empty, "--minimal"}, 1},
        {{"--config", dir.filePath("missing.json")}, 2},
        {{"--config", path, "--mixed-port", "80"}, 2},
        {{}, 2},
    };
    for (const auto &c : cases) {
        const auto run = testutil::runCommand(cli(), QStringList{"preproxy", "config"} + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        // Output stays empty on failure, so a caller that redirects it to a file never gets half a
        // configuration.
        EXPECT_TRUE(run.out.isEmpty()) << c.args.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
}

// A configuration whose first node does not answer and whose other two do.
struct StartEnv {
    StartEnv() : profile(dir.filePath(QStringLiteral("profile")))
    {
        EXPECT_TRUE(b.listen(QHostAddress(QStringLiteral("127.0.0.3"))));
        EXPECT_TRUE(c.listen(QHostAddress(QStringLiteral("127.0.0.4"))));
        const QString nodes = QStringLiteral(R"({"preProxy": {"enabled": true, "nodes": [
            {"name": "silent", "type": "ss", "server": "127.0.0.2", "port": %1, "cipher": "aes-128-gcm", "password": "pw"},
            {"name": "b", "type": "ss", "server": "127.0.0.3", "port": %2, "cipher": "aes-128-gcm", "password": "pw"},
            {"name": "c", "type": "ss", "server": "127.0.0.4", "port": %3, "cipher": "aes-128-gcm", "password": "pw"}]}})")
                                  .arg(standintest::freePort(QHostAddress(QStringLiteral("127.0.0.2"))))
                                  .arg(b.serverPort())
                                  .arg(c.serverPort());
        testutil::writeFile(config, nodes.toUtf8());
    }
    // Callers pass preProxyPort - 1, because the pre-proxy takes the port above the mixed one. The
    // data directory lies inside dir and goes away with it.
    QStringList args(int mixedPort) const
    {
        return {"preproxy",
                "start",
                "--config",
                config,
                "--mixed-port",
                QString::number(mixedPort),
                "--controller-port",
                QString::number(controllerPort),
                "--data",
                dir.filePath(QStringLiteral("data"))};
    }
    // True once a TCP connection on loopback succeeds; nothing is sent, so it shows a listener and
    // not a working proxy.
    bool answers(int port) const
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        return socket.waitForConnected(2000);
    }

    // Must stay the first member: profile and config are initialised from it, and being destroyed
    // last it outlives their use.
    QTemporaryDir dir;
    coretest::ProfileEnv profile;
    // The system completes connections to a listening socket by itself, so no code has to accept
    // them for a probe to succeed.
    QTcpServer b, c;
    QString config = dir.filePath(QStringLiteral("app.json"));
    int preProxyPort = standintest::freePort();
    int controllerPort = standintest::freePort();
};

TEST(PreProxyCli, StartRanksStartsAndStopsAgain)
{
    StartEnv env;
    const auto run = testutil::runCommand(cli(), env.args(env.preProxyPort - 1));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Parses the whole of standard output, so a single log line printed there would break the
    // test.
    const Json out = Json::parse(run.out.toStdString());
    EXPECT_EQ(out["started"], true);
    EXPECT_EQ(out["port"], env.preProxyPort);
    EXPECT_EQ(out["status"], "running");
    ASSERT_TRUE(out["node"].is_string());
    // b and c answer in some order; the silent node is dropped
    const std::set<std::string> ranked = {out["node"].get<std::string>(), out["backups"][0].get<std::string>()};
    EXPECT_EQ(ranked, (std::set<std::string>{"b", "c"}));
    EXPECT_EQ(out["backups"].size(), 1u);
    EXPECT_EQ(QList<QByteArray>(run.out.trimmed().split('\n')).size(), 1);
    EXPECT_TRUE(run.err.contains("[PreProxyService] ✅ 桌面内核已启动")) << "logs go to stderr";
    EXPECT_FALSE(env.answers(env.preProxyPort)) << "the core is stopped before the command exits";
}

TEST(PreProxyCli, HoldRunsUntilStandardInputClosesOrASignal)
{
    for (const bool bySignal : {false, true}) {
        // A new environment for each pass gives the second run its own ports, listeners and data
        // directory.
        StartEnv env;
        QProcess held;
        held.start(cli(), env.args(env.preProxyPort - 1) + QStringList{"--hold"});
        ASSERT_TRUE(held.waitForStarted());
        QByteArray out;
        // Output can arrive in pieces, so it is gathered until the newline that ends the JSON
        // line; parsing sooner could meet half an object.
        ASSERT_TRUE(testutil::waitUntil(
            [&] {
                out += held.readAllStandardOutput();
                return out.contains('\n');
            },
            standintest::deadline(30s)));
        EXPECT_EQ(Json::parse(out.toStdString())["started"], true);
        // Checked while the command is held, so that the refusal after it ends proves a stop and
        // not a start that never worked.
        EXPECT_TRUE(env.answers(env.preProxyPort)) << bySignal;
        if (bySignal)
            ::kill(pid_t(held.processId()), SIGTERM);
        else
            held.closeWriteChannel();
        ASSERT_TRUE(
            testutil::waitUntil([&] { return held.state() == QProcess::NotRunning; }, standintest::deadline(30s)));
        // A process ended by the default action of SIGTERM would count as CrashExit, so this shows
        // the command handles the signal and shuts down itself.
        EXPECT_EQ(held.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(held.exitCode(), 0) << bySignal;
        EXPECT_FALSE(env.answers(env.preProxyPort)) << bySignal;
    }
}

TEST(PreProxyCli, StartFailuresAndBadInput)
{
    StartEnv env;
    const QString empty = env.dir.filePath(QStringLiteral("empty.json"));
    testutil::writeFile(empty, "{}");
    // Exit code 1 still prints a JSON result, exit code 2 prints none. With mixed port 65535 the
    // nodes are ranked before the port fails, so node and backups are filled in; an empty
    // configuration leaves them null and empty.
    const struct {
        QStringList args;
        int exitCode;
        const char *json;  // "": nothing on standard output
    } cases[] = {
        {env.args(65535), 1, R"({"started":false,"port":null,"node":"b","backups":["c"],"status":"failed"})"},
        {QStringList{"preproxy", "start", "--config", empty}, 1,
         R"({"started":false,"port":null,"node":null,"backups":[],"status":null})"},
        {QStringList{"preproxy", "start"}, 2, ""},
        {QStringList{"preproxy", "start", "--config", env.dir.filePath("missing.json")}, 2, ""},
        {QStringList{"preproxy", "start", "--config", empty, "--mixed-port", "99999"}, 2, ""},
    };
    for (const auto &c : cases) {
        const auto run = testutil::runCommand(cli(), c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString() << run.err.toStdString();
        if (*c.json) {
            const Json out = Json::parse(run.out.toStdString());
            Json expected = Json::parse(c.json);
            // the ranking of b and c may go either way
            if (out["node"].is_string() && expected["node"].is_string()) {
                // Takes over just the two fields that depend on timing; started, port and status
                // are still compared with the table.
                expected["node"] = out["node"];
                expected["backups"] = out["backups"];
            }
            EXPECT_EQ(out, expected) << c.args.join(' ').toStdString();
        } else {
            EXPECT_TRUE(run.out.isEmpty());
            // No newline after trimming means the error is a single line, not a log or a usage
            // text.
            EXPECT_EQ(run.err.trimmed().count('\n'), 0) << run.err.toStdString();
        }
    }
}

}  // namespace
