// Stopping on a signal, starting again on the same ports, and the shape of the log.

#include "CoreHarness.h"
#include "SilentServer.h"

#include "support/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <csignal>

using namespace standintest;

namespace {

// These bytes go into the configuration through yaml() and follow "Bearer " in each controller
// request, so both uses have to share the constant.
const QByteArray kSecret = "L1sBkKeMz8459917";

// One configuration serves the whole file. The enabled tun section is what the log test's "[TUN]
// enabled" check rests on, and the group name Vorla is the one that its PUT request addresses.
QByteArray yaml(quint16 mixed, quint16 controller)
{
    return config(mixed, controller, kSecret,
                  "proxies:\n  - {name: a, type: ss, server: 127.0.0.2, port: 1}\n"
                  "proxy-groups:\n  - {name: Vorla, type: select, proxies: [a, DIRECT]}\n"
                  "tun:\n  enable: true\n  device: tesmer\n  stack: gvisor\n"
                  "rules:\n  - MATCH,Vorla\n");
}

}  // namespace

class StandinShutdown : public ::testing::TestWithParam<int> {};

TEST_P(StandinShutdown, ClosesEverythingAndExitsZero)
{
    const quint16 mixed = freePort();
    const quint16 controller = freePort();
    SilentServer target;
    CoreProcess core;
    ASSERT_TRUE(core.startWithConfig(yaml(mixed, controller)));

    // Open work at the time of the signal: a keep-alive controller connection and a relay.
    QTcpSocket api;
    api.connectToHost(QHostAddress::LocalHost, controller);
    ASSERT_TRUE(api.waitForConnected(int(deadline(5s).count())));
    // No "Connection: close" is sent, so under HTTP/1.1 the connection stays open after the
    // answer. Waiting for the first bytes proves the core has served it before the signal comes.
    api.write("GET /version HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kSecret + "\r\n\r\n");
    ASSERT_TRUE(testutil::waitUntil([&] { return api.bytesAvailable() > 0; }, deadline(10s)));
    QTcpSocket relay;
    relay.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", mixed));
    relay.connectToHost(QHostAddress(QHostAddress::LocalHost), target.port());
    // With an HTTP proxy set, Qt reports the socket as connected only once the CONNECT has been
    // accepted, so the tunnel is up when the signal is sent.
    ASSERT_TRUE(relay.waitForConnected(int(deadline(10s).count())));

    // Started before the signal, so the measured time covers delivery, shutdown and process exit.
    // elapsed() counts milliseconds, and the deadline it is compared with must be in the same
    // unit.
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    core.sendSignal(GetParam());
    ASSERT_TRUE(core.waitForExit(deadline(10s)));
    // Well before the client's kill, 5 s after its request.
    EXPECT_LT(sinceSignal.elapsed(), deadline(3s).count());
    EXPECT_EQ(core.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(core.exitCode(), 0);
    // The sockets learn of the close only while events are processed, so their states are polled
    // instead of being read once after the exit.
    EXPECT_TRUE(testutil::waitUntil(
        [&] {
            return api.state() == QAbstractSocket::UnconnectedState
                   && relay.state() == QAbstractSocket::UnconnectedState;
        },
        deadline(10s)));
    EXPECT_TRUE(testutil::waitUntil([&] { return target.closedByPeer() == 1; }, deadline(10s)));

    // The client checks that the controller port can be bound before the next start.
    {
        // The inner block destroys the probe and frees the port. Left open, it would itself keep
        // the next core from binding the controller port.
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, controller)) << probe.errorString().toStdString();
    }
    // And the next core takes the same ports at once.
    CoreProcess next;
    ASSERT_TRUE(next.startWithConfig(yaml(mixed, controller))) << next.err().constData();
    EXPECT_EQ(rest("GET", controller, "/version", {}, "Bearer " + kSecret).status, 200);
}

