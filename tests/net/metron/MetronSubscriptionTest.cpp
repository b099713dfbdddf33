/*
 * Exercises how the service picks a subscription link: from configured mirrors, which it may probe
 * with HEAD requests, or from the link in the panel's user information. A SubscriptionEnv signs
 * the fixture in and then holds the shared state: a test sets the sources on it, runs the service
 * and checks the URL, the remembered mirror and the captured log. Mirrors are separate fake panel
 * processes, so the number of requests they recorded tells how often they were probed. A log
 * capture has to be opened before the call whose lines it checks.
 */
#include "config/SSPanelConfig.h"
#include "net/metron/MetronFixture.h"
#include "net/metron/SSPanelMetronSubscriptionService.h"
#include "util/Log.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tamsel;
using namespace std::chrono_literals;
using testmetron::MetronFixture;
using testutil::runSync;

namespace {

// Expected where the service falls back to the panel. Its token, abcdef123, is also the last path
// segment of the mirror URLs expected from a signed-in service, and log lines must show [REDACTED]
// in its place.
const QString kPanelLink = QStringLiteral("https://sub.example.com/link/abcdef123?clash=1");

// With the defaults the URL is the domain, then /sub/ and the token, with no query. An explicit
// std::nullopt as path puts the token straight after the domain.
SSPanelSubscriptionSource source(const QString &domain, std::optional<QString> path = QStringLiteral("sub"),
                                 std::optional<QString> params = std::nullopt)
{
    return SSPanelSubscriptionSource{domain, std::move(path), std::move(params)};
}

// A mirror: another fake panel whose root answers HEAD with the replies in turn.
std::unique_ptr<testnet::FakePanelProcess> mirror(const char *replies)
{
    Json s = Json::object();
    s["family"] = "sspanelMetron";
    s["routes"] = Json::array({testmetron::route("HEAD", "/", parseJson(QByteArray(replies)))});
    auto host = std::make_unique<testnet::FakePanelProcess>(s);
    // A process that did not come up would look like an unreachable mirror, and a test that
    // expects failures could then pass for the wrong reason, so setup stops here.
    if (!host->url().startsWith(QStringLiteral("http://127.0.0.1:")))
        throw std::runtime_error("mirror did not start");
    return host;
}

// The panel with the demo account signed in, and the service over it.
struct SubscriptionEnv : MetronFixture {
    // The base class is constructed first, so its settings and clock exist when the service is
    // built over them. The fixed seed keeps random choices the same from run to run.
    SSPanelMetronSubscriptionService service{services, metronSettings, clock, QRandomGenerator(7)};

    SubscriptionEnv() { serveSignedIn(testmetron::metronScenario()); }

    void useSources(QList<SSPanelSubscriptionSource> sources, bool enabled = true)
    {
        // The service already exists at this point and still has to see the change, so a test may
        // call this at any time before the request it checks.
        metronSettings.subscription.enabled = enabled;
        metronSettings.subscription.sources = std::move(sources);
    }
};

qsizetype heads(const testnet::FakePanelProcess &host)
{
    // Counts all recorded requests, whatever their method. That equals the number of probes
    // because nothing else is sent to a mirror.
    return host.records().size();
}

}  // namespace

TEST(MetronSubscription, BuildsMirrorUrls)
{
    // The token is lowercased, so AbC ends up as abc. One trailing slash of the domain is dropped
    // and a second one stays, which gives //t; a path of just "/" also leads to //t. Leading & and
    // ? are stripped from the parameters, and if nothing remains there is no query. An empty
    // domain or token gives no URL.
    const std::tuple<SSPanelSubscriptionSource, const char *, std::optional<QString>> cases[] = {
        {source("https://m.example.com/", "/link/", "?clash=1"), "AbC",
         QStringLiteral("https://m.example.com/link/abc?clash=1")},
        {source("https://m.example.com//", std::nullopt), "t", QStringLiteral("https://m.example.com//t")},
        {source("https://m.example.com", "", "&&?x=1&y"), "t", QStringLiteral("https://m.example.com/t?x=1&y")},
        {source("https://m.example.com", "///a/b///", "?&"), "T", QStringLiteral("https://m.example.com/a/b/t")},
        {source("https://m.example.com", "/", ""), "t", QStringLiteral("https://m.example.com//t")},
        {source("https://m.example.com"), "", std::nullopt},
        {source(""), "t", std::nullopt},
    };
    for (const auto &[s, token, url] : cases)
        EXPECT_EQ(s.buildUrl(QString::fromUtf8(token)), url) << s.domain.toStdString() << " " << token;

    SSPanelSubscriptionConfig config;
    config.sources = {source(""), source("https://b"), source(""), source("https://a")};
    // The sources include usable ones, but the configuration is off by default, and the switch
    // alone makes the answer false.
    EXPECT_FALSE(hasUsableSubscriptionSources(config));
    config.enabled = true;
    EXPECT_TRUE(hasUsableSubscriptionSources(config));
    // Of four sources the two with an empty domain are dropped, and the configured order is kept:
    // b stays ahead of a.
    ASSERT_EQ(config.usableSources().size(), 2);
    EXPECT_EQ(config.usableSources()[0].domain, QStringLiteral("https://b"));
    config.sources = {source("")};
    EXPECT_FALSE(hasUsableSubscriptionSources(config));
}

