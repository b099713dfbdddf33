#include "net/ServiceEnv.h"
#include "net/v2board/ApiResult.h"
#include "net/v2board/AppEventBus.h"
#include "net/v2board/FakePanelProcess.h"
#include "net/v2board/MetronPasswordChange.h"
#include "net/v2board/PanelFakes.h"
#include "net/v2board/PlanApi.h"
#include "net/v2board/UserApi.h"
#include "platform/PreferenceStore.h"
#include "storage/TokenService.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using testnet::FakePanelProcess;

namespace {

struct NotMetron final : PanelKindSource {
    bool isSSPanelMetron() const override { return false; }
};

// A scenario of the given bases (names without "/") and routes.
Json scenario(const QStringList &bases, Json routes, Json extra = Json::object())
{
    // The extra keys are copied last, at the top level, so an extra named "bases" or "routes"
    // would replace the list built here. The tests use it for "key", "accounts" and "orders".
    Json s = Json::object();
    s["family"] = "v2board";
    Json list = Json::array();
    for (const QString &b : bases) {
        Json base = Json::object();
        base["path"] = (u'/' + b).toStdString();
        list.push_back(std::move(base));
    }
    s["bases"] = std::move(list);
    s["routes"] = std::move(routes);
    for (const auto &[k, v] : extra.items())
        s[k] = v;
    return s;
}

// Without a base the route is not tied to one API URL. A test that wants a different answer at one
// base lists the bound route first and the general one after it, as with "/a" followed by an
// unbound route for the others.
Json route(const char *method, const char *path, Json replies, std::optional<const char *> base = std::nullopt)
{
    Json r = Json::object();
    r["method"] = method;
    r["path"] = path;
    if (base)
        r["base"] = *base;
    r["replies"] = std::move(replies);
    return r;
}

Json reply(const char *json)
{
    return parseJson(QByteArray(json));
}

// The real pipeline over a panel service against tesmer-fakepanel; each of
// the panel's bases stands for one configured API URL.
struct PipelineFixture : testnet::ServiceFixture {
    // Members are built in the order they are declared, and each takes references to earlier ones:
    // tokens needs preferences and kind, services needs tokens and bus, the clients need services.
    // Moving one up would hand out an object that does not exist yet.
    MemoryPreferenceStore preferences;
    NotMetron kind;
    TokenService tokens{*store.storage, preferences, kind};
    AppEventBus bus;
    QStringList events;
    PanelServices services{*service, tokens, endpoints, config, userAgent, bus};
    testnet::FakePanelSettings settings;
    NoMetronPasswordChange metronPassword;
    UserApi userApi{services, settings, metronPassword};
    PlanApi planApi{services};
    // The base class view of userApi, so that raw get and post calls run through the same object
    // as login.
    BaseApi &api = userApi;
    std::unique_ptr<FakePanelProcess> panel;

    PipelineFixture()
    {
        // Subscribed before start(), so events sent during start-up are recorded too. The handler
        // captures this, so the fixture must stay at its address while bus can still call it.
        bus.subscribe([this](const AppEvent &e) { events.append(valueName(e.type)); });
        start();
    }

    // Starts the panel and configures one API URL per base.
    void serve(const QStringList &bases, Json routes, Json extra = Json::object())
    {
        serveScenario(scenario(bases, std::move(routes), std::move(extra)));
    }
    // Separate from serve() for tests that change the scenario before the panel starts, such as
    // marking bases as down.
    void serveScenario(const Json &s)
    {
        // A second call replaces the panel: the new process is created before the old one is
        // destroyed, and the old records go with it. Base URLs read earlier must be read again.
        panel = std::make_unique<FakePanelProcess>(s);
        // ASSERT_TRUE needs a void function and leaves just this one on failure. The caller goes
        // on, with config.urls unchanged.
        ASSERT_TRUE(panel->url().startsWith("http://127.0.0.1:")) << panel->url().toStdString();
        config.urls.clear();
        for (const Json &b : s["bases"])
            config.urls.append(panel->url() + QString::fromStdString(b["path"].get<std::string>()));
    }
};

}  // namespace

