/*
 * Tests the Linux handler behind the tcpPing channel, from its argument checks through name
 * lookup, choice of interface and connect to the answer. PingEnv builds a handler over a fixed
 * list of adapters and, if wanted, a fake resolver, and sends calls through the same channel type
 * the application uses. Good arguments lead to a value, either the connect time in milliseconds or
 * -1 for a failed probe; errors are for bad arguments. Since -1 covers several failures, the tests
 * tell them apart by elapsed time, log lines and the recorded bind address.
 */
#include "runner/PingTestSupport.h"

#include "connection/NativeTcpPing.h"
#include "platform/HandledMethodChannel.h"
#include "support/LoopbackListeners.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Json.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace testutil;
using namespace pingtest;
using tamsel::Json;
using tamsel::MethodCallAnswer;
using tesmer::NativeTcpPingHandler;
using tesmer::NetworkAdapter;

namespace {

// The IPv4 loopback address, 127.0.0.1.
const QHostAddress kLoopback(QHostAddress::LocalHost);

// A handler over a fixed interface list and, when given, fixed names.
struct PingEnv {
    // With no adapters given, no interface can be chosen and probes follow the default route.
    explicit PingEnv(QList<NetworkAdapter> adapters = {},
                     QHash<QByteArray, std::vector<tesmer::ResolvedEndpoint>> names = {}, int threads = 8)
    {
        NativeTcpPingHandler::Options options;
        options.adapters = std::make_unique<tesmer::FixedNetworkAdapters>(std::move(adapters));
        // An empty map leaves the resolver option unset. A test that wants a lookup to fail must
        // therefore pass a map holding some other name.
        if (!names.isEmpty())
            options.resolver = std::make_unique<FakeResolver>(std::move(names), resolved);
        options.maxProbeThreads = threads;
        options.onProbeDone = [this](tamsel::MethodReply &, const tesmer::ProbeResult &result) {
            // boundTo has no mutex of its own and shares the fake resolver's, here and in bound().
            const QMutexLocker lock(&resolved->mutex);
            boundTo.append(result.boundTo);
        };
        handler = std::make_unique<NativeTcpPingHandler>(std::move(options));
    }

    // One call through the channel the application uses.
    MethodCallAnswer call(const QString &method, const Json &arguments)
    {
        // The channel lives for this one call, while the handler stays for the next.
        tamsel::HandledMethodChannel channel(tamsel::NativeTcpPing::kChannelName, *handler);
        return runSync(channel.invokeMethod(method, arguments), 30s);
    }
    // Returns the connect time, or -1 when the probe failed. For a name in the fake resolver the
    // connect goes to the endpoint listed there, so the port given here may differ from the one
    // reached.
    int ping(const QString &host, quint16 port, int timeoutMs = 5000)
    {
        const MethodCallAnswer answer =
            call(QStringLiteral("tcpPing"), {{"host", host.toStdString()}, {"port", port}, {"timeoutMs", timeoutMs}});
        EXPECT_EQ(answer.kind, MethodCallAnswer::Kind::value);
        return answer.value.get<int>();
    }
    // Holds one entry for each finished probe; an empty string means that the socket was not bound
    // to an address.
    QStringList bound() const
    {
        const QMutexLocker lock(&resolved->mutex);
        return boundTo;
    }

    std::shared_ptr<FakeResolver::Shared> resolved = std::make_shared<FakeResolver::Shared>();
    QStringList boundTo;
    // Declared last so that it is destroyed first: its callback uses boundTo and the shared mutex
    // through this object, and both must still exist while probes end.
    std::unique_ptr<NativeTcpPingHandler> handler;
};

struct Listening {
    Listening()
    {
        // Keeps an application-wide Qt proxy from being applied to this server.
        server.setProxy(QNetworkProxy::NoProxy);
        // With no port given the system picks a free one, which port() then reports.
        EXPECT_TRUE(server.listen(kLoopback));
    }
    quint16 port() const { return server.serverPort(); }
    QTcpServer server;
};

}  // namespace

