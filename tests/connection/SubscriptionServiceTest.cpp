/*
 * Exercises SubscriptionService inside the test process, with fakes for its surroundings and real
 * local HTTP servers as panels, API hosts and proxies. A fetch takes the URL from its source,
 * tries configured hosts in place of the original one, falls back to the URL itself and last to
 * the cache; the tests steer this by changing server routes and fake fields between calls. Which
 * server answered is read from request counts and from the number of nodes. The service remembers
 * its last good host and last transport, so several tests depend on the order of calls on one
 * instance. After each fixture test the captured log is searched for the token.
 */
#include "connection/SubscriptionService.h"
#include "connection/ConnectionFlags.h"
#include "connection/ProtocolParser.h"
#include "connection/ProxyServiceState.h"
#include "net/Middleware.h"
#include "platform/AppFolders.h"
#include "platform/PlatformCredentialStore.h"
#include "storage/SecureStorage.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <deque>
#include <memory>

using namespace tamsel;
using testutil::HttpFixtureServer;
using testutil::runSync;
using Reply = testutil::HttpFixtureReply;

namespace {

// The two bodies hold two nodes and one node, so the node count of a result tells which server or
// which cache entry it came from.
const QByteArray kLinks = "trojan://pw@node-a.example:443#A\ntrojan://pw@node-b.example:443#B\n";
const QByteArray kOtherLinks = "trojan://pw@node-c.example:443#C\n";
const QString kToken = QStringLiteral("tok3nSECRET42");

// Settings the service asks for through its context. It queries them during a fetch, so a test may
// change a field after the service was made and the next call sees it.
struct FakeContext final : SubscriptionContext {
    ApiSettings api;
    QStringList params;
    QMap<QString, QString> headers;
    bool preProxyActive = false;
    int port = 1;
    ApiSettings apiSettings() const override { return api; }
    QStringList subscriptionParams() const override { return params; }
    QMap<QString, QString> subscriptionCustomHeaders() const override { return headers; }
    bool isPreProxyActive() const override { return preProxyActive; }
    int mixedPort() const override { return port; }
    QString userAgent() const override { return QStringLiteral("TestAgent/1"); }
    QString regionName() const override { return QStringLiteral("unknown"); }
};

// Counts the calls the service makes. The test sets running for a pre-proxy that is already up,
// and startResult for the outcome of a start.
struct FakePreProxy final : SubscriptionPreProxy {
    bool running = false;
    bool startResult = false;
    int starts = 0;
    int failures = 0;
    int resets = 0;
    bool isRunning() const override { return running; }
    QCoro::Task<bool> ensureStarted() override
    {
        ++starts;
        // A successful start also flips the running state, so isRunning() and the returned value
        // agree afterwards.
        running = startResult;
        co_return startResult;
    }
    void recordFailure() override { ++failures; }
    void resetFailureCount() override { ++resets; }
};

struct FakeStarter final : SubscriptionCoreStarter {
    bool result = false;
    int calls = 0;
    QCoro::Task<bool> startCoreForSubscriptionFetch() override
    {
        ++calls;
        co_return result;
    }
};

// Answers the queued values, then 0.
struct ScriptedRandom final : RandomSource {
    std::deque<quint32> values;
    quint32 bounded(quint32 bound) override
    {
        if (values.empty())
            return 0;
        const quint32 v = values.front();
        values.pop_front();
        // Reduced to the requested range, as the real source promises values below bound: with
        // bound 2 a queued 3 comes out as 1. The bound must not be 0 while values are queued.
        return v % bound;
    }
};

// Reverses the middleware's path encryption so that a test can read what was sent. The segment is
// Base64 twice over: the outer layer yields Base64 text, the inner one the AES-128-CBC bytes. The
// key needs at least 16 UTF-8 bytes, because OpenSSL reads 16 whatever the buffer holds; a shorter
// iv is filled up with zero bytes.
QString decryptSegment(const QString &segment, const QString &key, const QString &iv)
{
    const QByteArray cipher = QByteArray::fromBase64(QByteArray::fromBase64(segment.toLatin1()));
    QByteArray keyBytes = key.toUtf8().left(16);
    QByteArray ivBytes = iv.toUtf8().left(16).leftJustified(16, '\0');
    // One block more than the input, the room OpenSSL asks for when it decrypts with padding.
    QByteArray out(cipher.size() + 16, '\0');
    int len = 0, tail = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char *>(keyBytes.data()),
                       reinterpret_cast<const unsigned char *>(ivBytes.data()));
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
                      reinterpret_cast<const unsigned char *>(cipher.data()), int(cipher.size()));
    // The final step checks the padding and writes the rest behind the first len bytes, so the
    // plain text is len + tail long. A wrong key or iv normally fails here or gives other text; on
    // failure the result is a null string, which matches no expected path.
    const bool ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + len, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? QString::fromUtf8(out.left(len + tail)) : QString();
}