TEST(PipelineTest, Headers)
{
    struct Case {
        const char *name;
        bool withAuth;
        // nullopt means the credentials are cleared before the request. The fixture is shared by
        // the cases, so without that the second case would still hold "Bearer abc" from the first.
        std::optional<QString> stored;
        QList<CustomHeader> custom;
        // In the order they are sent. A custom User-Agent takes the place of the built-in one,
        // while X-Key follows Authorization.
        QStringList expectedNames;
        std::optional<QString> authorization;
        QString userAgentPrefix;
    } cases[] = {
        {"signed in",
         true,
         QStringLiteral("Bearer abc"),
         {},
         {"Content-Type", "Accept", "User-Agent", "Authorization"},
         QStringLiteral("Bearer abc"),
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
          {QStringLiteral("X-Key"), QStringLiteral("secret-value"), CustomHeaderScope::all},
          {QStringLiteral("X-Empty"), QString(), CustomHeaderScope::all}},
         {"Content-Type", "Accept", "User-Agent", "Authorization", "X-Key"},
         QStringLiteral("tok"),
         "Mine/1"},
    };
    PipelineFixture f;
    f.serve({"a"}, Json::array({route("GET", "api/v1/user/info", Json::array({reply(R"({"json":{"data":{}}})")}))}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that lines logged for an earlier case cannot satisfy or
        // break the checks below.
        LogCapture logs;
        f.config.headers = c.custom;
        if (c.stored)
            testutil::runSync(f.tokens.setAuthData(*c.stored));
        else
            testutil::runSync(f.tokens.clearCredentials());
        testutil::runSync(f.api.get(QStringLiteral("api/v1/user/info"), c.withAuth));
        const Json seen = f.panel->lastRecord();
        QStringList names;
        // Names outside the expected list are skipped, because the HTTP stack adds headers of its
        // own. Order and repeats still count: a second User-Agent would make the lists differ. A
        // header that must be absent needs its own check, hence X-Sub, X-Empty and the
        // Authorization comparison below.
        for (const QString &n : testnet::recordedHeaderNames(seen)) {
            if (c.expectedNames.contains(n))
                names.append(n);
        }
        EXPECT_EQ(c.expectedNames, names);
        EXPECT_FALSE(testnet::recordedHeaderNames(seen).contains(QStringLiteral("X-Sub")));
        EXPECT_FALSE(testnet::recordedHeaderNames(seen).contains(QStringLiteral("X-Empty")));
        EXPECT_EQ(c.authorization, testnet::recordedHeader(seen, QStringLiteral("Authorization")));
        EXPECT_TRUE(testnet::recordedHeader(seen, QStringLiteral("User-Agent"))
                        .value_or(QString())
                        .startsWith(c.userAgentPrefix));
        // The log may name a custom header but must not show its value.
        EXPECT_FALSE(logs.contains(QStringLiteral("secret-value")));
        // Checked in both directions: the line appears exactly when the case has custom headers.
        // It names User-Agent and X-Key, but neither X-Sub, which has another scope, nor X-Empty,
        // which has no value.
        EXPECT_EQ(!c.custom.isEmpty(),
                  logs.contains(QStringLiteral("[BaseApi] 📋 注入自定义请求头(scope=all): User-Agent, X-Key")));
    }
}

