// The mixed port: HTTP proxy and SOCKS5, relaying directly to local servers.

#include "CoreHarness.h"
#include "SilentServer.h"

#include "crypto/CryptoPrimitives.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace standintest;

namespace {

const QByteArray kSecret = "mIhTuEnHq7309932";

// status is 0 when no HTTP status line was received, for instance after a refused connection.
struct Fetched {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Runs one GET to its end and returns plain values, so nothing refers to the manager or the reply
// afterwards. The reply is declared after the manager and is therefore destroyed first.
Fetched fetchThrough(const QNetworkProxy &proxy, const QUrl &url)
{
    QNetworkAccessManager network;
    network.setProxy(proxy);
    QNetworkRequest request(url);
    // Shorter than the 30 s wait below, so a transfer that stalls from the start is aborted by Qt
    // and comes back with an error code.
    request.setTransferTimeout(20000);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    testutil::waitUntil([&] { return reply->isFinished(); }, 30s);
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply->error()};
}

// Reads until the peer closes or `limit` passes.
QByteArray readToEnd(QTcpSocket &socket, std::chrono::milliseconds limit = 10s)
{
    QByteArray data;
    testutil::waitUntil(
        [&] {
            // Each poll drains the socket, and the final readAll() adds what arrived after the
            // last poll. A timeout is not reported separately: the data read so far is returned.
            data += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        limit);
    return data + socket.readAll();
}

// Never returns more than count bytes, since each read asks just for the remainder: with count 10
// and 4 bytes already read, the next read asks for 6. Later bytes stay in the socket for the next
// call. The result is shorter if the peer closes or the limit passes.
QByteArray readAtLeast(QTcpSocket &socket, qsizetype count, std::chrono::milliseconds limit = 5s)
{
    QByteArray data;
    testutil::waitUntil(
        [&] {
            data += socket.read(count - data.size());
            return data.size() >= count || socket.state() == QAbstractSocket::UnconnectedState;
        },
        limit);
    return data;
}

// Gives each test its own page server and its own running core. core is declared last, so it is
// destroyed before the page server that it relays to.
class StandinMixedPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The closing reply matters to the tests that use readToEnd(), which waits for the
        // connection to end.
        page.route("GET", "/hello", testutil::HttpFixtureReply::text("hello through the core").closingConnection());
        mixed = freePort();
        controller = freePort();
        // The single rule sends every connection straight to its target, so the local servers can
        // be reached without an upstream proxy. If the start fails, the fatal assertion keeps the
        // test body from running.
        ASSERT_TRUE(core.startWithConfig(config(mixed, controller, kSecret, "rules:\n  - MATCH,DIRECT\n")));
    }

    QUrl pageUrl(const char *path) const
    {
        return QUrl("http://127.0.0.1:" + QString::number(page.port()) + QString::fromLatin1(path));
    }

    testutil::HttpFixtureServer page;
    quint16 mixed = 0;
    quint16 controller = 0;
    CoreProcess core;
};

}  // namespace

TEST_F(StandinMixedPort, HttpProxyWithAbsoluteUri)
{
    const Fetched fetched =
        fetchThrough(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", mixed), pageUrl("/hello"));
    EXPECT_EQ(fetched.error, QNetworkReply::NoError);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, "hello through the core");
    // The server sees an ordinary request: origin form, no proxy headers.
    ASSERT_EQ(page.requestCount(), 1);
    const testutil::HttpFixtureRequest request = page.lastRequest();
    EXPECT_EQ(request.method + ' ' + request.target + ' ' + request.version, "GET /hello HTTP/1.1");
    EXPECT_FALSE(request.hasHeader("Proxy-Connection"));
    EXPECT_EQ(request.header("Host"), "127.0.0.1:" + QByteArray::number(page.port()));
}

// A QTcpSocket with an HTTP proxy opens a CONNECT tunnel, so what is written afterwards is an
// end-to-end exchange with the page server.
TEST_F(StandinMixedPort, HttpConnectTunnel)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", mixed));
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), page.port());
    ASSERT_TRUE(socket.waitForConnected(10000)) << socket.errorString().toStdString();
    socket.write("GET /hello HTTP/1.1\r\nHost: page\r\nConnection: close\r\n\r\n");
    const QByteArray answer = readToEnd(socket);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.constData();
    EXPECT_TRUE(answer.endsWith("hello through the core"));
}