// Shared setup with one instance of everything the service refers to. Members are built in order
// of declaration, so dir comes before folders, and folders and credentials before storage. Tests
// make the service as a local variable, so it is destroyed before the members it works with.
class SubscriptionServiceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FixedAppFolders folders{dir.path()};
    MemoryCredentialStore credentials;
    SecureStorage storage{folders, credentials};
    SystemClock clock;
    FakeContext context;
    ProxyServiceState state;
    ConnectionFlags flags;
    FakePreProxy preProxy;
    FakeStarter starter;
    ScriptedRandom random;
    HttpFixtureServer panel;  // 127.0.0.1
    LogCapture logs;

    // Without a url the source answers with no URL and the message "no data". The fixture owns the
    // source and each call replaces it, so a service made earlier must not fetch through its
    // source after a second makeService().
    std::unique_ptr<SubscriptionService> makeService(std::optional<QString> url = std::nullopt)
    {
        urlSource = std::make_unique<FixedSubscriptionUrlSource>(SubscriptionUrlAnswer{url, QStringLiteral("no data")});
        return std::make_unique<SubscriptionService>(clock, context, storage, *urlSource, state, flags, preProxy,
                                                     starter, random);
    }
    // Adds its own "?", so pathAndQuery must not contain a query already. The token in the result
    // is the one expectNoSecretsLogged() looks for.
    QString subUrl(const HttpFixtureServer &server, const QByteArray &pathAndQuery = "/api/v1/client/subscribe")
    {
        return server.url(pathAndQuery + "?token=" + kToken.toLatin1()).toString(QUrl::FullyEncoded);
    }
    void expectNoSecretsLogged(const QStringList &extra = {})
    {
        for (const QString &line : logs.lines()) {
            EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
            for (const QString &secret : extra)
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        }
    }

    // Runs after each test of this fixture, so tests that don't mention secrets are covered too.
    void TearDown() override { expectNoSecretsLogged(); }

    std::unique_ptr<FixedSubscriptionUrlSource> urlSource;
};

TEST(SubscriptionMaskTest, HidesTokensUserInfoAndDeeperPathSegments)
{
    // The first path segment stays readable and the deeper ones are masked one by one, so
    // /api/v1/client/subscribe keeps "api" and gets three marks. In the query only the token's
    // value goes, while flag=1 and clash=1 stay. The later cases show that this also works for
    // bare paths, for a URL inside an error message and for a token in plain text.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"https://a.example/api/v1/client/subscribe?token=abc&flag=1",
         "https://a.example/api/[REDACTED]/[REDACTED]/[REDACTED]?token=[REDACTED]&flag=1"},
        {"https://u:pw@a.example:8443/link/SECRET?clash=1",
         "https://[REDACTED]@a.example:8443/link/[REDACTED]?clash=1"},
        {"https://a.example", "https://a.example"},
        {"https://a.example/sub", "https://a.example/sub"},
        {"/sub/link/SECRET?token=x", "/sub/[REDACTED]/[REDACTED]?token=[REDACTED]"},
        {"/ez/QUJDREVG", "/ez/[REDACTED]"},
        {"Error transferring https://a.example/link/SECRET - server replied: Not Found",
         "Error transferring https://a.example/link/[REDACTED] - server replied: Not Found"},
        {"plain text token=zzz", "plain text token=[REDACTED]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SubscriptionService::maskSubscriptionUrl(c.in), c.out) << c.in.toStdString();
}

