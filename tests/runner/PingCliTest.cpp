/*
 * Drives the tesmer-cli binary as a separate process and judges it by exit code, standard output
 * and standard error. Each test builds a PingCliEnv, which holds a live loopback listener and two
 * adapter lists in a temporary directory, then passes their port and paths on the command line.
 * Answers are read from standard output as one JSON object per line, while the choice of adapter
 * and the failed attempts are checked in the log text on standard error. A call that gets an
 * answer, even an error answer, exits 0; unusable arguments or files exit 2.
 */
#include "support/LoopbackListeners.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testutil;
using tamsel::Json;

namespace {

// The binary must lie in the same directory as the test executable, and a QCoreApplication must
// exist before this is called.
QString cli()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli");
}

std::vector<Json> jsonLines(const QByteArray &out)
{
    std::vector<Json> lines;
    for (const QByteArray &line : out.trimmed().split('\n')) {
        // Splitting empty output still yields one empty piece, so skipping it gives an empty
        // vector instead of a parse error.
        if (!line.isEmpty())
            lines.push_back(Json::parse(line.toStdString()));
    }
    return lines;
}

struct PingCliEnv {
    PingCliEnv()
    {
        // A server socket otherwise takes the application-wide proxy, which may be unable to
        // listen.
        listening.setProxy(QNetworkProxy::NoProxy);
        // No port is given, so the system picks a free one and tests read it back with
        // serverPort(). Nothing accepts the connections: the system completes the handshake from
        // the listen backlog, which is enough for a connect to succeed.
        EXPECT_TRUE(listening.listen(QHostAddress(QHostAddress::LocalHost)));
        writeFile(physical,
                  R"([{"name":"lo","index":1,"up":true,"loopback":true,"pointToPoint":false,"ipv4":["127.0.0.1"]},
            {"name":"tun0","index":4,"up":true,"loopback":false,"pointToPoint":true,"ipv4":["198.18.0.1"]},
            {"name":"eth9","index":9,"up":true,"loopback":false,"pointToPoint":false,"ipv4":["169.254.1.1","10.1.2.3"]}])");
        writeFile(virtualOnly,
                  R"([{"name":"lo","index":1,"up":true,"loopback":true,"pointToPoint":false,"ipv4":["127.0.0.1"]},
            {"name":"clash0","index":5,"up":true,"loopback":false,"pointToPoint":false,"ipv4":["198.18.0.1"]}])");
    }
    QString file(const char *name, const QByteArray &content) const
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        writeFile(path, content);
        return path;
    }
    // Leaves out timeoutMs, which is why the log checks below expect timeout=5000ms.
    QString target(quint16 port) const { return QStringLiteral(R"({"host":"127.0.0.1","port":%1})").arg(port); }

    // Declared before the two paths because their initializers call it; its destructor removes the
    // files.
    QTemporaryDir dir;
    QTcpServer listening;
    QString physical = dir.filePath(QStringLiteral("physical.json"));
    QString virtualOnly = dir.filePath(QStringLiteral("virtual.json"));
};

}  // namespace

TEST(PingCli, InterfaceIsTheFirstPhysicalOne)
{
    PingCliEnv env;
    // Finding no physical adapter is a normal result: index 0, null name and address, exit code 0.
    const struct {
        QString file;
        const char *expected;
    } cases[] = {
        {env.physical, R"({"index":9,"name":"eth9","address":"10.1.2.3"})"},
        {env.virtualOnly, R"({"index":0,"name":null,"address":null})"},
    };
    for (const auto &c : cases) {
        const CommandResult run = runCommand(cli(), {"ping", "interface", "--interfaces", c.file});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Compares raw bytes, so key order, spacing and the single closing newline all count.
        EXPECT_EQ(run.out, QByteArray(c.expected) + '\n');
    }
}