// The suffixes yield test names ending in "/Term" and "/Int". GoogleTest requires them to be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(Signals, StandinShutdown, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto &info) { return info.param == SIGTERM ? "Term" : "Int"; });

// This plain test can share the suite name because the parameterised one is registered under the
// prefix "Signals/".
TEST(StandinShutdown, SignalWhileWaitingForInputExitsZero)
{
    CoreProcess core;
    // Standard input stays open: the core is still waiting for the end of its input.
    core.start({QStringLiteral("-d"), QDir::tempPath(), QStringLiteral("-f"), QStringLiteral("-")},
               framedContainer(yaml(freePort(), freePort())), false);
    // A SIGTERM that came before the handler was installed would kill the process by default
    // action, and exitStatus() would then be CrashExit, not NormalExit.
    ASSERT_TRUE(core.waitUntilHandlingSignals());
    testutil::processEvents(100ms);
    ASSERT_TRUE(core.running());
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    core.sendSignal(SIGTERM);
    ASSERT_TRUE(core.waitForExit(deadline(10s)));
    EXPECT_LT(sinceSignal.elapsed(), deadline(3s).count());
    EXPECT_EQ(core.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(core.exitCode(), 0);
}

TEST(StandinStart, AnOccupiedPortEndsTheRun)
{
    for (const bool controllerTaken : {false, true}) {
        SCOPED_TRACE(controllerTaken ? "controller port taken" : "mixed port taken");
        QTcpServer occupant;
        ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
        // Exactly one port is taken in each round. With controllerTaken true, mixed comes from
        // freePort() and controller is the occupant's port, so the failure can be put down to that
        // port alone.
        const quint16 mixed = controllerTaken ? freePort() : occupant.serverPort();
        const quint16 controller = controllerTaken ? occupant.serverPort() : freePort();
        CoreProcess core;
        core.start({QStringLiteral("-d"), QDir::tempPath(), QStringLiteral("-f"), QStringLiteral("-")},
                   framedContainer(yaml(mixed, controller)));
        ASSERT_TRUE(core.waitForExit(10s));
        EXPECT_EQ(core.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(core.exitCode(), 0);
        EXPECT_TRUE(core.err().contains("level=fatal")) << core.out().constData();
        EXPECT_FALSE(core.out().contains("msg=\"ready:"));
    }
}

TEST(StandinLog, EveryLineHasTheCoreForm)
{
    const quint16 mixed = freePort();
    const quint16 controller = freePort();
    CoreProcess core;
    ASSERT_TRUE(core.startWithConfig(yaml(mixed, controller)));
    rest("PATCH", controller, "/configs", R"({"tun":{"enable":false}})", "Bearer " + kSecret);
    rest("PUT", controller, "/proxies/Vorla", R"({"name":"DIRECT"})", "Bearer " + kSecret);
    // The signal follows both requests, and the output is read only after the exit, so the log
    // under test is complete.
    core.sendSignal(SIGTERM);
    ASSERT_TRUE(core.waitForExit(deadline(10s)));

    // Quotes inside a message must be escaped: msg="a\"b" matches, msg="a"b" does not. "fatal" is
    // not among the levels, so such a line fails the test too.
    const QRegularExpression line(
        R"re(^time="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)" level=(debug|info|warning|error) msg="([^"\\]|\\.)*"$)re");
    // Trimming removes the final newline, which would otherwise give an empty last element that
    // cannot match the expression.
    const QList<QByteArray> lines = core.out().trimmed().split('\n');
    ASSERT_GE(lines.size(), 3);
    for (const QByteArray &text : lines)
        EXPECT_TRUE(line.match(QString::fromUtf8(text)).hasMatch()) << text.constData();
    // The client always logs TUN lines, whatever its rate limit.
    EXPECT_TRUE(core.out().contains("[TUN] enabled"));
    EXPECT_TRUE(core.out().contains("[TUN] disabled"));
    EXPECT_TRUE(core.err().isEmpty()) << core.err().constData();
}