TEST(SubscriptionHostsTest, ReplaceHostAndHostList)
{
    // Scheme, host and port come from the new host; path, query and fragment stay. Port 81
    // disappears because the new host names none, and in the next case the new host's own path is
    // ignored. Text that is no URL comes back unchanged.
    EXPECT_EQ(SubscriptionService::replaceHost("http://a.example:81/p/q?token=t#f", "https://b.example"),
              "https://b.example/p/q?token=t#f");
    EXPECT_EQ(SubscriptionService::replaceHost("http://a.example/p", "http://b.example:8080/ignored"),
              "http://b.example:8080/p");
    EXPECT_EQ(SubscriptionService::replaceHost("not a url", "http://b.example"), "not a url");

    ApiSettings api;
    // Flagged entries come first, then the plain list. The unflagged and the empty ones are
    // skipped, and s1, named in both, is kept once at its first place.
    api.urlEntries = {{"https://s1.example", true}, {"https://api.example", false}, {"", true}};
    api.subscriptionUrls = {"https://s2.example", "https://s1.example", ""};
    EXPECT_EQ(SubscriptionService::subscriptionHosts(api), QStringList({"https://s1.example", "https://s2.example"}));
    EXPECT_FALSE(SubscriptionService::hasSubscriptionHosts(ApiSettings{}));
}

TEST_F(SubscriptionServiceTest, NoUrlAndNoCacheGivesEmpty)
{
    auto service = makeService();
    const Subscription sub = runSync(service->fetchSubscription());
    EXPECT_TRUE(sub.nodes.isEmpty());
    EXPECT_FALSE(sub.isActive);
    EXPECT_FALSE(sub.fetchUrl);
    EXPECT_EQ(panel.requestCount(), 0);
}

TEST_F(SubscriptionServiceTest, ParamsJoinAfterQuestionMarkOrAmpersand)
{
    panel.route("GET", "/s", Reply::text(kLinks));
    context.params = {"flag=clash", "x=1"};
    // No subscription host is configured, so the URL itself is requested. Parameters open a query
    // with "?" if there is none and continue an existing one with "&", keeping their order.
    const struct {
        QByteArray pathAndQuery;
        QByteArray query;
    } cases[] = {{"/s", "flag=clash&x=1"}, {"/s?token=abc", "token=abc&flag=clash&x=1"}};
    for (const auto &c : cases) {
        auto service = makeService(panel.url(c.pathAndQuery).toString());
        const Subscription sub = runSync(service->fetchSubscription());
        EXPECT_EQ(sub.nodes.size(), 2);
        EXPECT_EQ(panel.lastRequest().query, c.query);
        EXPECT_EQ(*sub.fetchUrl,
                  panel.url(c.pathAndQuery + (c.pathAndQuery.contains('?') ? "&" : "?") + "flag=clash&x=1").toString());
    }
}

TEST_F(SubscriptionServiceTest, CustomHeadersAndTheLastResortWithout)
{
    HttpFixtureServer hostA(QStringLiteral("127.0.0.2"));
    hostA.route("GET", "/api/v1/client/subscribe", Reply::notFound());
    panel.route("GET", "/api/v1/client/subscribe", Reply::text(kLinks));
    context.headers = {{"X-Custom", "hdr-value-1"}, {"User-Agent", "Custom/2"}};
    context.api.subscriptionUrls = {hostA.baseUrl().toString()};

    auto service = makeService(subUrl(panel));
    const Subscription sub = runSync(service->fetchSubscription());
    ASSERT_EQ(sub.nodes.size(), 2);
    // The result reports the configured headers even though the request that delivered it was sent
    // without them.
    EXPECT_EQ(sub.headers, context.headers);
    ASSERT_EQ(hostA.requestCount(), 1);
    EXPECT_EQ(hostA.lastRequest().header("X-Custom"), "hdr-value-1");
    EXPECT_EQ(hostA.lastRequest().header("User-Agent"), "Custom/2");
    // the original URL is the last resort: no custom headers
    ASSERT_EQ(panel.requestCount(), 1);
    EXPECT_FALSE(panel.lastRequest().hasHeader("X-Custom"));
    EXPECT_EQ(panel.lastRequest().header("User-Agent"), "TestAgent/1");
    // The original URL is not one of the subscription hosts, so its success is not remembered.
    EXPECT_FALSE(service->lastSuccessfulHost());
    expectNoSecretsLogged({"hdr-value-1"});
}