// Calls the handler directly and not through a channel, so that the number of answers can be read
// as soon as the call returns.
TEST(NativeTcpPingArguments, BadCallsAreAnsweredAtOnce)
{
    // 65536 is one above the largest port. 4294967376 is 2^32 + 80, which would turn into the
    // valid port 80 if it were cut to 32 bits.
    const struct {
        const char *method;
        const char *arguments;
        MethodCallAnswer::Kind kind;
        const char *message;
    } cases[] = {
        {"tcpPong", R"({"host":"127.0.0.1","port":80})", MethodCallAnswer::Kind::notImplemented, ""},
        {"TcpPing", R"({"host":"127.0.0.1","port":80})", MethodCallAnswer::Kind::notImplemented, ""},
        {"tcpPing", "null", MethodCallAnswer::Kind::error, "arguments missing"},
        {"tcpPing", R"(["127.0.0.1",80])", MethodCallAnswer::Kind::error, "arguments missing"},
        {"tcpPing", R"("127.0.0.1:80")", MethodCallAnswer::Kind::error, "arguments missing"},
        {"tcpPing", "{}", MethodCallAnswer::Kind::error, "host/port invalid"},
        {"tcpPing", R"({"host":"","port":80})", MethodCallAnswer::Kind::error, "host/port invalid"},
        {"tcpPing", R"({"host":7,"port":80})", MethodCallAnswer::Kind::error, "host/port invalid"},
        {"tcpPing", R"({"host":"127.0.0.1"})", MethodCallAnswer::Kind::error, "host/port invalid"},
        {"tcpPing", R"({"host":"127.0.0.1","port":0})", MethodCallAnswer::Kind::error, "host/port invalid"},
        {"tcpPing", R"({"host":"127.0.0.1","port":-80})", MethodCallAnswer::Kind::error, "host/port invalid"},
        {"tcpPing", R"({"host":"127.0.0.1","port":65536})", MethodCallAnswer::Kind::error, "host/port invalid"},
        // The codec sends these as a 64-bit integer, a real and a text: no 32-bit port.
        {"tcpPing", R"({"host":"127.0.0.1","port":4294967376})", MethodCallAnswer::Kind::error, "host/port invalid"},
        {"tcpPing", R"({"host":"127.0.0.1","port":80.0})", MethodCallAnswer::Kind::error, "host/port invalid"},
        {"tcpPing", R"({"host":"127.0.0.1","port":"80"})", MethodCallAnswer::Kind::error, "host/port invalid"},
        {"tcpPing", R"({"host":"127.0.0.1","port":true})", MethodCallAnswer::Kind::error, "host/port invalid"},
    };
    PingEnv env;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.arguments);
        auto reply = std::make_shared<RecordingReply>();
        // Unknown methods go the same way as bad arguments; "TcpPing" among them shows that the
        // method name is matched by case.
        env.handler->handleMethodCall(QString::fromLatin1(c.method), Json::parse(c.arguments), reply);
        // Answered inside the call, before any thread could run.
        ASSERT_EQ(reply->count(), 1);
        const MethodCallAnswer answer = reply->answers().front();
        EXPECT_EQ(answer.kind, c.kind);
        // Only an error carries a code and a message, so the rows for unknown methods leave theirs
        // empty.
        if (c.kind == MethodCallAnswer::Kind::error) {
            EXPECT_EQ(answer.errorCode, QStringLiteral("BAD_ARGS"));
            EXPECT_EQ(answer.errorMessage, QString::fromLatin1(c.message));
        }
    }
}

