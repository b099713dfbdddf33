#include "net/ServiceEnv.h"
#include "net/v2board/AppEventBus.h"
#include "net/v2board/PlanApi.h"
#include "net/v2board/UserApi.h"
#include "platform/PreferenceStore.h"
#include "storage/TokenService.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using testutil::HttpFixtureReply;

namespace {

struct NotMetron final : PanelKindSource {
    bool isSSPanelMetron() const override { return false; }
};

// The pipeline over a real panel service, with several API URLs that are
// path prefixes on one fixture server.
struct PipelineFixture : testnet::ServiceFixture {
    MemoryPreferenceStore preferences;
    NotMetron kind;
    TokenService tokens{*store.storage, preferences, kind};
    AppEventBus bus;
    QStringList events;
    PanelServices services{*service, tokens, endpoints, config, userAgent, bus};
    UserApi userApi{services};
    PlanApi planApi{services};
    BaseApi &api = userApi;

    PipelineFixture()
    {
        bus.subscribe([this](const AppEvent &e) { events.append(valueName(e.type)); });
        start();
    }

    void useBases(QStringList names)
    {
        config.urls.clear();
        for (const QString &n : names)
            config.urls.append(server.baseUrl().toString() + QLatin1Char('/') + n);
    }
    QStringList requestedPaths() const
    {
        QStringList out;
        for (const auto &r : server.requests())
            out.append(QString::fromUtf8(r.path));
        return out;
    }
};

}  // namespace

TEST(PipelineTest, Headers)
{
    struct Case {
        const char *name;
        bool withAuth;
        std::optional<QString> stored;
        QList<CustomHeader> custom;
        QList<QByteArray> expectedNames;
        std::optional<QByteArray> authorization;
        QByteArray userAgentPrefix;
    } cases[] = {
        {"signed in",
         true,
         QStringLiteral("Bearer abc"),
         {},
         {"Content-Type", "Accept", "User-Agent", "Authorization"},
         "Bearer abc",
         "tesmer/2.3.1 (Windows"},
        {"no stored auth", true, std::nullopt, {}, {"Content-Type", "Accept", "User-Agent"}, std::nullopt, "tesmer/"},
        {"without auth",
         false,
         QStringLiteral("tok"),
         {},
         {"Content-Type", "Accept", "User-Agent"},
         std::nullopt,
         "tesmer/"},
        {"custom UA wins",
         true,
         QStringLiteral("tok"),
         {{QStringLiteral("User-Agent"), QStringLiteral("Mine/1"), CustomHeaderScope::all},
          {QStringLiteral("X-Sub"), QStringLiteral("s"), CustomHeaderScope::subscription},
          {QStringLiteral("X-Key"), QStringLiteral("secret-value"), CustomHeaderScope::all}},
         {"Content-Type", "Accept", "User-Agent", "Authorization", "X-Key"},
         "tok",
         "Mine/1"},
    };
    for (const Case &c : cases) {
        PipelineFixture f;
        LogCapture logs;
        f.config.headers = c.custom;
        if (c.stored)
            testutil::runSync(f.tokens.setAuthData(*c.stored));
        f.server.route("GET", "/api/v1/user/info", HttpFixtureReply::json(R"({"data":{}})"));
        testutil::runSync(f.api.get(QStringLiteral("api/v1/user/info"), c.withAuth));
        const auto req = f.server.lastRequest();
        QList<QByteArray> names;
        for (const auto &[name, value] : req.headers) {
            if (c.expectedNames.contains(name))
                names.append(name);
        }
        EXPECT_EQ(c.expectedNames, names) << c.name;
        EXPECT_EQ(c.authorization.value_or(QByteArray()), req.header("Authorization")) << c.name;
        EXPECT_TRUE(req.header("User-Agent").startsWith(c.userAgentPrefix))
            << c.name << req.header("User-Agent").constData();
        EXPECT_FALSE(logs.contains(QStringLiteral("secret-value"))) << c.name;
        if (!c.custom.isEmpty()) {
            EXPECT_TRUE(logs.contains(QStringLiteral("[BaseApi] 📋 注入自定义请求头(scope=all): User-Agent, X-Key")));
        }
    }
}

