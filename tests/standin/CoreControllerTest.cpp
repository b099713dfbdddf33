// The REST controller: proxies, selection, configuration patches, delay tests and providers.

#include "CoreHarness.h"
#include "support/HttpFixtureServer.h"

#include "support/TestUtil.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace standintest;
using Json = nlohmann::ordered_json;

namespace {

// Given to the controller in the configurations that use a secret. kAuth is the matching header
// value; a request without it, or with another, gets 401.
const QByteArray kSecret = "Zq1vC8cO8gB1iY0j";
const QByteArray kAuth = "Bearer " + kSecret;

// For names inside a path or a query. Letters, digits and the marks - . _ ~ ! * ' ( ) stay, and
// the rest becomes the percent codes of its UTF-8 bytes: `SG 04` turns into `SG%2004`. Unencoded,
// a space would end the request target and a slash would split the name.
QByteArray encoded(const QByteArray &name)
{
    // As encodeURIComponent writes it.
    return name.toPercentEncoding("!~*'()");
}

// A core with nodes of every listed type and groups of every type.
class StandinProxies : public ::testing::Test {
protected:
    // Each test gets a core process of its own, so a selection or patch made in one cannot be seen
    // by the next. If the start fails, the ASSERT keeps the test body from running.
    void SetUp() override
    {
        controller = freePort();
        // Nothing has to listen on the nodes' addresses, as these tests list and select but do not
        // connect. The rules include a nested AND, a range with no-resolve and a MATCH with an
        // extra field, so the start has to cope with those forms too.
        ASSERT_TRUE(core.startWithConfig(config(freePort(), controller, kSecret, R"(proxies:
  - {name: "🇭🇰 香港 01", type: ss, server: 127.0.0.2, port: 8388, cipher: aes-128-gcm, password: pw, udp: true}
  - {name: "🇯🇵 日本 02", type: vmess, server: 127.0.0.3, port: 443, uuid: 00000000-0000-0000-0000-000000000000}
  - {name: "US-03", type: vless, server: 127.0.0.4, port: 443, uuid: 00000000-0000-0000-0000-000000000000}
  - {name: "SG 04", type: trojan, server: 127.0.0.5, port: 443, password: pw}
  - {name: "hy 05", type: hysteria, server: 127.0.0.6, port: 443}
  - {name: "hy2 06", type: hysteria2, server: 127.0.0.7, port: 443, password: pw}
  - {name: "tuic 07", type: tuic, server: 127.0.0.8, port: 443}
  - {name: "anytls 08", type: anytls, server: 127.0.0.9, port: 443, password: pw}
proxy-groups:
  - {name: "🚀 节点选择", type: select, proxies: ["♻️ 自动选择", "🇭🇰 香港 01", "🇯🇵 日本 02", DIRECT]}
  - {name: "♻️ 自动选择", type: url-test, url: "http://127.0.0.1/generate_204", interval: 300,
     proxies: ["🇭🇰 香港 01", "🇯🇵 日本 02"]}
  - {name: "故障转移", type: fallback, proxies: ["US-03", "SG 04"]}
  - {name: "均衡", type: load-balance, proxies: ["hy 05", "hy2 06"]}
  - {name: "链式", type: relay, proxies: ["tuic 07", "anytls 08"]}
rules:
  - DOMAIN-SUFFIX,example.com,🚀 节点选择
  - IP-CIDR,10.0.0.0/8,DIRECT,no-resolve
  - AND,((DOMAIN,a.example),(NETWORK,UDP)),REJECT
  - MATCH,🚀 节点选择,extra
)")));
    }

    Json proxies() { return rest("GET", controller, "/proxies", {}, kAuth).json()["proxies"]; }

    quint16 controller = 0;
    CoreProcess core;
};

}  // namespace

TEST_F(StandinProxies, ListsEveryEntryWithTheCoreTypeWordsInByteOrder)
{
    const Json map = proxies();
    ASSERT_TRUE(map.is_object());
    std::vector<std::string> keys;
    for (const auto &item : map.items())
        keys.push_back(item.key());
    // This works because Json is ordered_json, which keeps the keys as they came; the default json
    // type would sort them itself and hide a wrong order. Bytes decide, so `tuic 07` comes before
    // the Chinese names, and those before the flags, whose first byte is 0xF0.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "keys on the wire are not in byte order";

    const std::vector<std::pair<std::string, std::string>> types = {
        {"🇭🇰 香港 01", "Shadowsocks"},
        {"🇯🇵 日本 02", "Vmess"},
        {"US-03", "Vless"},
        {"SG 04", "Trojan"},
        {"hy 05", "Hysteria"},
        {"hy2 06", "Hysteria2"},
        {"tuic 07", "Tuic"},
        {"anytls 08", "AnyTLS"},
        {"🚀 节点选择", "Selector"},
        {"♻️ 自动选择", "URLTest"},
        {"故障转移", "Fallback"},
        {"均衡", "LoadBalance"},
        {"链式", "Relay"},
        {"DIRECT", "Direct"},
        {"REJECT", "Reject"},
        {"REJECT-DROP", "RejectDrop"},
        {"PASS", "Pass"},
        {"COMPATIBLE", "Compatible"},
        {"GLOBAL", "Selector"},
    };
    // The table holds 8 nodes, 5 groups, 5 built-in entries and GLOBAL, 19 in all, so an extra
    // entry fails as surely as a lacking one.
    EXPECT_EQ(map.size(), types.size());
    for (const auto &[name, type] : types) {
        SCOPED_TRACE(name);
        // The const operator[] must not be given a key that is absent, so the test has to end here
        // in that case.
        ASSERT_TRUE(map.contains(name));
        EXPECT_EQ(map[name]["name"], name);
        EXPECT_EQ(map[name]["type"], type);
        EXPECT_TRUE(map[name]["history"].is_array());
    }
    EXPECT_EQ(map["🇭🇰 香港 01"]["udp"], true);
    EXPECT_FALSE(map["🇭🇰 香港 01"].contains("all"));

    EXPECT_EQ(map["🚀 节点选择"]["all"],
              Json::parse(R"(["♻️ 自动选择", "🇭🇰 香港 01", "🇯🇵 日本 02", "DIRECT"])"));
    // Before a choice or a delay test, these three groups stand on their first member.
    EXPECT_EQ(map["🚀 节点选择"]["now"], "♻️ 自动选择");
    EXPECT_EQ(map["♻️ 自动选择"]["now"], "🇭🇰 香港 01");
    EXPECT_EQ(map["故障转移"]["now"], "US-03");
    // The built GLOBAL offers every group and proxy, and DIRECT.
    const Json global = map["GLOBAL"]["all"];
    for (const char *name : {"🚀 节点选择", "均衡", "链式", "🇭🇰 香港 01", "anytls 08", "DIRECT"})
        EXPECT_NE(std::find(global.begin(), global.end(), name), global.end()) << name;
}

TEST_F(StandinProxies, SelectorUpdates)
{
    struct Case {
        QByteArray group;
        QByteArray body;
        int status;
        const char *message;
    };
    // The cases run in order against one core. `SG 04` exists but is not in the group, and is
    // refused with the same words as a node that does not exist. The url-test group refuses even
    // one of its own members, because only a select group can be set by hand.
    const std::vector<Case> cases = {
        {"🚀 节点选择", R"({"name":"🇯🇵 日本 02"})", 204, nullptr},
        {"🚀 节点选择", R"({"name":"DIRECT"})", 204, nullptr},
        {"🚀 节点选择", R"({"name":"SG 04"})", 400, "Selector update error: proxy not exist"},
        {"🚀 节点选择", R"({"name":"no such node"})", 400, "Selector update error: proxy not exist"},
        {"🚀 节点选择", R"({"nam":"DIRECT"})", 400, "Body invalid"},
        {"🚀 节点选择", R"(not json)", 400, "Body invalid"},
        {"♻️ 自动选择", R"({"name":"🇯🇵 日本 02"})", 400, "Must be a Selector"},
        {"🇭🇰 香港 01", R"({"name":"DIRECT"})", 400, "Must be a Selector"},
        {"Nowhere", R"({"name":"DIRECT"})", 404, "Resource not found"},
        {"GLOBAL", R"({"name":"🚀 节点选择"})", 204, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.group + " <- " + c.body).toStdString());
        const HttpResult result = rest("PUT", controller, "/proxies/" + encoded(c.group), c.body, kAuth);
        EXPECT_EQ(result.status, c.status);
        if (c.message) {
            EXPECT_EQ(result.json().value("message", std::string()), c.message);
        }
    }
    // The last accepted choice of each group holds; refused ones changed nothing.
    const Json map = proxies();
    // Two updates were accepted for this group, first `🇯🇵 日本 02` and then DIRECT; the four refused
    // ones after them left DIRECT in place.
    EXPECT_EQ(map["🚀 节点选择"]["now"], "DIRECT");
    EXPECT_EQ(map["♻️ 自动选择"]["now"], "🇭🇰 香港 01");
    EXPECT_EQ(map["GLOBAL"]["now"], "🚀 节点选择");
}

TEST_F(StandinProxies, ConfigurationPatches)
{
    struct Case {
        QByteArray body;
        int status;
        const char *logged;  // a line that must appear, or null
    };
    // The mode is matched without regard to case and logged in lower case, so `Direct` gives `mode
    // set to direct`. A value of the wrong type, such as 7 for the mode or a text for `enable`,
    // gets the same 400 as a body that is no JSON object.
    const std::vector<Case> cases = {
        {R"({"mode":"global"})", 204, "mode set to global"},
        {R"({"mode":"Direct"})", 204, "mode set to direct"},
        {R"({"mode":"rule"})", 204, "mode set to rule"},
        {R"({"mode":"everything"})", 400, nullptr},
        {R"({"mode":7})", 400, nullptr},
        {R"({"tun":{"enable":true,"stack":"gvisor","auto-route":true,"dns-hijack":["any:53"],"device":"tesmer"},)"
         R"("dns":{"enable":true,"enhanced-mode":"fake-ip","fake-ip-range":"198.18.0.1/16"}})",
         204, "[TUN] enabled: stack=gvisor device=tesmer"},
        {R"({"tun":{"enable":false}})", 204, "[TUN] disabled"},
        {R"({"tun":{"enable":"yes"}})", 400, nullptr},
        {R"({"tun":true})", 400, nullptr},
        {R"([1,2])", 400, nullptr},
        {R"({)", 400, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const HttpResult result = rest("PATCH", controller, "/configs", c.body, kAuth);
        EXPECT_EQ(result.status, c.status);
        if (c.status == 400) {
            EXPECT_EQ(result.json().value("message", std::string()), "Body invalid");
        }
        if (c.logged) {
            // The line is waited for, since the core's output can reach the test later than the
            // HTTP answer.
            EXPECT_TRUE(core.waitForOutput(c.logged, 5s));
        }
    }
    // A refused patch changes nothing, not even the parts of it that were valid.
    EXPECT_EQ(rest("PATCH", controller, "/configs", R"({"mode":"global","tun":{"enable":1}})", kAuth).status, 400);
    // The one line comes from the first case above. Had the core applied the mode before it looked
    // at `enable`, which is the number 1 here and not a bool, there would be a second.
    EXPECT_EQ(core.out().count("mode set to global"), 1);
}

TEST_F(StandinProxies, RoutesAndMethods)
{
    // A known path with a verb it does not serve gives 405, an unknown path 404. /configs and
    // /connections are known through PATCH and DELETE, so a GET on them is a 405, while a path
    // with too many parts below /proxies is a 404.
    const std::vector<std::tuple<QByteArray, QByteArray, int>> cases = {
        {"GET", "/version", 200},     {"POST", "/version", 405},       {"GET", "/", 404},
        {"GET", "/nothing", 404},     {"DELETE", "/proxies", 405},     {"GET", "/configs", 405},
        {"GET", "/connections", 405}, {"DELETE", "/connections", 204}, {"GET", "/proxies/a/b/c", 404},
    };
    for (const auto &[verb, path, status] : cases) {
        SCOPED_TRACE((verb + ' ' + path).toStdString());
        EXPECT_EQ(rest(verb, controller, path, {}, kAuth).status, status);
    }
}

TEST_F(StandinProxies, KeepAliveServesRequestsInOrderOnOneConnection)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, controller);
    ASSERT_TRUE(socket.waitForConnected(5000));
    // These 17 bytes are announced as Content-Length. The number must be exact, because the next
    // GET follows the body with nothing in between.
    const QByteArray put = R"({"name":"DIRECT"})";
    // Sent in one go; the answers must come in order, each complete.
    socket.write("GET /version HTTP/1.1\r\nHost: x\r\nAuthorization: " + kAuth
                 + "\r\n\r\n"
                   "PUT /proxies/"
                 + encoded("🚀 节点选择") + " HTTP/1.1\r\nHost: x\r\nAuthorization: " + kAuth + "\r\nContent-Length: "
                 + QByteArray::number(put.size()) + "\r\n\r\n" + put + "GET /version HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray received;
    // Answers can arrive in pieces, so the text is gathered until three status lines are there.
    // The result of the wait is not used: after a timeout an absent answer has index -1 and fails
    // the checks below.
    testutil::waitUntil(
        [&] {
            received += socket.readAll();
            return received.count("HTTP/1.1 ") >= 3;
        },
        5s);
    const qsizetype first = received.indexOf("HTTP/1.1 200 OK");
    const qsizetype second = received.indexOf("HTTP/1.1 204 No Content");
    // The third request carries no Authorization, so this shows that the secret is checked for
    // each request and not once per connection. The connection must stay open even after the 401.
    const qsizetype third = received.indexOf("HTTP/1.1 401 Unauthorized");
    ASSERT_GE(first, 0) << received.constData();
    EXPECT_GT(second, first);
    EXPECT_GT(third, second);
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(proxies()["🚀 节点选择"]["now"], "DIRECT");
}

namespace {

// A TCP port whose accept queue is full, so that a further connect neither
// succeeds nor fails until the caller gives up.
class FullBacklog {
public:
    // Binds to port 0, so the system picks a free port and getsockname() reads it back. accept()
    // is never called: with a backlog of 0 Linux still queues one finished connection, the filler
    // takes that place, and the handshake of the next connect stays unanswered.
    FullBacklog()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x7f000002);  // 127.0.0.2
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, 0);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_filler.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), m_port);
        m_filler.waitForConnected(2000);
    }
    ~FullBacklog() { ::close(m_fd); }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    // Holds its connection for as long as the object lives, so that the one place in the queue
    // stays taken.
    QTcpSocket m_filler;
};

}  // namespace