// A missing or unusable time-out does not reject the call as a bad port does; 5000 ms takes its
// place.
TEST(NativeTcpPingArguments, AcceptedCallsReachTheProbe)
{
    // 8589934592 is 2^33, whose low 32 bits are all zero: cut to 32 bits it would be a time-out of
    // 0 ms, not the expected 5000. The real 250.0 and the text "250" are not accepted as integers
    // either.
    const struct {
        const char *arguments;
        int port;
        const char *timeout;
    } cases[] = {
        {R"({"host":"node.test","port":65535,"timeoutMs":250})", 65535, " (timeout=250ms, "},
        {R"({"host":"node.test","port":1})", 1, " (timeout=5000ms, "},
        {R"({"host":"node.test","port":443,"timeoutMs":8589934592})", 443, " (timeout=5000ms, "},
        {R"({"host":"node.test","port":443,"timeoutMs":250.0})", 443, " (timeout=5000ms, "},
        {R"({"host":"node.test","port":443,"timeoutMs":"250"})", 443, " (timeout=5000ms, "},
        {R"({"host":"node.test","port":443,"timeoutMs":null,"extra":1})", 443, " (timeout=5000ms, "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        // Made before the handler, so it is still there when the handler is destroyed.
        PingLog log;
        // The name resolves to nothing: the probe ends without a connect.
        PingEnv env({}, {{"other.test", {}}});
        const MethodCallAnswer answer = env.call(QStringLiteral("tcpPing"), Json::parse(c.arguments));
        ASSERT_EQ(answer.kind, MethodCallAnswer::Kind::value);
        // A failed lookup is a result, not an error: the answer is a value of -1.
        EXPECT_EQ(answer.value, Json(-1));
        // One lookup per call; the check also guards front() on the next line.
        ASSERT_EQ(env.resolved->asked.size(), 1);
        EXPECT_EQ(env.resolved->asked.front(), qMakePair(QByteArray("node.test"), c.port));
        EXPECT_TRUE(log.contains(QStringLiteral("[NativeTcpPing/linux] → tcpPing node.test:") + QString::number(c.port)
                                 + QString::fromLatin1(c.timeout) + QStringLiteral("<none, fallback default route>)")))
            << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("[NativeTcpPing/linux] ✗ getaddrinfo failed for node.test: -2")));
    }
}

TEST(NativeTcpPingProbe, RefusedLoopbackPortAnswersAtOnce)
{
    PingEnv env;
    const quint16 port = refusedPort(kLoopback);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(env.ping(QStringLiteral("127.0.0.1"), port, 5000), -1);
    // A refusal and a time-out both answer -1. Ending well under the 5000 ms allowed shows that
    // the refusal itself ended the probe.
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST(NativeTcpPingProbe, LocalListenerAnswersItsConnectTime)
{
    PingLog log;
    Listening listening;
    PingEnv env;
    const int ms = env.ping(QStringLiteral("127.0.0.1"), listening.port(), 5000);
    // Zero is a valid time, as a loopback connect can take less than a millisecond.
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 5000);
    EXPECT_TRUE(log.contains(QStringLiteral("[NativeTcpPing/linux] ✓ ")));

    // The application's side takes the handler's answer, not its own socket.
    tamsel::HandledMethodChannel channel(tamsel::NativeTcpPing::kChannelName, *env.handler);
    tamsel::SystemClock clock;
    // The same handler is now reached through the application's class, whose result must be a time
    // and not its mark for a channel without a handler.
    tamsel::NativeTcpPing ping(channel, clock);
    const int viaApp = runSync(ping.tcpPing(QStringLiteral("127.0.0.1"), listening.port(), 5000));
    EXPECT_GE(viaApp, 0);
    EXPECT_NE(viaApp, tamsel::NativeTcpPing::kNoHandler);
}