TEST_F(SubscriptionServiceTest, HostOrderRemembersTheLastGoodHostAndReshufflesAfterItFails)
{
    HttpFixtureServer hostA(QStringLiteral("127.0.0.2"));
    HttpFixtureServer hostB(QStringLiteral("127.0.0.3"));
    for (auto *h : {&hostA, &hostB})
        h->route("GET", "/api/v1/client/subscribe", Reply::text(kLinks));
    const QString a = hostA.baseUrl().toString(), b = hostB.baseUrl().toString();
    context.api.subscriptionUrls = {a, b};
    // The same service is used to the end, because the remembered host lives in the instance.
    auto service = makeService(subUrl(panel));

    // shuffle value 0 swaps the two, 1 keeps them
    random.values = {0};
    runSync(service->fetchSubscription());
    EXPECT_EQ(hostB.requestCount(), 1);
    EXPECT_EQ(hostA.requestCount(), 0);
    EXPECT_EQ(service->lastSuccessfulHost(), b);

    random.values = {0};  // B comes first even though the shuffle would put A first... of the rest
    runSync(service->fetchSubscription());
    EXPECT_EQ(hostB.requestCount(), 2);
    EXPECT_EQ(hostA.requestCount(), 0);

    // B fails: it is forgotten and A delivers
    hostB.route("GET", "/api/v1/client/subscribe", Reply::notFound());
    // The script is empty now, so a draw gives 0. B is still tried first as the remembered host,
    // and its 404 moves the fetch on to A.
    runSync(service->fetchSubscription());
    EXPECT_EQ(hostA.requestCount(), 1);
    EXPECT_EQ(service->lastSuccessfulHost(), a);

    // A fails too: forgotten; the next call shuffles both again (1 keeps [A, B])
    hostA.route("GET", "/api/v1/client/subscribe", Reply::notFound());
    // From here the original URL delivers, which lets the fetch succeed while no subscription host
    // is remembered.
    panel.route("GET", "/api/v1/client/subscribe", Reply::text(kLinks));
    runSync(service->fetchSubscription());
    EXPECT_FALSE(service->lastSuccessfulHost());
    // The counts are cumulative, so they are reset before the last round can show who was asked
    // first.
    hostA.clearRequests();
    hostB.clearRequests();
    random.values = {1};
    hostA.route("GET", "/api/v1/client/subscribe", Reply::text(kLinks));
    runSync(service->fetchSubscription());
    EXPECT_EQ(hostA.requestCount(), 1);
    EXPECT_EQ(hostB.requestCount(), 0);
    expectNoSecretsLogged();
}

TEST_F(SubscriptionServiceTest, CustomSourceModeReplacesNoHost)
{
    HttpFixtureServer hostA(QStringLiteral("127.0.0.2"));
    hostA.route("GET", "/api/v1/client/subscribe", Reply::text(kLinks));
    panel.route("GET", "/api/v1/client/subscribe", Reply::text(kLinks));
    context.api.subscriptionUrls = {hostA.baseUrl().toString()};
    auto service = makeService();
    // The true selects custom source mode. The URL comes from this argument, as the source made by
    // makeService() has none, and the configured host A has to stay unused.
    runSync(service->fetchSubscriptionFrom(subUrl(panel), true));
    EXPECT_EQ(hostA.requestCount(), 0);
    EXPECT_EQ(panel.requestCount(), 1);
}