TEST(StandinDelay, MeasuresTheConnectToTheNode)
{
    // Listening is enough, as the system completes a connect without an accept(). The node speaks
    // no proxy protocol, so a 200 for it rests on the connect alone.
    QTcpServer node;
    ASSERT_TRUE(node.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    // Nothing listens on this port, so a connect is refused at once and does not run into the
    // timeout.
    const quint16 closed = freePort(QHostAddress(QStringLiteral("127.0.0.3")));
    FullBacklog silent;
    const quint16 controller = freePort();
    // The ports are known only at run time, so the YAML is put together here. `Pick` starts on
    // `closed`, its first member, and can reach the open node only through the url-test group.
    const QByteArray nodes =
        "proxies:\n"
        "  - {name: \"🇭🇰 open\", type: ss, server: 127.0.0.2, port: "
        + QByteArray::number(node.serverPort())
        + "}\n"
          "  - {name: closed, type: trojan, server: 127.0.0.3, port: "
        + QByteArray::number(closed)
        + "}\n"
          "  - {name: silent, type: vmess, server: 127.0.0.2, port: "
        + QByteArray::number(silent.port())
        + "}\n"
          "  - {name: no-server, type: vless}\n"
          "proxy-groups:\n"
          "  - {name: \"♻️ 自动选择\", type: url-test, proxies: [\"🇭🇰 open\", closed]}\n"
          "  - {name: Pick, type: select, proxies: [closed, \"♻️ 自动选择\"]}\n";
    CoreProcess core;
    ASSERT_TRUE(core.startWithConfig(config(freePort(), controller, kSecret, nodes)));

    struct Case {
        QByteArray name;
        int timeout;
        int status;
    };
    // A group is measured through its current member: the url-test group stands on the open node
    // and gives 200, `Pick` on the closed one and gives 503. A refused connect is a 503 and one
    // that runs out of time a 504; `silent` gets a timeout of 300 instead of 5000, which keeps
    // that wait short.
    const std::vector<Case> cases = {
        {"🇭🇰 open", 5000, 200}, {"♻️ 自动选择", 5000, 200}, {"closed", 5000, 503}, {"Pick", 5000, 503},
        {"silent", 300, 504},   {"no-server", 5000, 503},           {"REJECT", 5000, 503}, {"unknown node", 5000, 404},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const HttpResult result =
            rest("GET", controller,
                 "/proxies/" + encoded(c.name) + "/delay?url=" + encoded("http://127.0.0.1/generate_204")
                     + "&timeout=" + QByteArray::number(c.timeout),
                 {}, kAuth);
        EXPECT_EQ(result.status, c.status) << result.body.constData();
        const Json body = result.json();
        if (c.status == 200) {
            ASSERT_TRUE(body.contains("delay"));
            EXPECT_TRUE(body["delay"].is_number_integer());
            // However fast the loopback connect is, a success must not read as 0.
            EXPECT_GT(body["delay"].get<int>(), 0);
        } else {
            EXPECT_TRUE(body.contains("message"));
            EXPECT_FALSE(body.contains("delay"));
        }
    }
    // After the switch the group measures its new choice.
    ASSERT_EQ(rest("PUT", controller, "/proxies/Pick", R"({"name":"♻️ 自动选择"})", kAuth).status, 204);
    // Now two steps deep: `Pick` leads to the url-test group and that one to the open node, so a
    // name that gave 503 before gives 200.
    EXPECT_EQ(
        rest("GET", controller, "/proxies/Pick/delay?url=http%3A%2F%2F127.0.0.1%2F&timeout=5000", {}, kAuth).status,
        200);
    // Both parameters are required, and the timeout must be a number. With a sound query this node
    // gives 503, so a 400 shows that the query itself was refused.
    for (const QByteArray &query : {QByteArray("?url=http%3A%2F%2F127.0.0.1%2F"), QByteArray("?timeout=5000"),
                                    QByteArray("?url=http%3A%2F%2F127.0.0.1%2F&timeout=soon")}) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_EQ(rest("GET", controller, "/proxies/closed/delay" + query, {}, kAuth).status, 400);
    }
}