TEST(MetronSubscription, OneMirrorIsTakenWithoutAProbe)
{
    SubscriptionEnv env;
    // The mirror would fail a probe with this 500. Its URL is still returned and its request count
    // stays at zero, which shows that a single source is taken unchecked.
    const auto host = mirror(R"([{"status":500}])");
    env.useSources({source(host->url())});
    LogCapture logs;
    EXPECT_EQ(runSync(env.service.getSubscribeUrl()), host->url() + QStringLiteral("/sub/abcdef123"));
    EXPECT_EQ(heads(*host), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("[SSPanelMetronSubscriptionService] 单源模式: ") + host->url()
                              + QStringLiteral("/sub/[REDACTED]")));
    // The token is lowercased on its way into the URL, so the search ignores case to catch it in
    // either spelling.
    EXPECT_FALSE(logs.lines().join(u'\n').contains(QStringLiteral("abcdef123"), Qt::CaseInsensitive));
}

TEST(MetronSubscription, TheLastGoodMirrorComesFirstUntilItFails)
{
    SubscriptionEnv env;
    // The two scopes tell what a probe may carry: the header for all requests is sent to the
    // mirror, the one for subscription requests is not.
    env.config.headers = {{QStringLiteral("X-Tenant"), QStringLiteral("t1"), CustomHeaderScope::all},
                          {QStringLiteral("X-Sub"), QStringLiteral("s"), CustomHeaderScope::subscription}};
    const auto down = mirror(R"([{"status":500}])");
    // One reply for each of the three calls below: the first two let the mirror pass, the 503
    // makes it fail in the third.
    const auto good = mirror(R"([{"status":404}, {"status":404}, {"status":503}])");
    const QString refused = testmetron::refusedUrl();
    env.useSources({source(down->url()), source(good->url()), source(refused)});

    // A 404 passes: the mirror answers.
    EXPECT_EQ(runSync(env.service.getSubscribeUrl()), good->url() + QStringLiteral("/sub/abcdef123"));
    EXPECT_EQ(env.service.lastGoodMirror(), good->url());
    EXPECT_EQ(heads(*good), 1);
    const Json probe = good->lastRecord();
    EXPECT_EQ(probe["method"], "HEAD");
    EXPECT_EQ(probe["target"], "/");
    EXPECT_EQ(testnet::recordedHeader(probe, QStringLiteral("User-Agent")), env.userAgent.userAgent());
    EXPECT_EQ(testnet::recordedHeader(probe, QStringLiteral("X-Tenant")), QStringLiteral("t1"));
    EXPECT_FALSE(testnet::recordedHeader(probe, QStringLiteral("X-Sub")));

    // The next call asks that mirror alone.
    const qsizetype downBefore = heads(*down);
    LogCapture logs;
    EXPECT_EQ(runSync(env.service.getSubscribeUrl()), good->url() + QStringLiteral("/sub/abcdef123"));
    EXPECT_EQ(heads(*good), 2);
    EXPECT_EQ(heads(*down), downBefore);
    EXPECT_TRUE(
        logs.contains(QStringLiteral("[SSPanelMetronSubscriptionService] ⭐ 优先使用上次成功源: ") + good->url()));

    // Now it fails too: every mirror is tried once, the panel's link is used and the mirror forgotten.
    LogCapture more;
    EXPECT_EQ(runSync(env.service.getSubscribeUrl()), kPanelLink);
    // One probe per call makes three. A fourth would mean that the remembered mirror was asked
    // again in the round over all sources after it had just failed.
    EXPECT_EQ(heads(*good), 3);
    EXPECT_EQ(heads(*down), downBefore + 1);
    EXPECT_EQ(env.service.lastGoodMirror(), std::nullopt);
    EXPECT_EQ(more.count(QStringLiteral("[SSPanelMetronSubscriptionService] ❌ 订阅源不可达: ")), 3);
    EXPECT_EQ(more.count(QStringLiteral("[SSPanelMetronSubscriptionService] HEAD 测试失败 ") + refused), 1);
    EXPECT_TRUE(
        more.contains(QStringLiteral("[SSPanelMetronSubscriptionService] 自定义订阅源全部不可用，回退到默认逻辑")));
    EXPECT_TRUE(more.contains(QStringLiteral("[SSPanelMetronSubscriptionService] 获取到订阅链接: "
                                             "https://sub.example.com/link/[REDACTED]?clash=1")));
}