// The name has two endpoints, the first refused and the second listening. One failed connect must
// not end the probe, and the log shows that they were tried in that order.
TEST(NativeTcpPingProbe, SecondAddressAnswersWhenTheFirstFails)
{
    PingLog log;
    Listening listening;
    PingEnv env({}, {{"node.test", {loopback(refusedPort(kLoopback)), loopback(listening.port())}}});
    EXPECT_GE(env.ping(QStringLiteral("node.test"), 443), 0);
    const QStringList lines = log.lines();
    // A refusal can show up in connect() itself or later as the socket's SO_ERROR, so either text
    // will do. indexOf matches the whole line, hence the .* at both ends.
    const qsizetype failed =
        lines.indexOf(QRegularExpression(QStringLiteral(".*✗ (connect\\(\\) failed|SO_ERROR=).*")));
    const qsizetype connected = lines.indexOf(QRegularExpression(QStringLiteral(".*✓ .*connect.*")));
    // Without a failure line the index would be -1, and any success line would pass the comparison
    // below.
    ASSERT_GE(failed, 0) << lines.join(u'\n').toStdString();
    EXPECT_GT(connected, failed);
}

// The time-out counts for each address and not for the whole call, so a name with several silent
// addresses takes that many times as long.
TEST(NativeTcpPingProbe, EveryAddressWaitsItsOwnTimeOut)
{
    PingLog log;
    SilentListener silent("127.0.0.1");
    ASSERT_NE(silent.port(), 0);
    PingEnv env({}, {{"node.test", {loopback(silent.port()), loopback(silent.port())}}});
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(env.ping(QStringLiteral("node.test"), 443, 300), -1);
    // Two addresses at 300 ms each make at least 600 ms.
    EXPECT_GE(timer.elapsed(), 600);
    EXPECT_EQ(log.count(QStringLiteral("✗ poll timeout/error: ret=0 errno=0")), 2);

    // A negative time-out waits for nothing rather than for ever.
    timer.restart();
    // poll() takes a negative time-out as "wait without limit", so -1 must not reach it unchanged.
    EXPECT_EQ(env.ping(QStringLiteral("node.test"), 443, -1), -1);
    EXPECT_LT(timer.elapsed(), 2000);
}

// Each adapter is ruled out for a reason of its own: lo is a loopback, tun0 has a virtual name,
// and eth0 has only a link-local address.
TEST(NativeTcpPingProbe, NoUsableAdapterFollowsTheDefaultRoute)
{
    PingLog log;
    Listening listening;
    PingEnv env({adapter(QStringLiteral("lo"), 1, {QStringLiteral("127.0.0.1")}, true, true),
                 adapter(QStringLiteral("tun0"), 5, {QStringLiteral("198.18.0.1")}),
                 adapter(QStringLiteral("eth0"), 2, {QStringLiteral("169.254.10.20")})});
    EXPECT_GE(env.ping(QStringLiteral("127.0.0.1"), listening.port()), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("<none, fallback default route>")));
    EXPECT_FALSE(log.contains(QStringLiteral("bound to")));
    // One probe ran and recorded an empty bind address.
    EXPECT_EQ(env.bound(), QStringList{QString()});
}

// An adapter is chosen here, yet it must not be used: a socket tied to a physical interface could
// not reach 127.0.0.1.
TEST(NativeTcpPingProbe, LoopbackTargetsAreNeverBound)
{
    PingLog log;
    Listening listening;
    // No such device here: a bind attempt would show as a warning.
    PingEnv env({adapter(QStringLiteral("eth9"), 9, {QStringLiteral("10.1.2.3")})});
    EXPECT_GE(env.ping(QStringLiteral("127.0.0.1"), listening.port()), 0);
    // Shows that eth9 was indeed chosen, so the missing bind comes from the target and not from an
    // empty choice.
    EXPECT_TRUE(log.contains(QStringLiteral(", ifIndex=9)"))) << log.lines().join(u'\n').toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("⚠️")));
    EXPECT_FALSE(log.contains(QStringLiteral("bound to")));
    EXPECT_EQ(env.bound(), QStringList{QString()});
}