TEST_F(SubscriptionServiceTest, ApiHostsAreTriedOncePerHostName)
{
    HttpFixtureServer hostA(QStringLiteral("127.0.0.2"));
    HttpFixtureServer apiC(QStringLiteral("127.0.0.4"));
    // Same address as apiC but another port, so it is a different server with the same host name.
    HttpFixtureServer apiC2(QStringLiteral("127.0.0.4"));
    // A 200 with an empty body has no nodes, so it counts as a miss and the search goes on.
    apiC.route("GET", "/api/v1/client/subscribe", Reply::text(""));
    hostA.route("GET", "/api/v1/client/subscribe", Reply::notFound());
    panel.route("GET", "/api/v1/client/subscribe", Reply::text(kLinks));
    context.api.subscriptionUrls = {hostA.baseUrl().toString()};
    // same host name as the subscription host, as the URL asked for, a new one twice, one unparsable
    context.api.urls = {QStringLiteral("http://127.0.0.2:1"), panel.baseUrl().toString(), apiC.baseUrl().toString(),
                        apiC2.baseUrl().toString(), QStringLiteral("http://")};
    auto service = makeService(subUrl(panel));
    const Subscription sub = runSync(service->fetchSubscription());
    EXPECT_EQ(sub.nodes.size(), 2);
    EXPECT_EQ(hostA.requestCount(), 1);
    EXPECT_EQ(apiC.requestCount(), 1);
    EXPECT_EQ(apiC2.requestCount(), 0);
    EXPECT_EQ(panel.requestCount(), 1);  // only the last resort
}

// Sends the same URL with keys of 16, 15 and 17 characters; only the one with exactly 16 turns
// encryption on, the others fall back to the plain path. Then a host missing from the API list is
// asked with a valid key.
TEST_F(SubscriptionServiceTest, MiddlewareEncryptsPathAndQueryOnMatchingHostsOnly)
{
    context.api.urls = {panel.baseUrl().toString()};
    context.api.path = QStringLiteral("/mw");
    context.api.subscriptionPrefix = QStringLiteral("/sub/");
    QByteArray seenPath;
    // The lambda writes to the local seenPath and stays installed in the panel, so no request may
    // reach the panel once this test body has ended.
    panel.setFallback([&](const testutil::HttpFixtureRequest &r) {
        seenPath = r.target;
        return Reply::text(kLinks);
    });
    const struct {
        QString key;
        bool encrypted;
    } cases[] = {{"0123456789abcdef", true}, {"0123456789abcde", false}, {"0123456789abcdefg", false}};
    for (const auto &c : cases) {
        context.api.key = c.key;
        auto service = makeService(subUrl(panel, "/link/abc"));
        runSync(service->fetchSubscription());
        const auto request = panel.lastRequest();
        if (!c.encrypted) {
            EXPECT_FALSE(request.hasHeader("X-IV"));
            EXPECT_EQ(seenPath, "/link/abc?token=" + kToken.toLatin1());
            continue;
        }
        ASSERT_TRUE(request.hasHeader("X-IV"));
        // The query travels inside the encrypted segment, so neither a query nor a "?" may be
        // visible outside.
        EXPECT_TRUE(request.query.isEmpty());
        EXPECT_FALSE(seenPath.contains('?'));
        ASSERT_TRUE(seenPath.startsWith("/mw/"));
        const QString iv = QString::fromLatin1(request.header("X-IV"));
        // mid(4) cuts off "/mw/". The plain text is the prefix "/sub/" joined to "/link/abc" with
        // a single slash, followed by the query.
        EXPECT_EQ(decryptSegment(QString::fromLatin1(seenPath.mid(4)), c.key, iv), "/sub/link/abc?token=" + kToken);
        expectNoSecretsLogged({QString::fromLatin1(seenPath.mid(4))});
    }
    // a host that is no API host is not encrypted
    HttpFixtureServer other(QStringLiteral("127.0.0.2"));
    other.route("GET", "/link/abc", Reply::text(kLinks));
    // The loop ended with the key of 17 characters, which would switch encryption off everywhere.
    // A valid key makes the host the only reason left.
    context.api.key = QStringLiteral("0123456789abcdef");
    auto service = makeService(subUrl(other, "/link/abc"));
    runSync(service->fetchSubscription());
    EXPECT_FALSE(other.lastRequest().hasHeader("X-IV"));
    EXPECT_EQ(other.lastRequest().path, "/link/abc");
}