TEST(PipelineTest, EndpointFailures)
{
    const QByteArray cdn = "<html><head><title>502 Bad Gateway</title></head><body>cloudflare</body></html>";
    struct Case {
        const char *name;
        HttpFixtureReply first;
        bool switches;
    } cases[] = {
        {"html 502", HttpFixtureReply::html("<html>bad gateway</html>", 502), true},
        {"html 404", HttpFixtureReply::html("<html>nope</html>", 404), true},
        {"json 404 from the panel", HttpFixtureReply::json(R"({"message":"not found"})", 404), false},
        {"json 503", HttpFixtureReply::json(R"({})", 503), false},
        {"cdn page with 200", HttpFixtureReply::html(cdn, 200), true},
        {"nginx 403", HttpFixtureReply::html("<center>nginx</center>", 403), true},
        {"html 403 without nginx", HttpFixtureReply::html("<html>denied</html>", 403), false},
        {"json 500", HttpFixtureReply::json(R"({"message":"x"})", 500), false},
    };
    for (const Case &c : cases) {
        PipelineFixture f;
        LogCapture logs;
        f.useBases({"a", "b", "c"});
        f.server.route("GET", "/a/api/v1/user/info", c.first);
        f.server.route("GET", "/b/api/v1/user/info", HttpFixtureReply::json(R"({"data":{}})"));
        const HttpResponse r = testutil::runSync(f.api.get(QStringLiteral("api/v1/user/info")));
        const QStringList expected =
            c.switches ? QStringList{"/a/api/v1/user/info", "/b/api/v1/user/info"} : QStringList{"/a/api/v1/user/info"};
        EXPECT_EQ(expected, f.requestedPaths()) << c.name;
        EXPECT_EQ(c.switches, logs.contains(QStringLiteral("/b/api/v1/user/info (重试 #1)"))) << c.name;
        EXPECT_EQ(c.switches ? 200 : c.first.status, r.statusCode) << c.name;
    }
}

TEST(PipelineTest, OneUrlNeverSwitches)
{
    PipelineFixture f;
    f.server.route("GET", "/api/v1/user/info", HttpFixtureReply::html("<html>x</html>", 404));
    EXPECT_EQ(404, testutil::runSync(f.api.get(QStringLiteral("api/v1/user/info"))).statusCode);
    EXPECT_EQ(1, f.server.requestCount());
    EXPECT_EQ(std::nullopt, f.endpoints.selectedUrl());
}

TEST(PipelineTest, AttemptLimit)
{
    struct Case {
        int urls;
        int attempts;
    } cases[] = {{1, 1}, {2, 2}, {4, 4}, {5, 4}};
    for (const Case &c : cases) {
        PipelineFixture f;
        LogCapture logs;
        f.config.urls.clear();
        std::vector<std::unique_ptr<testutil::HttpFixtureServer>> dead;
        for (int i = 0; i < c.urls; ++i) {
            dead.push_back(std::make_unique<testutil::HttpFixtureServer>());
            f.config.urls.append(dead.back()->baseUrl().toString());
            dead.back()->close();
        }
        EXPECT_ANY_THROW(testutil::runSync(f.api.get(QStringLiteral("api/v1/user/info")))) << c.urls;
        EXPECT_EQ(c.attempts, logs.count(QStringLiteral("[BaseApi.GET] URL: "))) << c.urls;
    }
}

TEST(PipelineTest, PostsThatMayHaveArrivedGoOnce)
{
    struct Case {
        const char *name;
        HttpFixtureReply first;  // at base a
        int requestsAtA;
        bool reachesB;
    } cases[] = {
        {"dropped connection", HttpFixtureReply::dropped(), 1, false},
        {"cut answer", HttpFixtureReply::json(R"({"data":"x"})").cutAfter(3), 1, false},
    };
    for (const Case &c : cases) {
        PipelineFixture f;
        f.useBases({"a", "b"});
        f.server.route("POST", "/a/api/v1/user/order/save", c.first);
        f.server.route("POST", "/b/api/v1/user/order/save", HttpFixtureReply::json(R"({"data":"t"})"));
        EXPECT_ANY_THROW(testutil::runSync(f.api.post(QStringLiteral("api/v1/user/order/save"), Json::object())))
            << c.name;
        EXPECT_EQ(c.requestsAtA, f.server.requestsTo("/a/api/v1/user/order/save").size()) << c.name;
        EXPECT_EQ(c.reachesB, !f.server.requestsTo("/b/api/v1/user/order/save").isEmpty()) << c.name;
    }

    // Refused: nothing left, so the next URL may take it.
    PipelineFixture f;
    auto dead = std::make_unique<testutil::HttpFixtureServer>();
    f.config.urls = {dead->baseUrl().toString(), f.server.baseUrl().toString()};
    dead->close();
    f.server.route("POST", "/api/v1/user/order/save", HttpFixtureReply::json(R"({"data":"t"})"));
    EXPECT_EQ(200, testutil::runSync(f.api.post(QStringLiteral("api/v1/user/order/save"), Json::object())).statusCode);
    EXPECT_EQ(1, f.server.requestCount());
}