TEST_F(StandinMixedPort, Socks5ThroughQt)
{
    const Fetched fetched =
        fetchThrough(QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", mixed), pageUrl("/hello"));
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, "hello through the core");
}

// Speaks SOCKS5 byte by byte to reach the cases that Qt's own client does not produce: refused
// commands, a closed target port and an unacceptable login method.
TEST_F(StandinMixedPort, Socks5Handshakes)
{
    char portBytes[2];
    // SOCKS5 carries the port in network byte order: 8080, which is 0x1F90, becomes the bytes 1F
    // 90.
    qToBigEndian<quint16>(page.port(), portBytes);
    const QByteArray port(portBytes, 2);
    char closedBytes[2];
    // Nothing listens on this port, so the core's own connection attempt is refused and reply code
    // 5 is expected.
    qToBigEndian<quint16>(freePort(), closedBytes);
    const QByteArray closedPort(closedBytes, 2);
    // An empty request marks a case that ends with the method reply.
    struct Case {
        const char *name;
        QByteArray greeting;
        QByteArray methodReply;
        QByteArray request;
        char replyCode;  // 0: relayed
    };
    // Lengths are given explicitly because the data contains zero bytes, at which a plain literal
    // would be cut. The domain request counts 4 header bytes, 1 length byte and 9 letters, hence
    // 14, before the port is added. Its greeting offers methods 2 and 0, and the core must pick 0.
    const std::vector<Case> cases = {
        {"ipv4", QByteArray("\x05\x01\x00", 3), QByteArray("\x05\x00", 2),
         QByteArray("\x05\x01\x00\x01\x7f\x00\x00\x01", 8) + port, 0},
        {"domain", QByteArray("\x05\x02\x02\x00", 4), QByteArray("\x05\x00", 2),
         QByteArray("\x05\x01\x00\x03\x09localhost", 14) + port, 0},
        {"ipv4 closed port", QByteArray("\x05\x01\x00", 3), QByteArray("\x05\x00", 2),
         QByteArray("\x05\x01\x00\x01\x7f\x00\x00\x01", 8) + closedPort, 0x05},
        {"bind command", QByteArray("\x05\x01\x00", 3), QByteArray("\x05\x00", 2),
         QByteArray("\x05\x02\x00\x01\x7f\x00\x00\x01", 8) + port, 0x07},
        {"udp associate", QByteArray("\x05\x01\x00", 3), QByteArray("\x05\x00", 2),
         QByteArray("\x05\x03\x00\x01\x7f\x00\x00\x01", 8) + port, 0x07},
        {"password only", QByteArray("\x05\x01\x02", 3), QByteArray("\x05\xff", 2), {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTcpSocket socket;
        // Without this, an application-wide proxy could come between the test and the mixed port.
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, mixed);
        ASSERT_TRUE(socket.waitForConnected(5000));
        // The greeting arrives in two pieces, as a slow client may send it.
        socket.write(c.greeting.first(1));
        // Flushing and then letting events run sends the first byte on its own. Otherwise Qt could
        // join both writes, and the split greeting would not be tested.
        socket.flush();
        testutil::processEvents(20ms);
        socket.write(c.greeting.sliced(1));
        EXPECT_EQ(readAtLeast(socket, 2), c.methodReply);
        if (c.request.isEmpty()) {
            EXPECT_TRUE(readToEnd(socket).isEmpty());
            continue;
        }
        socket.write(c.request);
        // The reply has 4 header bytes, 4 address bytes and 2 port bytes. The same 10 are expected
        // for the domain request and for refusals, so the core always answers with an IPv4
        // address.
        const QByteArray reply = readAtLeast(socket, 10);
        ASSERT_EQ(reply.size(), 10);
        EXPECT_EQ(reply[0], 0x05);
        EXPECT_EQ(reply[1], c.replyCode);
        if (c.replyCode != 0) {
            // After a refusal the core must add nothing to the reply.
            EXPECT_TRUE(readToEnd(socket).isEmpty());
            continue;
        }
        socket.write("GET /hello HTTP/1.1\r\nHost: page\r\n\r\n");
        EXPECT_TRUE(readToEnd(socket).endsWith("hello through the core"));
    }
}

TEST_F(StandinMixedPort, RefusesWhatIsNoProxyRequest)
{
    // Each pair holds a request and the start of the expected answer; an empty string stands for a
    // close without any answer. The CONNECT to a free port is well formed but its target cannot be
    // reached, hence 502 where the malformed ones get 400.
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        {"GET /hello HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
        {"GET https://127.0.0.1/ HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
        {"CONNECT nowhere HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
        {"CONNECT 127.0.0.1:" + QByteArray::number(freePort()) + " HTTP/1.1\r\n\r\n", "HTTP/1.1 502"},
        {"NOT HTTP AT ALL\r\n\r\n", "HTTP/1.1 400"},
        {QByteArray("\x04\x01\x00\x50\x7f\x00\x00\x01\x00", 9), ""},  // SOCKS4 is not spoken
        {"hello\r\n", ""},
    };
    for (const auto &[request, expected] : cases) {
        SCOPED_TRACE(request.toStdString());
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, mixed);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(request);
        const QByteArray answer = readToEnd(socket);
        if (expected.isEmpty()) {
            EXPECT_TRUE(answer.isEmpty()) << answer.constData();
            // An empty answer could also come from readToEnd() running out of time; the state
            // shows that the core really closed.
            EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
        } else {
            EXPECT_TRUE(answer.startsWith(expected)) << answer.constData();
        }
    }
    // The port still works afterwards.
    EXPECT_EQ(fetchThrough(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", mixed), pageUrl("/hello")).status, 200);
}

TEST_F(StandinMixedPort, LargeBodiesArriveWhole)
{
    QByteArray big(8 * 1024 * 1024, Qt::Uninitialized);
    // Bits 13 to 20 of the product are kept, so the pattern repeats only every 2^21 bytes, four
    // times in the 8 MiB. Neighbouring pieces that change places alter the hash, which a constant
    // fill would hide.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 2654435761u) >> 13);
    page.route("GET", "/big", testutil::HttpFixtureReply::text(big).closingConnection());
    for (const auto type : {QNetworkProxy::HttpProxy, QNetworkProxy::Socks5Proxy}) {
        SCOPED_TRACE(int(type));
        const Fetched fetched = fetchThrough(QNetworkProxy(type, "127.0.0.1", mixed), pageUrl("/big"));
        EXPECT_EQ(fetched.status, 200);
        EXPECT_EQ(fetched.body.size(), big.size());
        // Comparing hashes keeps a mismatch from printing megabytes of data; the size check before
        // it tells lost bytes from altered ones.
        EXPECT_EQ(tamsel::crypto::sha256(fetched.body), tamsel::crypto::sha256(big));
    }
    // A reader slower than the server: the core must hold the server back and,
    // when the server closes, still deliver what it had buffered. The request
    // follows the CONNECT at once, before the tunnel is up.
    QTcpSocket slow;
    // The CONNECT is written by hand, because Qt's proxy support would hold the GET back until the
    // tunnel was up.
    slow.setProxy(QNetworkProxy::NoProxy);
    // Once 64 KiB are waiting, Qt stops reading from the system. Without this limit it would take
    // in everything at once and the core would never feel a slow reader.
    slow.setReadBufferSize(64 * 1024);
    slow.connectToHost(QHostAddress::LocalHost, mixed);
    ASSERT_TRUE(slow.waitForConnected(10000));
    // The option acts on an open socket, so it can be set only after the connection is made.
    slow.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    const QByteArray target = "127.0.0.1:" + QByteArray::number(page.port());
    slow.write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target
               + "\r\n\r\nGET /big HTTP/1.1\r\nHost: page\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    testutil::waitUntil(
        [&] {
            // At most 64 KiB are taken per poll, so the 8 MiB need at least 128 polls with a pause
            // in each. Buffered bytes outlive the disconnect, which is why the loop also waits for
            // bytesAvailable() to reach 0.
            answer += slow.read(64 * 1024);
            std::this_thread::sleep_for(1ms);
            return slow.state() == QAbstractSocket::UnconnectedState && slow.bytesAvailable() == 0;
        },
        60s);
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200 OK\r\n"));
    // The CONNECT answer is 39 bytes long including its blank line, so a search from 40 skips it
    // and finds the end of the page server's own head. The 4 subtracted below are that blank line.
    const qsizetype headEnd = answer.indexOf("\r\n\r\n", 40);
    ASSERT_GT(headEnd, 0);
    EXPECT_EQ(answer.size() - headEnd - 4, big.size());
    EXPECT_EQ(tamsel::crypto::sha256(answer.sliced(headEnd + 4)), tamsel::crypto::sha256(big));
}

TEST_F(StandinMixedPort, DeleteConnectionsClosesOpenRelays)
{
    SilentServer target;
    std::vector<std::unique_ptr<QTcpSocket>> tunnels;
    for (const auto type : {QNetworkProxy::HttpProxy, QNetworkProxy::Socks5Proxy}) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setProxy(QNetworkProxy(type, "127.0.0.1", mixed));
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), target.port());
        ASSERT_TRUE(socket->waitForConnected(10000));
        tunnels.push_back(std::move(socket));
    }
    // The client sockets only know that the proxy has accepted them; this waits until both relays
    // have reached the target.
    ASSERT_TRUE(testutil::waitUntil([&] { return target.accepted() == 2; }));
    // After a short pause neither relay may have closed, so the two closes counted later can be
    // put down to the DELETE.
    testutil::processEvents(100ms);
    EXPECT_EQ(target.closedByPeer(), 0);

    EXPECT_EQ(rest("DELETE", controller, "/connections", {}, "Bearer " + kSecret).status, 204);
    // Both ends of each relay are checked: first the clients' sockets, then the connections on the
    // target.
    EXPECT_TRUE(testutil::waitUntil([&] {
        return std::all_of(tunnels.begin(), tunnels.end(),
                           [](auto &s) { return s->state() == QAbstractSocket::UnconnectedState; });
    }));
    EXPECT_TRUE(testutil::waitUntil([&] { return target.closedByPeer() == 2; }));
    // New connections are still relayed.
    EXPECT_EQ(fetchThrough(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", mixed), pageUrl("/hello")).body,
              "hello through the core");
}

TEST(StandinMixedListen, AllowLanAndBindAddressChooseTheAddress)
{
    struct Case {
        const char *settings;
        const char *reachable;
        const char *refused;
    };
    // Only loopback addresses: a LAN-wide listener is never opened here.
    const std::vector<Case> cases = {
        {"allow-lan: false\n", "127.0.0.1", "127.0.0.2"},
        {"allow-lan: false\nbind-address: 127.0.0.2\n", "127.0.0.1", "127.0.0.2"},
        {"allow-lan: true\nbind-address: 127.0.0.2\n", "127.0.0.2", "127.0.0.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        const quint16 port = freePort(QHostAddress(QStringLiteral("127.0.0.2")));
        CoreProcess core;
        core.start({QStringLiteral("-d"), QDir::tempPath(), QStringLiteral("-f"), QStringLiteral("-")},
                   framedContainer("mixed-port: " + QByteArray::number(port) + "\n" + c.settings));
        // Without waiting for the ready line, a refused connection might only mean that the core
        // was not listening yet.
        ASSERT_TRUE(core.waitForOutput("msg=\"ready:")) << core.err().constData();
        QTcpSocket good;
        good.connectToHost(QHostAddress(QString::fromLatin1(c.reachable)), port);
        EXPECT_TRUE(good.waitForConnected(5000));
        QTcpSocket bad;
        bad.connectToHost(QHostAddress(QString::fromLatin1(c.refused)), port);
        EXPECT_FALSE(bad.waitForConnected(5000));
        // Tells a port nobody listens on from a mere timeout, which would also make
        // waitForConnected() return false.
        EXPECT_EQ(bad.error(), QAbstractSocket::ConnectionRefusedError);
    }
}