TEST(PipelineTest, EndpointFailuresSwitchToTheNextUrl)
{
    struct Case {
        const char *name;
        const char *first;  // the reply at base a
        // The status alone does not decide. An HTML 404 moves on while a JSON 404 is the panel's
        // own answer and stays; a CDN page moves on even with status 200; an HTML 403 does so when
        // it is the nginx page.
        bool switches;
        int status;  // of the answer the caller gets
    } cases[] = {
        {"html 502", R"({"status":502,"body":"<html>bad gateway</html>","contentType":"text/html"})", true, 200},
        {"html 404", R"({"status":404,"body":"<html>nope</html>","contentType":"text/html"})", true, 200},
        {"json 404 from the panel", R"({"status":404,"json":{"message":"not found"}})", false, 404},
        {"json 503", R"({"status":503,"json":{}})", false, 503},
        {"json 405", R"({"status":405,"json":{}})", false, 405},
        {"cdn page with 200", R"({"page":"cdn502","status":200})", true, 200},
        {"cdn page with 502", R"({"page":"cdn502"})", true, 200},
        {"nginx 403", R"({"page":"nginx403"})", true, 200},
        {"html 403 without nginx", R"({"status":403,"body":"<html>denied</html>","contentType":"text/html"})", false,
         403},
        {"json 500", R"({"status":500,"json":{"message":"x"}})", false, 500},
        {"json 200", R"({"json":{"data":1}})", false, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipelineFixture f;
        LogCapture logs;
        // Base b already gives a good answer, so c must stay untouched: a switching case records
        // /a, /b and nothing more.
        f.serve({"a", "b", "c"},
                Json::array({route("GET", "api/v1/user/info", Json::array({reply(c.first)}), "/a"),
                             route("GET", "api/v1/user/info", Json::array({reply(R"({"json":{"data":{}}})")}))}));
        const HttpResponse r = testutil::runSync(f.api.get(QStringLiteral("api/v1/user/info")));
        const QStringList expected = c.switches ? QStringList{"/a", "/b"} : QStringList{"/a"};
        EXPECT_EQ(expected, f.panel->basesOf(QStringLiteral("api/v1/user/info")));
        // The retry is numbered from 1 and logged with the new URL, so #1 is the second attempt.
        EXPECT_EQ(c.switches, logs.contains(f.panel->base("b") + QStringLiteral("/api/v1/user/info (重试 #1)")));
        EXPECT_EQ(c.status, r.statusCode);
        // A switch leaves its target selected for later requests. Without a switch nothing is
        // selected, although the first URL was used.
        EXPECT_EQ(c.switches ? std::optional<QString>(f.panel->base("b")) : std::nullopt, f.endpoints.selectedUrl());
    }
}

TEST(PipelineTest, AttemptLimitAndCoolDown)
{
    // Every base is down: a CDN 502 page for everything. The switches happen on
    // the manual clock; inside the cool-down the current URL is tried again.
    struct Case {
        const char *name;
        QStringList bases;
        // Counted from the end of the first run. The clock stands still during a run, so this is
        // also the time since the switch to b: at 1999 ms b is kept for all three attempts, at
        // 2000 ms the first failure at b may move on to c.
        std::optional<qint64> advanceMs;  // a second request after this pause
        // One attempt per configured URL, but at most four. With five URLs, a fails and the client
        // switches to b; the cool-down then holds it there, so attempts three and four go to b
        // again.
        QStringList firstRun;
        QStringList secondRun;
    } cases[] = {
        {"one URL, one attempt", {"a"}, {}, {"/a"}, {}},
        {"two URLs", {"a", "b"}, {}, {"/a", "/b"}, {}},
        {"five URLs, four attempts", {"a", "b", "c", "d", "e"}, {}, {"/a", "/b", "/b", "/b"}, {}},
        {"inside the cool-down", {"a", "b", "c"}, 1999, {"/a", "/b", "/b"}, {"/b", "/b", "/b"}},
        {"after the cool-down", {"a", "b", "c"}, 2000, {"/a", "/b", "/b"}, {"/b", "/c", "/c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipelineFixture f;
        Json s = scenario(c.bases, Json::array());
        for (Json &b : s["bases"])
            b["down"] = true;
        f.serveScenario(s);

        LogCapture logs;
        const HttpResponse r = testutil::runSync(f.api.get(QStringLiteral("api/v1/user/info")));
        // When attempts run out after real HTTP answers, the caller gets the last answer rather
        // than an exception.
        EXPECT_EQ(502, r.statusCode);
        EXPECT_EQ(c.firstRun, f.panel->basesOf(QStringLiteral("api/v1/user/info")));
        EXPECT_EQ(c.firstRun.size(), logs.count(QStringLiteral("[BaseApi.GET] URL: ")));
        if (c.advanceMs) {
            f.clock.advance(std::chrono::milliseconds(*c.advanceMs));
            testutil::runSync(f.api.get(QStringLiteral("api/v1/user/info")));
            // The panel keeps its records across both requests, so the second run is compared as
            // an addition to the first.
            EXPECT_EQ(c.firstRun + c.secondRun, f.panel->basesOf(QStringLiteral("api/v1/user/info")));
        }
    }

    // Nobody listening anywhere: the same limit, then the last error is thrown.
    PipelineFixture f;
    LogCapture logs;
    // No panel is started in this part, so f.panel is null and the attempts are counted from the
    // log instead.
    f.config.urls.clear();
    for (int i = 0; i < 5; ++i)
        f.config.urls.append(QStringLiteral("http://127.0.0.1:%1/x%2").arg(testnet::closedPort()).arg(i));
    EXPECT_ANY_THROW(testutil::runSync(f.api.get(QStringLiteral("api/v1/user/info"))));
    EXPECT_EQ(4, logs.count(QStringLiteral("[BaseApi.GET] URL: ")));
}

// Once a POST may have reached a panel, sending it again could save the order twice, so the error
// goes to the caller. A GET can be repeated and moves on to the next URL.
TEST(PipelineTest, PostsThatMayHaveArrivedGoOnce)
{
    struct Case {
        const char *name;
        const char *method;
        const char *first;  // at base a
        bool throws;
        QStringList bases;  // where the request arrived
    } cases[] = {
        {"POST, dropped connection", "POST", R"({"json":{"data":"x"},"delivery":"drop"})", true, {"/a"}},
        {"POST, cut answer", "POST", R"({"json":{"data":"xxxxxxxx"},"delivery":"cut"})", true, {"/a"}},
        {"GET, cut answer goes on", "GET", R"({"json":{"data":"xxxxxxxx"},"delivery":"cut"})", false, {"/a", "/b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipelineFixture f;
        f.serve({"a", "b"}, Json::array({route(c.method, "api/v1/user/order/save", Json::array({reply(c.first)}), "/a"),
                                         route(c.method, "api/v1/user/order/save",
                                               Json::array({reply(R"({"json":{"data":"t"}})")}))}));
        const QString path = QStringLiteral("api/v1/user/order/save");
        auto send = [&] {
            // The QByteArray makes this a comparison of text; two plain const char pointers would
            // be compared by address.
            return QByteArray(c.method) == "POST" ? testutil::runSync(f.api.post(path, Json::object()))
                                                  : testutil::runSync(f.api.get(path));
        };
        if (c.throws) {
            EXPECT_ANY_THROW(send());
        } else {
            EXPECT_EQ(200, send().statusCode);
        }
        // A dropped or cut answer still leaves a record at /a, since the request itself arrived.
        // For the POST cases the missing /b is the proof that it was not sent again.
        EXPECT_EQ(c.bases, f.panel->basesOf(path));
    }

    // Refused: nothing left this machine, so the next URL may take it.
    PipelineFixture f;
    f.serve({"a"},
            Json::array({route("POST", "api/v1/user/order/save", Json::array({reply(R"({"json":{"data":"t"}})")}))}));
    // The closed port comes first and /a second. The refused attempt leaves no record at the
    // panel, so the one entry for /a shows that the POST moved on and arrived once.
    f.config.urls.prepend(QStringLiteral("http://127.0.0.1:%1").arg(testnet::closedPort()));
    EXPECT_EQ(200, testutil::runSync(f.api.post(QStringLiteral("api/v1/user/order/save"), Json::object())).statusCode);
    EXPECT_EQ(QStringList{"/a"}, f.panel->basesOf(QStringLiteral("api/v1/user/order/save")));
}

TEST(PipelineTest, UnauthorizedSendsTheEventAndSparesSignIn)
{
    struct Case {
        const char *name;
        bool encrypted;
        bool login;
        // The tokenExpired event is expected in each case, but a 401 on sign-in must not sign the
        // user out: there it answers the entered credentials, not the stored session.
        int signOuts;
    } cases[] = {
        {"user info", false, false, 1},
        {"sign-in", false, true, 0},
        {"user info, encrypted path", true, false, 1},
        {"sign-in, encrypted path", true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipelineFixture f;
        Json extra = Json::object();
        if (c.encrypted)
            extra["key"] = "0123456789abcdef";
        // The family answers 401 to a user path without a known credential.
        f.serve({"a"},
                Json::array({route("POST", "api/v1/passport/auth/login",
                                   Json::array({reply(R"({"status":401,"json":{"message":"未登录"}})")}))}),
                extra);
        // The same key as in the scenario, set before the first request. Panel and client must
        // agree on it for the encrypted path to be readable.
        if (c.encrypted)
            f.config.api.key = QStringLiteral("0123456789abcdef");
        testutil::runSync(f.tokens.setAuthData(QStringLiteral("Bearer unknown")));
        if (c.login) {
            const auto r = testutil::runSync(f.userApi.login(QStringLiteral("a@b.c"), QStringLiteral("pw")));
            EXPECT_FALSE(r.success);
            EXPECT_EQ(401, r.statusCode);
        } else {
            EXPECT_EQ(401, testutil::runSync(f.api.get(QStringLiteral("api/v1/user/info"))).statusCode);
        }
        // Lets the event loop run before counting. The wait also matters where no sign-out is
        // expected, as a late one would otherwise be missed.
        testutil::processEvents(std::chrono::milliseconds(50));
        EXPECT_EQ(QStringList{"tokenExpired"}, f.events);
        EXPECT_EQ(c.signOuts, f.signOut.calls);
        const Json seen = f.panel->lastRecord();
        // panelPath names the real API path with or without encryption, while target is what was
        // requested: below /a/ez/ when encrypted.
        EXPECT_EQ(c.login ? "api/v1/passport/auth/login" : "api/v1/user/info", seen["panelPath"]);
        EXPECT_EQ(c.encrypted, QString::fromStdString(seen["target"].get<std::string>()).startsWith("/a/ez/"));
        EXPECT_EQ(c.encrypted, seen.contains("decryptedPath"));
        EXPECT_EQ(c.encrypted, testnet::recordedHeader(seen, QStringLiteral("X-IV")).has_value());
    }
}

TEST(PipelineTest, ParsingAndStatusTexts)
{
    // Each call takes the next reply of one route.
    struct Case {
        const char *name;
        const char *reply;
        // nullopt and an empty string differ. With no action the message stands alone; an empty
        // one still adds the "失败：" part. The JSON 401 text gets no prefix even with an action.
        std::optional<QString> action;
        bool success;
        // Null on a failing case means the message is not checked. For a 422 the first entry in
        // errors wins over message, so "第一" is expected and not "m"; with neither, the fixed text
        // is used.
        const char *messageOrData;  // the data's compact JSON on success
        // Empty on success. On failure it can differ from the HTTP status: the nginx 403 page is
        // reported as 502.
        std::optional<int> code;
    } cases[] = {
        {"data null gives the whole map", R"({"json":{"data":null,"x":1}})", {}, true, R"({"data":null,"x":1})", {}},
        {"data map gives the inner map, reals stay", R"({"json":{"data":{"a":1.0}}})", {}, true, R"({"a":1.0})", {}},
        {"not a map", R"({"json":[1,2]})", {}, true, "[1,2]", {}},
        {"html 200 is read as JSON",
         R"({"body":"<html>","contentType":"text/html"})",
         {},
         false,
         "服务器返回了无效的数据格式",
         200},
        {"bad JSON with action", R"({"body":"{","contentType":"text/html"})", QStringLiteral("登录"), false,
         "登录失败：服务器返回了无效的数据格式", 200},
        {"json 201 without message", R"({"status":201,"json":{"a":1}})", {}, false, "请求失败 (201)", 201},
        {"json 500 with message", R"({"status":500,"json":{"message":"坏了"}})", {}, false, "坏了", 500},
        {"json 401 login", R"({"status":401,"json":{}})", QStringLiteral("登录"), false, "登录已过期，请重新登录", 401},
        {"json 403 message", R"({"status":403,"json":{"message":"封禁"}})", {}, false, "封禁", 403},
        {"html 401 login", R"({"status":401,"body":"<html>denied</html>","contentType":"text/html"})",
         QStringLiteral("登录"), false, "登录失败：服务器拒绝了请求，请检查输入或稍后重试", 401},
        {"html 401 elsewhere",
         R"({"status":401,"body":"<html>denied</html>","contentType":"text/html"})",
         {},
         false,
         "登录已过期，请重新登录",
         401},
        {"nginx 403", R"({"page":"nginx403"})", {}, false, "服务器访问被拒绝，正在切换线路重试", 502},
        {"nginx 403 empty action", R"({"page":"nginx403"})", QString(), false,
         "失败：服务器访问被拒绝，正在切换线路重试", 502},
        {"422 first error",
         R"({"status":422,"json":{"message":"m","errors":{"email":["第一","第二"]}}})",
         {},
         false,
         "第一",
         422},
        {"422 message", R"({"status":422,"json":{"message":"m","errors":{}}})", {}, false, "m", 422},
        {"422 nothing", R"({"status":422,"json":{"errors":{"e":[]}}})", {}, false, "验证失败", 422},
        {"html 404", R"({"status":404,"body":"<html>","contentType":"text/html"})", QStringLiteral("获取用户信息"),
         false, "获取用户信息失败：接口不存在，请检查服务器配置", 404},
        {"json 502 bad JSON",
         R"({"status":502,"body":"oops","contentType":"application/json"})",
         {},
         false,
         "服务器网关错误，请稍后再试",
         502},
        {"Chinese without charset",
         R"({"status":422,"body":"{\"message\":\"密码错误\"}","contentType":"application/json"})",
         {},
         false,
         "密码错误",
         422},
        {"cloudflare", R"({"page":"cloudflare"})", {}, false, nullptr, 1006},
    };
    // The replies are consumed in table order, so each case must cause exactly one request. That
    // holds because one base is served, and one URL means one attempt; a second URL could shift
    // the later cases.
    Json replies = Json::array();
    for (const Case &c : cases)
        replies.push_back(reply(c.reply));
    PipelineFixture f;
    f.serve({"a"}, Json::array({route("GET", "api/v1/parse", std::move(replies))}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse response = testutil::runSync(f.api.get(QStringLiteral("api/v1/parse")));
        // The parser passes its input through, which makes r.data show exactly which part of the
        // answer was handed to it.
        const ApiResult<Json> r = ApiReply::parseResponse<Json>(
            response, [](const Json &v) { return v; }, c.action);
        EXPECT_EQ(c.success, r.success);
        if (c.success) {
            EXPECT_EQ(c.messageOrData, dumpCompact(*r.data));
        } else if (c.messageOrData) {
            EXPECT_EQ(QString::fromUtf8(c.messageOrData), r.message);
        }
        EXPECT_EQ(c.code, r.statusCode);
    }
}

TEST(PipelineTest, LoginAndCheckout)
{
    // The trade number contains a space on purpose: it shows how the form body is encoded. The
    // order must be listed here for the family to answer the first checkout.
    const Json accounts = parseJson(QByteArray(
        R"({"accounts":[{"email":"a@b.c","password":"pw","token":"t","authData":"Bearer z"}],
            "orders":[{"trade_no":"T 1","plan_id":1,"status":0}]})"));
    struct Case {
        const char *reply;  // none: the family's own answer
        bool success;
        const char *message;
        // Empty for a 200 answer that cannot be used, such as HTML or a list. The error statuses
        // 400 and 500 are passed on.
        std::optional<int> code;
    } cases[] = {
        {nullptr, true, nullptr, {}},
        {R"({"json":{"message":"订单已取消"},"status":400})", false, "订单已取消", 400},
        {R"({"json":{},"status":500})", false, "结算订单失败", 500},
        {R"({"body":"<html>","contentType":"text/html"})", false, "结算订单失败，请稍后重试", {}},
        {R"({"json":[1]})", false, "结算订单失败，请稍后重试", {}},
    };
    PipelineFixture f;
    // The first checkout reaches the family (paid from the balance), the rest take the route.
    f.serve({"a"}, Json::array(), accounts);
    const auto wrong = testutil::runSync(f.userApi.login(QStringLiteral("a@b.c"), QStringLiteral("no")));
    EXPECT_FALSE(wrong.success);
    EXPECT_EQ(QStringLiteral("邮箱或密码错误"), wrong.message);
    EXPECT_EQ(422, wrong.statusCode);
    const auto login = testutil::runSync(f.userApi.login(QStringLiteral("a@b.c"), QStringLiteral("pw")));
    ASSERT_TRUE(login.success);
    EXPECT_EQ(QStringLiteral("Bearer z"), login.data->authData);
    const Json seenLogin = f.panel->lastRecord();
    EXPECT_EQ(R"({"email":"a@b.c","password":"pw"})", seenLogin["body"]);
    EXPECT_FALSE(testnet::recordedHeader(seenLogin, QStringLiteral("Authorization")));
    // The test stores the credential itself; the checkouts below are expected to send it as
    // Authorization.
    testutil::runSync(f.tokens.setAuthData(login.data->authData));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply ? c.reply : "family");
        if (c.reply) {
            // Restarts the panel with the same accounts, so "Bearer z" remains a known credential
            // while the route replaces the family's checkout answer.
            f.serve({"a"}, Json::array({route("POST", "api/v1/user/order/checkout", Json::array({reply(c.reply)}))}),
                    accounts);
        }
        // The payment method comes first in the call but last in the body: "3" and "T 1" become
        // trade_no=T%201&method=3, with the space as %20 and not as a plus sign.
        const auto r = testutil::runSync(f.planApi.checkout(QStringLiteral("3"), QStringLiteral("T 1")));
        EXPECT_EQ(c.success, r.success);
        if (c.success) {
            EXPECT_TRUE(r.data->isPaidByBalance());
        } else {
            EXPECT_EQ(QString::fromUtf8(c.message), r.message);
            EXPECT_EQ(c.code, r.statusCode);
        }
        const Json seen = f.panel->lastRecord();
        EXPECT_EQ("trade_no=T%201&method=3", seen["body"]);
        EXPECT_EQ(QStringLiteral("application/x-www-form-urlencoded"),
                  testnet::recordedHeader(seen, QStringLiteral("Content-Type")));
        // Read from config.urls after serving, since each restart sets a new list. Both headers
        // carry the whole API URL, including the /a path.
        EXPECT_EQ(f.config.urls.first(), testnet::recordedHeader(seen, QStringLiteral("Referer")));
        EXPECT_EQ(f.config.urls.first(), testnet::recordedHeader(seen, QStringLiteral("Origin")));
        EXPECT_EQ(QStringLiteral("Bearer z"), testnet::recordedHeader(seen, QStringLiteral("Authorization")));
    }
}