TEST(PipelineTest, UnauthorizedSendsTheEventAndSparesSignIn)
{
    struct Case {
        const char *name;
        bool encrypted;
        bool login;
        int signOuts;
    } cases[] = {
        {"user info", false, false, 1},
        {"sign-in", false, true, 0},
        {"user info, encrypted path", true, false, 1},
        {"sign-in, encrypted path", true, true, 0},
    };
    for (const Case &c : cases) {
        PipelineFixture f;
        if (c.encrypted)
            f.config.api.key = QStringLiteral("0123456789abcdef");
        f.server.setDefaultReply(HttpFixtureReply::json(R"({"message":"未登录"})", 401));
        if (c.login) {
            const auto r = testutil::runSync(f.userApi.login(QStringLiteral("a@b.c"), QStringLiteral("pw")));
            EXPECT_FALSE(r.success);
        } else {
            testutil::runSync(f.api.get(QStringLiteral("api/v1/user/info")));
        }
        testutil::processEvents(std::chrono::milliseconds(50));
        EXPECT_EQ(QStringList{"tokenExpired"}, f.events) << c.name;
        EXPECT_EQ(c.signOuts, f.signOut.calls) << c.name;
        EXPECT_EQ(c.encrypted, f.server.lastRequest().path.startsWith("/ez/")) << c.name;
        EXPECT_EQ(c.encrypted, f.server.lastRequest().hasHeader("X-IV")) << c.name;
    }
}

TEST(PipelineTest, LoginAndCheckout)
{
    PipelineFixture f;
    f.server.route("POST", "/api/v1/passport/auth/login",
                   HttpFixtureReply::json(R"({"data":{"auth_data":"Bearer z"}})"));
    const auto login = testutil::runSync(f.userApi.login(QStringLiteral("a@b.c"), QStringLiteral("pw")));
    ASSERT_TRUE(login.success);
    EXPECT_EQ(QStringLiteral("Bearer z"), login.data->authData);
    EXPECT_EQ(R"({"email":"a@b.c","password":"pw"})", f.server.lastRequest().body);
    EXPECT_FALSE(f.server.lastRequest().hasHeader("Authorization"));

    struct Case {
        HttpFixtureReply reply;
        bool success;
        const char *message;
        std::optional<int> code;
    } cases[] = {
        {HttpFixtureReply::json(R"({"type":-1,"data":true})"), true, nullptr, {}},
        {HttpFixtureReply::json(R"({"message":"订单已取消"})", 400), false, "订单已取消", 400},
        {HttpFixtureReply::json(R"({})", 500), false, "结算订单失败", 500},
        {HttpFixtureReply::html("<html>", 200), false, "结算订单失败，请稍后重试", {}},
        {HttpFixtureReply::json(R"([1])", 200), false, "结算订单失败，请稍后重试", {}},
    };
    for (const Case &c : cases) {
        f.server.route("POST", "/api/v1/user/order/checkout", c.reply);
        const auto r = testutil::runSync(f.planApi.checkout(QStringLiteral("3"), QStringLiteral("T 1")));
        EXPECT_EQ(c.success, r.success);
        if (c.success) {
            EXPECT_TRUE(r.data->isPaidByBalance());
        } else {
            EXPECT_EQ(QString::fromUtf8(c.message), r.message);
            EXPECT_EQ(c.code, r.statusCode);
        }
        const auto req = f.server.lastRequest();
        EXPECT_EQ("trade_no=T%201&method=3", req.body);
        EXPECT_EQ("application/x-www-form-urlencoded", req.header("Content-Type"));
        EXPECT_EQ(f.config.urls.first().toUtf8(), req.header("Referer"));
    }
}