// Index 0 with empty texts stands for "no interface". The first adapter in list order that passes
// every check wins, together with its first address that is not link-local.
TEST(NativeTcpPingInterface, FirstPhysicalAdapterWithARoutableAddress)
{
    const struct {
        const char *name;
        QList<NetworkAdapter> adapters;
        quint32 index;
        const char *chosen;
        const char *address;
    } cases[] = {
        {"empty", {}, 0, "", ""},
        {"loopback", {adapter("lo", 1, {"127.0.0.1"}, true, true)}, 0, "", ""},
        {"point-to-point", {adapter("ppp0", 3, {"100.64.1.2"}, true, false, true)}, 0, "", ""},
        {"down", {adapter("eth0", 2, {"192.168.1.5"}, false)}, 0, "", ""},
        {"index 0", {adapter("eth0", 0, {"192.168.1.5"})}, 0, "", ""},
        {"no IPv4", {adapter("eth0", 2, {})}, 0, "", ""},
        {"unspecified", {adapter("eth0", 2, {"0.0.0.0"})}, 0, "", ""},
        {"link-local", {adapter("eth0", 2, {"169.254.0.1", "169.254.255.254"})}, 0, "", ""},
        {"link-local first", {adapter("eth0", 2, {"169.254.0.1", "10.0.0.2"})}, 2, "eth0", "10.0.0.2"},
        {"next to link-local", {adapter("eth0", 2, {"169.255.0.1"})}, 2, "eth0", "169.255.0.1"},
        {"first wins", {adapter("eth0", 2, {"10.0.0.2"}), adapter("wlan0", 3, {"192.168.1.5"})}, 2, "eth0", "10.0.0.2"},
        {"skips to physical",
         {adapter("lo", 1, {"127.0.0.1"}, true, true), adapter("tun0", 4, {"198.18.0.1"}),
          adapter("wlan0", 3, {"192.168.1.5"})},
         3,
         "wlan0",
         "192.168.1.5"},
        {"prefix only at the start", {adapter("etun0", 6, {"10.0.0.6"})}, 6, "etun0", "10.0.0.6"},
        {"words match case", {adapter("virtualish0", 7, {"10.0.0.7"})}, 7, "virtualish0", "10.0.0.7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No names are needed, as only the choice is asked for and no probe runs.
        PingEnv env(c.adapters);
        const tesmer::ChosenInterface chosen = env.handler->selectPhysicalInterface();
        EXPECT_EQ(chosen.index, c.index);
        EXPECT_EQ(chosen.name, QString::fromLatin1(c.chosen));
        EXPECT_EQ(chosen.address, QString::fromLatin1(c.address));
    }
}

TEST(NativeTcpPingInterface, VirtualAdapterNames)
{
    // Short prefixes need care: "br-4f1c" is virtual but "bridge0" is not, and "tun0" is but
    // "etun0" is not. Words such as "Clash" and "Mihomo" count in both spellings listed.
    const struct {
        const char *name;
        bool isVirtual;
    } cases[] = {
        {"eth0", false},       {"enp3s0", false},   {"wlan0", false},
        {"etun0", false},      {"bridge0", false},  {"clash0", true},
        {"Clash", true},       {"utun-Meta", true}, {"Mihomo", true},
        {"mihomo", true},      {"wintun", true},    {"Wintun Userspace", true},
        {"TAP-Windows", true}, {"OpenVPN", true},   {"Hyper-V Switch", true},
        {"VirtualBox", true},  {"tun0", true},      {"tap1", true},
        {"wg0", true},         {"docker0", true},   {"veth1a2b", true},
        {"virbr0", true},      {"br-4f1c", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Index, address and flags are the same usable ones for each row, so the name alone
        // decides.
        EXPECT_EQ(NativeTcpPingHandler::isVirtualAdapter(adapter(QString::fromUtf8(c.name), 2, {"10.0.0.2"})),
                  c.isVirtual);
    }
    // The reverse: an ordinary name, but the loopback or the point-to-point flag is enough to rule
    // the adapter out.
    EXPECT_TRUE(NativeTcpPingHandler::isVirtualAdapter(adapter("eth0", 2, {"10.0.0.2"}, true, true)));
    EXPECT_TRUE(NativeTcpPingHandler::isVirtualAdapter(adapter("eth0", 2, {"10.0.0.2"}, true, false, true)));
}

TEST(NativeTcpPingInterface, UnreadableListMeansNoInterface)
{
    // Reports an error text together with an empty list, as a failed system call would.
    struct Failing final : tesmer::NetworkAdapterSource {
        tesmer::AdapterListing adapters() const override { return {{}, QStringLiteral("24")}; }
    };
    PingLog log;
    NativeTcpPingHandler::Options options;
    options.adapters = std::make_unique<Failing>();
    const NativeTcpPingHandler handler(std::move(options));
    // The failure is logged and not thrown; callers see the same index 0 as for a list without a
    // usable adapter.
    EXPECT_EQ(handler.selectPhysicalInterface().index, 0u);
    EXPECT_TRUE(log.contains(QStringLiteral("[NativeTcpPing/linux] ⚠️ getifaddrs failed: 24")));
}

// Reads the machine's real interfaces, so it expects no more than a loopback with a valid index
// and 127.0.0.1.
TEST(NativeTcpPingInterface, SystemListHasTheLoopback)
{
    const tesmer::AdapterListing listing = tesmer::SystemNetworkAdapters().adapters();
    ASSERT_FALSE(listing.error);
    // Found by its flag, since the name of the loopback interface is not fixed.
    const auto lo = std::find_if(listing.adapters.begin(), listing.adapters.end(),
                                 [](const NetworkAdapter &a) { return a.loopback; });
    ASSERT_NE(lo, listing.adapters.end());
    EXPECT_GT(lo->index, 0u);
    EXPECT_TRUE(lo->ipv4.contains(QStringLiteral("127.0.0.1")));
}

// With two probe threads and six calls, some calls find no free thread. Those must be answered on
// the spot and not queued, and the waiting ones must be answered when the handler closes.
TEST(NativeTcpPingThreads, EveryCallAnswersOnceUnderASaturatedPool)
{
    PingLog log;
    SilentListener silent("127.0.0.1");
    ASSERT_NE(silent.port(), 0);
    // On the heap so that the test can destroy the handler while probes are still waiting.
    auto env = std::make_unique<PingEnv>(
        QList<NetworkAdapter>{},
        QHash<QByteArray, std::vector<tesmer::ResolvedEndpoint>>{{"node.test", {loopback(silent.port())}}}, 2);
    std::vector<std::shared_ptr<RecordingReply>> replies;
    for (int i = 0; i < 6; ++i) {
        replies.push_back(std::make_shared<RecordingReply>());
        // Called directly, because going through runSync would wait for each answer and the calls
        // would not overlap.
        env->handler->handleMethodCall(QStringLiteral("tcpPing"),
                                       {{"host", "node.test"}, {"port", 443}, {"timeoutMs", 20000}}, replies.back());
    }
    // Two threads wait for their connect; no thread takes the other four, which answer at once.
    int atOnce = 0;
    // The 20 s time-out keeps both accepted probes waiting while this is counted, so 6 - 2 = 4
    // answers are expected.
    for (const auto &reply : replies)
        atOnce += int(reply->count());
    EXPECT_EQ(atOnce, 4);
    EXPECT_EQ(log.count(QStringLiteral("✗ no probe thread free for node.test:443")), 4);

    // Closing ends the waiting probes long before their time-out; they answer too.
    QElapsedTimer timer;
    timer.start();
    // Destroys the handler with two probes in progress. The 5000 ms allowed is far below their
    // 20000 ms time-out, so only being interrupted can end them in time.
    env.reset();
    EXPECT_LT(timer.elapsed(), 5000);
    for (const auto &reply : replies) {
        // The test holds the replies itself, so they outlive the handler. A count of exactly one
        // also shows that the four answered earlier got no second answer at closing.
        ASSERT_EQ(reply->count(), 1);
        EXPECT_EQ(reply->answers().front().kind, MethodCallAnswer::Kind::value);
        EXPECT_EQ(reply->answers().front().value, Json(-1));
    }
}