TEST_F(SubscriptionServiceTest, BodiesCdnPagesAndBase64)
{
    auto page = [](int size, const QByteArray &mark) {
        QByteArray body = "<html><head>" + mark + " Bad Gateway</title></head><body>";
        // The 14 is the length of the closing tags, so the page is exactly size bytes long. For
        // 800 with "<TITLE>502" the opening part takes 55 bytes, leaving 731 for the filler.
        body += QByteArray(size - body.size() - 14, 'x') + "</body></html>";
        return body;
    };
    // A small HTML page with an error title fails the fetch despite its 200, and upper-case tags
    // count as well. At 1200 bytes the same title passes as an ordinary body without nodes. The
    // "note: " case is not Base64 as a whole, so it is left undecoded and gives 0 nodes rather
    // than an error.
    const struct {
        Reply reply;
        int nodes;  // from this body; -1: the fetch fails
    } cases[] = {
        {Reply::html(page(800, "<TITLE>502")), -1},
        {Reply::html(page(1200, "<title>502")), 0},
        {Reply::text(kLinks.toBase64()), 2},
        {Reply::text(kOtherLinks.toBase64() + "\n"), 1},
        {Reply::text("proxies:\n  - {name: A, type: trojan, server: a.example, port: 443, password: p}\n"), 1},
        {Reply::text("note: " + kLinks.toBase64()), 0},
        {Reply::text("", 500), -1},
    };
    panel.route("GET", "/s", Reply::text(""));
    for (const auto &c : cases) {
        panel.route("GET", "/s", c.reply);
        auto service = makeService();
        // Both directions are checked: a body that should have failed is caught by the ASSERT_NE,
        // an unexpected exception by the comparison in the handler.
        try {
            const QString body = runSync(service->fetchDirect(panel.url("/s").toString(), {}));
            ASSERT_NE(c.nodes, -1) << c.reply.body.left(40).toStdString();
            EXPECT_EQ(ProtocolParser::parse(body).size(), c.nodes) << body.left(40).toStdString();
        } catch (const std::exception &e) {
            EXPECT_EQ(c.nodes, -1) << e.what();
        }
    }
    EXPECT_TRUE(logs.contains("[SubscriptionService] FAIL: CDN error page (HTTP 200 but HTML error: 800 bytes)"));
    EXPECT_TRUE(logs.contains("[SubscriptionService] FAIL: HTTP 500"));
}

TEST_F(SubscriptionServiceTest, CacheWriteReadClearAndFallback)
{
    panel.route("GET", "/s", Reply::text(kLinks));
    context.headers = {{"X-A", "1"}};
    auto service = makeService(panel.url("/s").toString());
    const Subscription real = runSync(service->fetchSubscription());
    ASSERT_EQ(real.nodes.size(), 2);
    // The cache holds the body as text and the headers as compact JSON, which later calls read
    // back.
    EXPECT_EQ(runSync(storage.read(SubscriptionService::kCachedConfigKey)), QString::fromLatin1(kLinks));
    EXPECT_EQ(runSync(storage.read(SubscriptionService::kCachedHeadersKey)), QStringLiteral("{\"X-A\":\"1\"}"));

    // a body without nodes falls back to the cache, with its URL and headers
    panel.route("GET", "/s", Reply::text("nothing here"));
    Subscription cached = runSync(service->fetchSubscription());
    EXPECT_EQ(cached.nodes.size(), 2);
    EXPECT_EQ(cached.fetchUrl, real.fetchUrl);
    EXPECT_EQ(cached.headers, context.headers);
    EXPECT_EQ(service->cachedConfig(), QString::fromLatin1(kLinks));
    EXPECT_TRUE(logs.contains(QStringLiteral("📦 API 不可用，使用本地缓存（2 个节点）")));

    // a new fetch without headers drops the old ones
    context.headers.clear();
    panel.route("GET", "/s", Reply::text(kOtherLinks));
    runSync(service->fetchSubscription());
    // The key has to be removed, not just left alone; otherwise the old X-A header would be
    // returned together with the new nodes.
    EXPECT_FALSE(runSync(storage.read(SubscriptionService::kCachedHeadersKey)));
    cached = *runSync(service->loadCachedSubscription());
    EXPECT_EQ(cached.nodes.size(), 1);
    EXPECT_TRUE(cached.headers.isEmpty());

    runSync(service->clearCache());
    // The copy in memory has to go as well as the stored one, or the failing fetch below could
    // still be answered from it.
    EXPECT_FALSE(service->cachedConfig());
    for (const QString &key : {SubscriptionService::kCachedConfigKey, SubscriptionService::kCachedFetchUrlKey})
        EXPECT_FALSE(runSync(storage.read(key)));
    panel.route("GET", "/s", Reply::notFound());
    EXPECT_TRUE(runSync(service->fetchSubscription()).nodes.isEmpty());
}