TEST(StandinDelay, ParallelTestsEachGetTheirOwnAnswer)
{
    QTcpServer node;
    ASSERT_TRUE(node.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const quint16 closed = freePort(QHostAddress(QStringLiteral("127.0.0.3")));
    QByteArray nodes = "proxies:\n";
    // Even numbers point at the listener and odd ones at the closed port: n6 must give 200 and n7
    // 503. Answers swapped between neighbours would break the pattern.
    for (int i = 0; i < 20; ++i)
        nodes += "  - {name: n" + QByteArray::number(i) + ", type: ss, server: 127.0.0." + (i % 2 ? "3" : "2")
                 + ", port: " + QByteArray::number(i % 2 ? closed : node.serverPort()) + "}\n";
    const quint16 controller = freePort();
    CoreProcess core;
    ASSERT_TRUE(core.startWithConfig(config(freePort(), controller, kSecret, nodes)));

    QNetworkAccessManager network;
    // Keeps a proxy set on the machine from diverting these requests.
    network.setProxy(QNetworkProxy::NoProxy);
    // Declared after the manager and so destroyed before it. The manager is the parent of its
    // replies and would otherwise delete them first, leaving these pointers to delete them again.
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    // The requests are all issued before the first answer is awaited, so they overlap as far as
    // the manager allows; it opens a limited number of connections to one host and queues the
    // rest.
    for (int i = 0; i < 20; ++i) {
        QNetworkRequest request(QUrl("http://127.0.0.1:" + QString::number(controller) + "/proxies/n"
                                     + QString::number(i) + "/delay?url=http%3A%2F%2F127.0.0.1%2F&timeout=5000"));
        request.setRawHeader("Authorization", kAuth);
        replies.emplace_back(network.get(request));
    }
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return std::all_of(replies.begin(), replies.end(), [](auto &r) { return r->isFinished(); }); }, 20s));
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(replies[i]->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), i % 2 ? 503 : 200);
    }
}