TEST(PingCli, CallPrintsALinePerAnswer)
{
    PingCliEnv env;
    const quint16 port = env.listening.serverPort();
    const QString refused = env.target(refusedPort(QHostAddress(QHostAddress::LocalHost)));
    const CommandResult ok =
        runCommand(cli(), {"ping", "call", "tcpPing", env.target(port), "--interfaces", env.physical});
    ASSERT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    std::vector<Json> lines = jsonLines(ok.out);
    // Fatal, because the checks below index lines[0].
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["answer"], "success");
    EXPECT_GE(lines[0]["value"].get<int>(), 0);
    // Null although an adapter was picked: the log check below finds ifIndex=9 for the same run.
    EXPECT_TRUE(lines[0]["boundTo"].is_null());
    EXPECT_TRUE(lines[0]["elapsedMs"].is_number_integer());
    // Pins the order in which the keys are printed. It is not alphabetical, so a JSON type that
    // sorts its keys would fail here.
    EXPECT_EQ(std::vector<std::string>({"answer", "value", "boundTo", "elapsedMs"}), [&] {
        std::vector<std::string> keys;
        for (const auto &item : lines[0].items())
            keys.push_back(item.key());
        return keys;
    }());
    EXPECT_TRUE(ok.err.contains(
        QStringLiteral("[NativeTcpPing/linux] → tcpPing 127.0.0.1:%1 (timeout=5000ms, ifIndex=9)").arg(port).toUtf8()))
        << ok.err.toStdString();

    // The length of expected is also the number of lines required. "ok" stands for success with a
    // value of 0 or more, "-1" for success with the value -1, and other text must match the whole
    // line. Port 65536 is one past the highest port; 4294967376 is 2^32 + 80, so cutting it to 32
    // bits would turn it into the valid port 80. With both addresses refused there is still one
    // line, since a call answers once and not per address.
    const struct {
        const char *name;
        QStringList args;
        std::vector<const char *> expected;  // compact lines, "success" lines by answer and value only
    } cases[] = {
        {"not implemented", {"tcpPong", env.target(port)}, {R"({"answer":"notImplemented"})"}},
        {"no arguments", {"tcpPing"}, {R"({"answer":"error","code":"BAD_ARGS","message":"arguments missing"})"}},
        {"bad port",
         {"tcpPing", R"({"host":"127.0.0.1","port":65536})"},
         {R"({"answer":"error","code":"BAD_ARGS","message":"host/port invalid"})"}},
        {"64-bit port",
         {"tcpPing", R"({"host":"127.0.0.1","port":4294967376})"},
         {R"({"answer":"error","code":"BAD_ARGS","message":"host/port invalid"})"}},
        {"refused", {"tcpPing", refused}, {"-1"}},
        {"parallel", {"tcpPing", env.target(port), "--parallel", "3"}, {"ok", "ok", "ok"}},
        {"resolved name",
         {"tcpPing", QStringLiteral(R"({"host":"node.test","port":%1,"timeoutMs":2000})").arg(port), "--resolve",
          "node.test=127.0.0.1"},
         {"ok"}},
        {"both addresses refused",
         {"tcpPing", QString(refused).replace("127.0.0.1", "node.test"), "--resolve", "node.test=127.0.0.1,127.0.0.1"},
         {"-1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult run = runCommand(cli(), QStringList{"ping", "call"} + c.args);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        lines = jsonLines(run.out);
        // Fatal, because expected is indexed by the same i; a mismatch ends the whole test, not
        // just this case.
        ASSERT_EQ(lines.size(), c.expected.size()) << run.out.toStdString();
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string expected = c.expected[i];
            if (expected == "ok") {
                EXPECT_EQ(lines[i]["answer"], "success");
                EXPECT_GE(lines[i]["value"].get<int>(), 0);
            } else if (expected == "-1") {
                EXPECT_EQ(lines[i]["answer"], "success");
                EXPECT_EQ(lines[i]["value"], -1);
            } else {
                EXPECT_EQ(tamsel::dumpCompact(lines[i]), expected);
            }
        }
    }
}

// Lists the same refusing address twice and counts the failure marks in the log. Two marks show
// that the second address is tried after the first fails and that duplicates are not merged.
TEST(PingCli, BothAddressesAreTried)
{
    PingCliEnv env;
    const quint16 refused = refusedPort(QHostAddress(QHostAddress::LocalHost));
    const CommandResult run =
        runCommand(cli(), {"ping", "call", "tcpPing", QStringLiteral(R"({"host":"node.test","port":%1})").arg(refused),
                           "--resolve", "node.test=127.0.0.1,127.0.0.1", "--interfaces", env.virtualOnly});
    EXPECT_EQ(run.exitCode, 0);
    // The virtual-only list offers no usable adapter, so the log must name the default route
    // instead of an ifIndex.
    EXPECT_TRUE(run.err.contains("(timeout=5000ms, <none, fallback default route>)")) << run.err.toStdString();
    EXPECT_EQ(run.err.count("[NativeTcpPing/linux] ✗ "), 2) << run.err.toStdString();
}

TEST(PingCli, BadUsageExitsTwoWithOneLine)
{
    PingCliEnv env;
    const QString target = env.target(env.listening.serverPort());
    // Each of these files is wrong in one way: an object instead of an array, no pointToPoint key,
    // an IPv6 address under ipv4, a negative index, and JSON that is cut off.
    const QString notArray = env.file("object.json", R"({"name":"eth0"})");
    const QString missingKey =
        env.file("missing.json", R"([{"name":"eth0","index":2,"up":true,"loopback":false,"ipv4":[]}])");
    const QString badAddress =
        env.file("address.json",
                 R"([{"name":"eth0","index":2,"up":true,"loopback":false,"pointToPoint":false,"ipv4":["::1"]}])");
    const QString badIndex = env.file(
        "index.json", R"([{"name":"eth0","index":-1,"up":true,"loopback":false,"pointToPoint":false,"ipv4":[]}])");
    const QString notJson = env.file("broken.json", "[{");
    // The target is valid wherever it appears, so the fault lies in what follows it. Text that is
    // not JSON, such as {host, counts as bad usage, while well-formed JSON with a bad port gets a
    // BAD_ARGS answer and exit code 0 in the test above. absent.json is never written.
    const QList<QStringList> cases = {
        {"ping", "call"},
        {"ping", "call", "tcpPing", "{host"},
        {"ping", "call", "tcpPing", target, "extra"},
        {"ping", "call", "tcpPing", target, "--parallel", "0"},
        {"ping", "call", "tcpPing", target, "--parallel", "many"},
        {"ping", "call", "tcpPing", target, "--interfaces", env.dir.filePath("absent.json")},
        {"ping", "call", "tcpPing", target, "--interfaces", notArray},
        {"ping", "call", "tcpPing", target, "--interfaces", missingKey},
        {"ping", "call", "tcpPing", target, "--interfaces", badAddress},
        {"ping", "call", "tcpPing", target, "--interfaces", badIndex},
        {"ping", "call", "tcpPing", target, "--interfaces", notJson},
        {"ping", "call", "tcpPing", target, "--resolve", "node.test"},
        {"ping", "call", "tcpPing", target, "--resolve", "=127.0.0.1"},
        {"ping", "call", "tcpPing", target, "--resolve", "node.test=localhost"},
        {"ping", "call", "tcpPing", target, "--resolve", "node.test=127.0.0.1,"},
        {"ping", "call", "tcpPing", target, "--unknown"},
        {"ping", "interface", "extra"},
        {"ping", "interface", "--interfaces", missingKey},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const CommandResult run = runCommand(cli(), args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        // One newline means one line of error text, with no usage listing after it.
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
}