// Walks one service through pre-proxy, user proxy and direct download. The proxy server answers
// with one node and the panel with two, so the node count confirms what lastTransport() says.
TEST_F(SubscriptionServiceTest, TransportsAndTheirFallbackToDirect)
{
    HttpFixtureServer proxy(QStringLiteral("127.0.0.1"));
    proxy.setFallback([](const testutil::HttpFixtureRequest &) { return Reply::text(kOtherLinks.toBase64()); });
    panel.route("GET", "/s", Reply::text(kLinks));
    const QString url = panel.url("/s").toString();

    // pre-proxy running on mixed port + 1
    context.port = proxy.port() - 1;
    preProxy.running = true;
    auto service = makeService(url);
    Subscription sub = runSync(service->fetchSubscription());
    EXPECT_EQ(sub.nodes.size(), 1);
    EXPECT_EQ(service->lastTransport(), SubscriptionTransport::preProxy);
    // A client sends the full URL as the request target only to a proxy, so this shows that the
    // request was not made to the panel directly.
    EXPECT_TRUE(proxy.lastRequest().target.startsWith("http://127.0.0.1:"));
    EXPECT_EQ(preProxy.resets, 1);

    // the pre-proxy answers 502: counted, and the direct download delivers
    proxy.setFallback([](const testutil::HttpFixtureRequest &) { return Reply::text("", 502); });
    sub = runSync(service->fetchSubscription());
    EXPECT_EQ(sub.nodes.size(), 2);
    EXPECT_EQ(service->lastTransport(), SubscriptionTransport::direct);
    EXPECT_EQ(preProxy.failures, 1);

    // not running and it cannot start: direct, no failure counted
    preProxy.running = false;
    context.preProxyActive = true;
    sub = runSync(service->fetchSubscription());
    EXPECT_EQ(preProxy.starts, 1);
    // Still 1 from the 502 above: a start that fails is not recorded as a failed download.
    EXPECT_EQ(preProxy.failures, 1);
    EXPECT_EQ(service->lastTransport(), SubscriptionTransport::direct);

    // through the user's proxy on the mixed port when the core is up
    context.preProxyActive = false;
    flags.fetchSubscriptionViaProxy = true;
    state.coreReady = true;
    // The user's proxy is the mixed port itself, so the offset of 1 used above is dropped.
    context.port = proxy.port();
    starter.result = true;
    proxy.setFallback([](const testutil::HttpFixtureRequest &) { return Reply::text(kOtherLinks); });
    sub = runSync(service->fetchSubscription());
    EXPECT_EQ(sub.nodes.size(), 1);
    EXPECT_EQ(service->lastTransport(), SubscriptionTransport::userProxy);

    // the core does not start, or the proxy fails: direct
    for (bool started : {false, true}) {
        starter.result = started;
        proxy.close();
        sub = runSync(service->fetchSubscription());
        EXPECT_EQ(sub.nodes.size(), 2);
        EXPECT_EQ(service->lastTransport(), SubscriptionTransport::direct);
    }
    // One start for the successful proxy fetch and one for each round of the loop.
    EXPECT_EQ(starter.calls, 3);

    // the core does not start and the direct download fails: one direct request, its error to the caller
    starter.result = false;
    panel.route("GET", "/s", Reply::notFound());
    // Clears the earlier requests so that the count below belongs to this call alone.
    panel.clearRequests();
    // Called directly, without the fallback to the cache in fetchSubscription(), so the error is
    // visible here. A second direct attempt would raise the request count to 2.
    EXPECT_THROW(runSync(service->fetchViaUserProxy(url, {})), std::exception);
    EXPECT_EQ(panel.requestCount(), 1);
}

}  // namespace