TEST(MetronSubscription, AProbeEndsAfterThreeSeconds)
{
    SubscriptionEnv env;
    const auto late = mirror(R"([{"delivery":"silent"}])");
    // Started without being awaited: the mirror stays silent and the clock moves by hand, so
    // waiting here would never end.
    auto pending = testnet::startTask(env.service.probeUrl(late->url()));
    // The probe has to be under way before the clock moves, or the 3000 ms would not be measured
    // against a request in flight.
    ASSERT_TRUE(testutil::waitUntil([&] { return heads(*late) == 1; }));
    LogCapture logs;
    env.clock.advance(2999ms);
    // Real time for the event loop to deliver an early timeout; without it the check for a pending
    // task could pass just because nothing had run yet.
    testutil::processEvents(50ms);
    EXPECT_FALSE(pending.done());
    env.clock.advance(1ms);
    EXPECT_FALSE(pending.result());
    EXPECT_TRUE(logs.contains(QStringLiteral("[SSPanelMetronSubscriptionService] HEAD 测试失败 ") + late->url()));
}

TEST(MetronSubscription, FallsBackToThePanelsLink)
{
    struct Case {
        const char *name;
        // With an empty token the two usable mirrors yield no URL and the panel's link is used. A
        // clash link does not stand in for an empty link, so that case ends without a URL.
        QList<SSPanelSubscriptionSource> sources;
        bool enabled;
        Json userInfo;  // null keeps the scenario's
        std::optional<QString> url;
        QStringList logged;
        QStringList absent;
    } cases[] = {
        {"disabled", {source("https://m.example.com")}, false, Json(), kPanelLink, {"获取到订阅链接: "}, {"单源模式"}},
        {"every domain empty",
         {source(""), source("")},
         true,
         Json(),
         kPanelLink,
         {"获取到订阅链接: "},
         {"自定义订阅源全部不可用"}},
        {"an empty token",
         {source("https://m.example.com"), source("https://n.example.com")},
         true,
         parseJson(QByteArray(R"({"user":{},"ssrSubToken":"","subInfo":{"link":"https://p/l"}})")),
         QStringLiteral("https://p/l"),
         {"token 为空，无法构建订阅 URL", "自定义订阅源全部不可用，回退到默认逻辑"},
         {}},
        {"clash only, no link",
         {},
         false,
         parseJson(QByteArray(R"({"user":{},"subInfo":{"link":"","clash":"https://p/c"}})")),
         std::nullopt,
         {"用户信息中无订阅链接"},
         {}},
        {"no link at all",
         {},
         false,
         parseJson(QByteArray(R"({"user":{}})")),
         std::nullopt,
         {"用户信息中无订阅链接"},
         {}},
        {"no user information",
         {},
         false,
         parseJson(QByteArray(R"({"gravatar":"g"})")),
         std::nullopt,
         {"获取用户信息失败"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SubscriptionEnv env;
        // Serving again replaces the scenario that the environment's constructor set up, and it
        // has to happen before the service asks for user information.
        if (!c.userInfo.is_null()) {
            Json s = testmetron::metronScenario();
            s["userInfo"] = c.userInfo;
            env.serveSignedIn(s);
        }
        env.useSources(c.sources, c.enabled);
        LogCapture logs;
        EXPECT_EQ(runSync(env.service.getSubscribeUrl()), c.url);
        for (const QString &line : c.logged)
            EXPECT_TRUE(logs.contains(QStringLiteral("[SSPanelMetronSubscriptionService] ") + line))
                << line.toStdString();
        for (const QString &line : c.absent)
            EXPECT_FALSE(logs.contains(line)) << line.toStdString();
    }
}