TEST(StandinProviders, FetchesWithTheHeadersAndFillsTheGroups)
{
    testutil::HttpFixtureServer panel;
    // The last entry has no name and must be skipped without losing the three before it.
    panel.route("GET", "/sub", testutil::HttpFixtureReply::text(R"(proxies:
  - {name: "🇭🇰 HK 01", type: ss, server: 127.0.0.2, port: 8388, cipher: aes-128-gcm, password: pw}
  - {name: "🇭🇰 香港 02", type: trojan, server: 127.0.0.3, port: 443, password: pw}
  - {name: "🇺🇸 US 03", type: vmess, server: 127.0.0.4, port: 443, uuid: 00000000-0000-0000-0000-000000000000}
  - {server: 127.0.0.5, port: 1}
)"));
    QTemporaryDir home;
    const quint16 controller = freePort();
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(panel.port()) + "/sub";
    CoreProcess core;
    // The server's port is known only now, so the URL is set between two halves of the
    // configuration. The home folder is passed in so that the test can look into it afterwards.
    ASSERT_TRUE(core.startWithConfig(config(freePort(), controller, kSecret, R"(proxy-providers:
  subscription:
    type: http
    url: )" + url + R"(
    interval: 86400
    path: ./providers/sub.yaml
    health-check: {enable: true, url: "http://127.0.0.1/generate_204", interval: 300}
    header:
      User-Agent: [Tamsel/1.0.0 (Windows; 10)]
      X-Extra: [one, two]
proxy-groups:
  - {name: Vorla, type: select, use: [subscription]}
  - {name: "香港", type: select, proxies: [DIRECT], use: [subscription], filter: "(?i)hk|香港"}
  - {name: "♻️ 自动选择", type: url-test, use: [subscription], url: "http://127.0.0.1/generate_204", interval: 300}
rules:
  - MATCH,Vorla
)"),
                                     home.path()));

    // The fetch is over when startWithConfig() returns, and it is a single request although three
    // groups use the provider. The ASSERT also makes sure that lastRequest() has something to
    // give.
    ASSERT_EQ(panel.requestCount(), 1);
    const testutil::HttpFixtureRequest request = panel.lastRequest();
    EXPECT_EQ(request.method + ' ' + request.target + ' ' + request.version, "GET /sub HTTP/1.1");
    EXPECT_EQ(request.header("User-Agent"), "Tamsel/1.0.0 (Windows; 10)");
    // A header with several values goes out as one value, joined with a comma and a space.
    EXPECT_EQ(request.header("X-Extra"), "one, two");

    const Json map = rest("GET", controller, "/proxies", {}, kAuth).json()["proxies"];
    EXPECT_EQ(map["🇺🇸 US 03"]["type"], "Vmess");
    EXPECT_EQ(map["Vorla"]["all"], Json::parse(R"(["🇭🇰 HK 01", "🇭🇰 香港 02", "🇺🇸 US 03"])"));
    // The group's own DIRECT comes before the provider's nodes. The filter takes `HK 01` through
    // `hk`, which ignores case, and `香港 02` through the second alternative, while `US 03` matches
    // neither.
    EXPECT_EQ(map["香港"]["all"], Json::parse(R"(["DIRECT", "🇭🇰 HK 01", "🇭🇰 香港 02"])"));
    EXPECT_EQ(map["♻️ 自动选择"]["now"], "🇭🇰 HK 01");
    EXPECT_TRUE(core.out().contains("3 proxies loaded, 1 without name or type skipped"));
    // Held in memory: no provider file in the home folder.
    EXPECT_TRUE(QDir(home.path()).isEmpty());
}

TEST(StandinProviders, AFailedFetchLeavesTheGroupsCompatible)
{
    testutil::HttpFixtureServer panel;  // knows no page: every fetch gets 404
    const quint16 controller = freePort();
    // Two ways to fail: a port where nothing listens, so the connect is refused, and a server that
    // answers 404.
    const QList<QByteArray> urls = {"http://127.0.0.1:" + QByteArray::number(freePort()) + "/sub",
                                    "http://127.0.0.1:" + QByteArray::number(panel.port()) + "/sub"};
    for (const QByteArray &url : urls) {
        SCOPED_TRACE(url.toStdString());
        CoreProcess core;
        ASSERT_TRUE(core.startWithConfig(config(freePort(), controller, kSecret,
                                                "proxy-providers:\n  subscription: {type: http, url: " + url
                                                    + "}\nproxy-groups:\n"
                                                      "  - {name: Vorla, type: select, use: [subscription]}\n")));
        // A failed fetch costs a warning in the log, not the start of the core.
        EXPECT_TRUE(core.out().contains("level=warning")) << core.out().constData();
        const Json map = rest("GET", controller, "/proxies", {}, kAuth).json()["proxies"];
        // With no nodes from the provider the group gets COMPATIBLE as its one member, so its list
        // is not empty.
        EXPECT_EQ(map["Vorla"]["all"], Json::parse(R"(["COMPATIBLE"])"));
        // Both rounds use the same controller port, so this core must be gone before the next one
        // starts.
        core.sendSignal(SIGTERM);
        ASSERT_TRUE(core.waitForExit(10s));
    }
}

TEST(StandinProxiesOwnGlobal, AConfigurationsGlobalGroupIsKept)
{
    // The shape of the pre-proxy configuration.
    const quint16 controller = freePort();
    CoreProcess core;
    ASSERT_TRUE(core.startWithConfig(config(freePort(), controller, "", R"(dns:
  enable: true
  listen: :1053
  nameserver: [223.5.5.5]
proxies:
  - name: PreProxy
    type: ss
    server: 127.0.0.2
    port: 8388
    udp: true
    cipher: aes-256-gcm
    password: pw
proxy-groups:
  - name: GLOBAL
    type: select
    proxies:
      - PreProxy
      - DIRECT
rules:
  - MATCH,GLOBAL
)")));
    const Json map = rest("GET", controller, "/proxies").json()["proxies"];
    // Only the two configured members, in their order. The wide list with every group and proxy
    // belongs to the GLOBAL that the core builds when the configuration has none.
    EXPECT_EQ(map["GLOBAL"]["all"], Json::parse(R"(["PreProxy", "DIRECT"])"));
    EXPECT_EQ(map["GLOBAL"]["now"], "PreProxy");
}

TEST(StandinKnobs, TheJournalRecordsEveryAnswerAndARefusedGroupKeepsItsMember)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("journal.jsonl"));
    // Both variables are set just around the construction of `core` and removed before it starts.
    // CoreProcess therefore has to take its environment when it is built, and the cores of later
    // tests do not inherit the settings.
    qputenv("TAMSEL_STANDIN_JOURNAL", journal.toLocal8Bit());
    qputenv("TAMSEL_STANDIN_REFUSE_SELECT", "Streaming 流媒体");
    const quint16 controller = freePort();
    CoreProcess core;
    qunsetenv("TAMSEL_STANDIN_JOURNAL");
    qunsetenv("TAMSEL_STANDIN_REFUSE_SELECT");
    ASSERT_TRUE(core.startWithConfig(config(freePort(), controller, kSecret, R"(proxies:
  - {name: node-a, type: ss, server: 127.0.0.2, port: 8388, cipher: aes-128-gcm, password: pw}
  - {name: node-b, type: ss, server: 127.0.0.3, port: 8388, cipher: aes-128-gcm, password: pw}
proxy-groups:
  - {name: "🚀 节点选择", type: select, proxies: [node-a, node-b]}
  - {name: "Streaming 流媒体", type: select, proxies: [node-a, node-b]}
rules:
  - MATCH,🚀 节点选择
)")));
    // The five requests from here on are compared with the end of the journal, so their order
    // matters, and a further request would shift the lines.
    const HttpResult refused =
        rest("PUT", controller, "/proxies/" + encoded("Streaming 流媒体"), R"({"name":"node-b"})", kAuth);
    // `node-b` is a member of this group, so the refusal comes from the variable and not from the
    // choice; the other group accepts the same body with 204. The error text is the ordinary one
    // for an unknown member.
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json().value("message", std::string()), "Selector update error: proxy not exist");
    EXPECT_EQ(rest("PUT", controller, "/proxies/" + encoded("🚀 节点选择"), R"({"name":"node-b"})", kAuth).status, 204);
    EXPECT_EQ(rest("GET", controller, "/proxies", {}, "Bearer wrong").status, 401);
    EXPECT_EQ(rest("PATCH", controller, "/configs", "not json", kAuth).status, 400);
    const Json map = rest("GET", controller, "/proxies", {}, kAuth).json()["proxies"];
    EXPECT_EQ(map["Streaming 流媒体"]["now"], "node-a") << "a refused selection changes nothing";
    EXPECT_EQ(map["🚀 节点选择"]["now"], "node-b") << "other groups switch as before";

    // One line per answered request, in order; the readiness probes of the start come first.
    QList<Json> lines;
    // Empty parts, such as the one after a final newline, are skipped because they would not
    // parse.
    for (const QByteArray &line : testutil::readFile(journal).split('\n'))
        if (!line.isEmpty())
            lines << Json::parse(line.toStdString());
    // The loop below starts five lines from the end, so with fewer its index would begin below 0.
    ASSERT_GE(lines.size(), 5);
    // Paths are recorded decoded, although the names were sent percent-encoded. The body is null
    // both for a request without one and for one that is not JSON, as in the PATCH.
    const Json expected = Json::parse(R"([
        {"method": "PUT", "path": "/proxies/Streaming 流媒体", "body": {"name": "node-b"}, "status": 400},
        {"method": "PUT", "path": "/proxies/🚀 节点选择", "body": {"name": "node-b"}, "status": 204},
        {"method": "GET", "path": "/proxies", "body": null, "status": 401},
        {"method": "PATCH", "path": "/configs", "body": null, "status": 400},
        {"method": "GET", "path": "/proxies", "body": null, "status": 200}])");
    Json tail = Json::array();
    // The number of probes before these requests is not fixed, so only the tail is taken: of 8
    // lines, those with index 3 to 7.
    for (qsizetype i = lines.size() - 5; i < lines.size(); ++i)
        tail.push_back(lines[i]);
    // ordered_json compares objects together with the order of their keys, so the fields of a line
    // must also come in the order written above.
    EXPECT_EQ(tail, expected);
}
