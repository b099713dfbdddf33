/*
 * Checks the SSPanelMetron clients at two levels. The pipeline tests mostly hand one locally
 * served answer to the static helpers of SSPanelMetronBaseApi, which pick cookies, choose texts
 * and unwrap JSON. The auth and user tests start a fake panel from a scenario, run a real client
 * against it, and then compare both the client's result and the request the panel recorded. Calls
 * that need a session store a cookie before the request, and lastRecord() has to be read before
 * another request replaces it.
 */
#include "l10n/LookupS.h"
#include "net/metron/MetronFixture.h"
#include "net/metron/SSPanelMetronAuthApi.h"
#include "net/metron/SSPanelMetronUserApi.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using testmetron::MetronFixture;
using testmetron::route;
using testutil::HttpFixtureReply;
using testutil::runSync;

namespace {

// One answer of the local server, as the network service hands it over.
HttpResponse served(MetronFixture &f, HttpFixtureReply reply)
{
    // The table tests call this repeatedly on one fixture, so a later registration of the same
    // path has to take the place of the earlier one.
    f.server.route("GET", "/t", reply);
    return runSync(f.network.get(f.url("/t")));
}

// Builds one scripted panel answer. The tests use the keys "body" for raw text, "json" for a JSON
// body, "status" for the HTTP code and "headers" for extra headers.
Json reply(const char *json)
{
    return parseJson(QByteArray(json));
}

}  // namespace

// Only known cookie names survive, without their attributes, joined by "; " into one Cookie value.
// A known name is matched without regard to case, yet its spelling may change: phpsessid comes out
// as PHPSESSID, while UID stays UID.
TEST(MetronPipeline, ExtractsTheSessionCookieFromSeparateAndJoinedLines)
{
    // The comma after the weekday is what makes a joined header hard to split. Cutting at each
    // comma would tear this date apart and lose the border between one cookie and the next.
    const char *expires = "; expires=Thu, 01-Jan-2037 00:00:00 GMT; path=/";
    struct Case {
        const char *name;
        QList<QByteArray> lines;
        // Empty when no known name was found, which differs from an empty text. For a repeated
        // name the last value wins but the first position stays: uid=1, key=k, uid=2 gives "uid=2;
        // key=k".
        std::optional<QString> expected;
    } cases[] = {
        {"separate lines, Expires with a comma, another name",
         {"PHPSESSID=s1; path=/", QByteArray("uid=7") + expires, "lang=zh; path=/"},
         QStringLiteral("PHPSESSID=s1; uid=7")},
        {"one comma-joined line",
         {QByteArray("PHPSESSID=s1; path=/, uid=7") + expires + ", email=a%40b.c" + expires},
         QStringLiteral("PHPSESSID=s1; uid=7; email=a%40b.c")},
        {"lower-case name", {"phpsessid=s2; path=/"}, QStringLiteral("PHPSESSID=s2")},
        {"upper-case known name kept as written", {"UID=9; path=/"}, QStringLiteral("UID=9")},
        {"a repeated name keeps its first place", {"uid=1", "key=k", "uid=2; path=/"}, QStringLiteral("uid=2; key=k")},
        {"other names only", {"lang=zh", "theme=dark"}, std::nullopt},
        {"no Set-Cookie", {}, std::nullopt},
    };
    MetronFixture f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpFixtureReply r = HttpFixtureReply::html("{}");
        // Adds the lines one by one, so that a row with three entries reaches the client as three
        // Set-Cookie headers and the joined row as a single one.
        for (const QByteArray &line : c.lines)
            r.addHeader("Set-Cookie", line);
        EXPECT_EQ(SSPanelMetronBaseApi::extractSessionCookie(served(f, r)), c.expected);
    }
}

// The text for a status depends on the way it is asked for. parseResponse and statusMessage agree
// on most codes but differ for 400, 408, 500 and 504, so merging the two tables would change what
// users read.
TEST(MetronPipeline, StatusTextsOfBothTables)
{
    // Columns are the status, the text from parseResponse and the text from statusMessage. Codes
    // without an entry of their own fall back to a text with the number in it, as 402 and 599 do
    // in both columns.
    const std::tuple<int, const char *, const char *> cases[] = {
        {400, "请求失败 (400)", "请求参数错误"},
        {401, "登录已过期，请重新登录", "登录已过期，请重新登录"},
        {403, "登录已过期，请重新登录", "登录已过期，请重新登录"},
        {402, "请求失败 (402)", "请求失败 (402)"},
        {404, "接口不存在，请检查服务器配置", "接口不存在，请检查服务器配置"},
        {405, "请求方式不被允许，请检查服务器配置", "请求方式不被允许，请检查服务器配置"},
        {408, "请求失败 (408)", "请求超时，请稍后再试"},
        {429, "请求过于频繁，请稍后再试", "请求过于频繁，请稍后再试"},
        {500, "服务器错误 (500)，请稍后再试", "服务器内部错误"},
        {502, "服务器网关错误，请稍后再试", "服务器网关错误，请稍后再试"},
        {503, "服务器维护中，请稍后再试", "服务器维护中，请稍后再试"},
        {504, "服务器错误 (504)，请稍后再试", "服务器响应超时，请稍后再试"},
        {599, "服务器错误 (599)，请稍后再试", "服务器错误 (599)，请稍后再试"},
    };
    MetronFixture f;
    for (const auto &[status, parsed, plain] : cases) {
        SCOPED_TRACE(status);
        // With status 200 this body would count as a success, so a failure text here shows that
        // the status is judged before "ret".
        const HttpResponse r = served(f, HttpFixtureReply::json(R"({"ret":1})", status));
        const auto result = SSPanelMetronBaseApi::parseResponse<bool>(r, [](const Json *) { return true; });
        EXPECT_EQ(result.message, QString::fromUtf8(parsed));
        EXPECT_EQ(SSPanelMetronBaseApi::statusMessage(status), QString::fromUtf8(plain));
    }
}

// Covers the order of checks on a body: empty, HTML, valid JSON object, kinds of "ret" and "msg",
// then the value of "ret". A wrong kind fails the whole answer, so "ret":"1" is not taken as 1,
// and "msg":3 fails even beside "ret":1.
TEST(MetronPipeline, ParseResponseReadsRetMsgAndData)
{
    // HTML is recognised at the start of the body, after white space and in any case of the
    // doctype row shown. The second row holds "<html>" inside a JSON text and therefore gets the
    // text for invalid data instead.
    struct Case {
        const char *body;
        // Without a key the converter gets "data", or the whole object when "data" is null. With a
        // key that the answer lacks, it gets a null pointer and the result is still a success.
        std::optional<std::string> key;
        bool success;
        QString seen;  // what the converter got, or the failure text
    } cases[] = {
        {"  \n<!DOCTYPE html><html></html>", std::nullopt, false,
         QStringLiteral("服务器返回了 HTML 页面，请检查服务器配置")},
        {R"({"a": "<html>"} x)", std::nullopt, false, QStringLiteral("服务器返回了无效的数据格式")},
        {"", std::nullopt, false, QStringLiteral("响应为空")},
        {R"({"ret":1,"data":null,"x":1})", std::nullopt, true, QStringLiteral(R"({"ret":1,"data":null,"x":1})")},
        {R"({"ret":1,"data":{"y":2}})", std::nullopt, true, QStringLiteral(R"({"y":2})")},
        {R"({"ret":1,"msg":"ok"})", std::string("info"), true, QStringLiteral("none")},
        {R"({"ret":0})", std::nullopt, false, QStringLiteral("请求失败")},
        {R"({"ret":0,"msg":"不行"})", std::nullopt, false, QStringLiteral("不行")},
        {R"({"ret":"1"})", std::nullopt, false, QStringLiteral("服务器返回了无效的数据格式")},
        {R"({"ret":1,"msg":3})", std::nullopt, false, QStringLiteral("服务器返回了无效的数据格式")},
        {R"([1])", std::nullopt, false, QStringLiteral("服务器返回了无效的数据格式")},
    };
    MetronFixture f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // The JSON rows are sent as text/html too, so they pass only if HTML is detected from the
        // body and not from this header.
        HttpFixtureReply r = HttpFixtureReply::text(c.body).withHeader("Content-Type", "text/html");
        const auto result = SSPanelMetronBaseApi::parseResponse<QString>(
            served(f, r), [](const Json *v) { return v ? dumpCompactText(*v) : QStringLiteral("none"); }, c.key);
        EXPECT_EQ(result.success, c.success);
        // One column serves both outcomes: the converted value on success, the message on failure.
        // value_or turns a missing optional into an empty text, so a wrong outcome shows up as a
        // mismatch.
        EXPECT_EQ(c.success ? result.data.value_or(QString()) : result.message.value_or(QString()), c.seen);
    }
}

// The loose readers yield 0 for what they can't read instead of failing. A number is cut toward
// zero for the integer, 3.9 to 3, but a text must be a whole integer: "12" gives 12, while "9.90"
// gives 0 as an integer and 9.9 as a double.
TEST(MetronPipeline, LooseReaders)
{
    const std::tuple<const char *, qint64, double> cases[] = {
        {R"("12")", 12, 12.0}, {"3.9", 3, 3.9},  {R"("1a")", 0, 0.0}, {R"("9.90")", 0, 9.9},
        {"null", 0, 0.0},      {"true", 0, 0.0}, {"[1]", 0, 0.0},     {"-4", -4, -4.0},
    };
    for (const auto &[text, asInt, asDouble] : cases) {
        SCOPED_TRACE(text);
        const Json v = parseJson(QByteArray(text));
        // JSON null is passed on as a null pointer, so that row covers the absent value and not a
        // JSON value of kind null.
        EXPECT_EQ(SSPanelMetronBaseApi::readIntLoose(v.is_null() ? nullptr : &v), asInt);
        EXPECT_DOUBLE_EQ(SSPanelMetronBaseApi::readDoubleLoose(v.is_null() ? nullptr : &v), asDouble);
    }
}

TEST(MetronPipeline, HeadersCarryTheCookieAndCustomHeadersButNoIv)
{
    MetronFixture f;
    f.serve(testmetron::metronScenario());
    // An API key is configured so that the missing X-IV header below is a real statement about
    // this client, and not just the effect of an empty key.
    f.config.api.key = QStringLiteral("0123456789abcdef");
    f.config.headers = {{QStringLiteral("User-Agent"), QStringLiteral("Mine/1"), CustomHeaderScope::all}};
    // The cookie comes from the token service, so it has to be stored before the request for the
    // Cookie header to carry it.
    runSync(f.tokens.setSspanelCookie(QStringLiteral("PHPSESSID=sess-demo")));
    SSPanelMetronUserApi api(f.services);
    const auto logs = runSync(api.getTrafficLogs());
    ASSERT_TRUE(logs.success) << logs.message.value_or(QString()).toStdString();
    const Json rec = f.panel->lastRecord();
    // The target includes "/a", the base that serve() uses by default, so this also checks that
    // the path is appended to the configured URL.
    EXPECT_EQ(QString::fromStdString(rec["target"].get<std::string>()),
              QStringLiteral("/a") + SSPanelMetronUserApi::kTrafficLogPath);
    EXPECT_EQ(testnet::recordedHeader(rec, QStringLiteral("User-Agent")), QStringLiteral("Mine/1"));
    EXPECT_EQ(testnet::recordedHeader(rec, QStringLiteral("Cookie")), QStringLiteral("PHPSESSID=sess-demo"));
    EXPECT_EQ(testnet::recordedHeader(rec, QStringLiteral("X-Requested-With")), QStringLiteral("XMLHttpRequest"));
    EXPECT_FALSE(testnet::recordedHeader(rec, QStringLiteral("X-IV")));
    // Stops the test here on a wrong size, because the next lines index into the list.
    ASSERT_EQ(logs.data->size(), 2);
    EXPECT_EQ(logs.data->at(1).traffic, QStringLiteral("0B"));
    EXPECT_EQ(logs.data->at(0).nodeName, QStringLiteral("香港 01"));
}

// The attempt rules of sign-in and registration over several URLs.
TEST(MetronAuth, AttemptsOverTheConfiguredUrls)
{
    // The rows fix which failures lead to the next URL: a refused connection and an HTML page do,
    // and for registration a body that isn't JSON does as well. A 403, or a sign-in answer that
    // isn't JSON, ends the attempts even though a second URL is configured.
    struct Case {
        const char *name;
        bool registration;
        QStringList urls;  // "refused" stands for a URL where nothing listens
        // Scripted answers that override the panel's usual behaviour. An empty array leaves
        // sign-in working, and a route bound to "/a" leaves "/b" answering normally, which is how
        // a second attempt can succeed.
        Json routes;
        // Success means that a session cookie is in hand. An accepted sign-in or registration
        // without one counts as failed, and the registration's message then asks the user to sign
        // in.
        bool success;
        QString message;
        // Holds the bases whose panel received the request, in order. A refused URL never reaches
        // the panel, so "refused, a, b" records only "/a": the success there ends the attempts
        // before "b".
        QStringList basesTried;
        // A fragment that some log line must contain, so variable parts such as the error detail
        // or the next URL can be left out.
        QString logged;
    } cases[] = {
        {"refused, then the next URL",
         false,
         {"refused", "a", "b"},
         Json::array(),
         true,
         "登录成功",
         {"/a"},
         "⚠️ 连接失败 ("},
        {"HTML, then the next URL",
         false,
         {"a", "b"},
         Json::array({route("POST", "auth/login", Json::array({reply(R"({"body":"<html>down</html>"})")}), "/a")}),
         true,
         "登录成功",
         {"/a", "/b"},
         "⚠️ 收到 HTML 错误页，切换到: "},
        {"HTML with one URL",
         false,
         {"a"},
         Json::array({route("POST", "auth/login", Json::array({reply(R"({"body":"<!DOCTYPE html>"})")}))}),
         false,
         "服务器返回了 HTML 页面",
         {"/a"},
         "Login: "},
        {"403 is not retried",
         false,
         {"a", "b"},
         Json::array({route("POST", "auth/login", Json::array({reply(R"({"status":403,"json":{}})")}))}),
         false,
         "登录已过期，请重新登录",
         {"/a"},
         "Login: "},
        {"sign-in without JSON is not retried",
         false,
         {"a", "b"},
         Json::array({route("POST", "auth/login", Json::array({reply(R"({"body":"oops"})")}), "/a")}),
         false,
         "数据解析错误，请稍后重试",
         {"/a"},
         "Login parse error: "},
        {"registration without JSON moves on",
         true,
         {"a", "b"},
         Json::array({route("POST", "auth/register", Json::array({reply(R"({"body":"oops"})")}), "/a")}),
         true,
         "注册成功！正在进入登录界面",
         {"/a", "/b"},
         "Register error: "},
        {"a wrong kind",
         false,
         {"a"},
         Json::array({route("POST", "auth/login", Json::array({reply(R"({"json":{"ret":"1"}})")}))}),
         false,
         "数据解析错误，请稍后重试",
         {"/a"},
         "Login type error: "},
        {"accepted without a cookie",
         false,
         {"a"},
         Json::array({route("POST", "auth/login", Json::array({reply(R"({"json":{"ret":1}})")}))}),
         false,
         "未获取到 Session Cookie",
         {"/a"},
         "Login: "},
        {"registered without a cookie",
         true,
         {"a"},
         Json::array({route("POST", "auth/register", Json::array({reply(R"({"json":{"ret":1}})")}))}),
         false,
         "注册成功，请登录",
         {"/a"},
         "Register: "},
        {"every URL refused",
         false,
         {"refused", "refused2"},
         Json::array(),
         false,
         "网络错误，请稍后重试",
         {},
         "Login socket error: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MetronFixture f;
        Json s = testmetron::metronScenario();
        s["routes"] = c.routes;
        QStringList urls;
        // Matches by prefix, so "refused" and "refused2" both turn into a URL without a listener;
        // other entries stay base names, which serve() resolves.
        for (const QString &u : c.urls)
            urls.append(u.startsWith(QStringLiteral("refused")) ? testmetron::refusedUrl() : u);
        f.serve(s, urls);
        LogCapture logs;
        SSPanelMetronAuthApi api(f.services);
        const SSPanelMetronAuthResult r =
            c.registration ? runSync(api.registerAccount(QStringLiteral("new@example.com"), QString(), QString(),
                                                         QStringLiteral("new"), QStringLiteral("new-pass-1")))
                           : runSync(api.login(QStringLiteral("demo@example.com"), QStringLiteral("demo-pass")));
        EXPECT_EQ(r.success, c.success);
        EXPECT_EQ(r.message, c.message);
        // Ties the two fields together in both directions: a success without a cookie fails here,
        // and so does a failure that still carries one.
        EXPECT_EQ(r.sessionCookie.has_value(), c.success);
        EXPECT_EQ(f.panel->basesOf(c.registration ? QStringLiteral("auth/register") : QStringLiteral("auth/login")),
                  c.basesTried);
        EXPECT_TRUE(logs.contains(c.logged)) << logs.lines().join(u'\n').toStdString();
        if (c.success) {
            EXPECT_TRUE(r.sessionCookie->startsWith(QStringLiteral("PHPSESSID=")));
            // The session value holds more than PHPSESSID: the expire_in cookie has to survive the
            // extraction as well.
            EXPECT_TRUE(r.sessionCookie->contains(QStringLiteral("; expire_in=2114352000")));
        }
    }
}

TEST(MetronAuth, FormsAndLocalizedMessages)
{
    MetronFixture f;
    f.serve(testmetron::metronScenario());
    SSPanelMetronAuthApi api(f.services);
    // Stores an outdated session on purpose, so that the Cookie check after the sign-in can show
    // that it is not sent along.
    runSync(f.tokens.setSspanelCookie(QStringLiteral("PHPSESSID=old")));

    const SSPanelMetronAuthResult wrong =
        runSync(api.login(QStringLiteral("demo@example.com"), QStringLiteral("nope")));
    EXPECT_EQ(wrong.message, QStringLiteral("Incorrect password."));
    Json rec = f.panel->lastRecord();
    // Compares the encoded body as one text, so field order counts as well as content, and "@"
    // must be sent as %40.
    EXPECT_EQ(rec["body"], "email=demo%40example.com&passwd=nope&remember_me=on");
    EXPECT_FALSE(testnet::recordedHeader(rec, QStringLiteral("Cookie")));

    // The second argument is the email code and the third the invitation code. Empty text and
    // nullopt are treated alike: the field is left out of the form and not sent empty.
    runSync(api.registerAccount(QStringLiteral("n@example.com"), QString(), std::nullopt, QStringLiteral("n"),
                                QStringLiteral("pass-word-1")));
    EXPECT_EQ(f.panel->lastRecord()["body"], "name=n&email=n%40example.com&passwd=pass-word-1&repasswd=pass-word-1");
    // With both codes present they go last, "code" before "emailcode", the reverse of their order
    // in the call.
    runSync(api.registerAccount(QStringLiteral("m@example.com"), QStringLiteral("123"), QStringLiteral("INV"),
                                QStringLiteral("m"), QStringLiteral("pass-word-1")));
    EXPECT_EQ(f.panel->lastRecord()["body"],
              "name=m&email=m%40example.com&passwd=pass-word-1&repasswd=pass-word-1&code=INV&emailcode=123");

    const auto sent = runSync(api.sendEmailCode(QStringLiteral("demo@example.com")));
    EXPECT_TRUE(sent.success);
    EXPECT_EQ(f.panel->lastRecord()["panelPath"], "auth/send");

    const S &en = lookupS(u"en");
    // Known English texts are matched after trimming and without regard to case, then replaced by
    // the localized one. An unknown text passes through unchanged, and an empty or missing one
    // gives nullopt, so a caller can supply its own default.
    const std::pair<std::optional<QString>, std::optional<QString>> texts[] = {
        {QStringLiteral("Incorrect password."), en.incorrectPassword()},
        {QStringLiteral("  Unauthorized "), en.unauthorized()},
        {QStringLiteral("The given data was invalid."), en.givenDataInvalid()},
        {QStringLiteral("ACCOUNT HAS BEEN BANNED"), en.accountHasBeenBanned()},
        {QStringLiteral("邮箱或密码错误"), QStringLiteral("邮箱或密码错误")},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &[message, shown] : texts)
        EXPECT_EQ(SSPanelMetronAuthApi::localizeServerMessage(message, en), shown)
            << message.value_or("none").toStdString();
}

// The user information: the link from its three sources, the strict and the loose readings.
TEST(MetronUser, ReadsTheUserInformation)
{
    // A link in "subInfo" is used as it stands, and its clash link fills in when "link" is
    // missing. Otherwise the link is built from the lower-cased token: a subUrl ending in "/link"
    // and the token AbC give "/link/abc", and "?clash=1" is added for clash. An empty or missing
    // subUrl falls back to baseUrl plus "/link/".
    struct Case {
        const char *name;
        const char *info;
        // A wrong kind in plan, ref_by, telegram_id or isAbleToCheckin fails the whole answer, and
        // so does a missing user. The entries id, class, money and invite_num accept any kind, so
        // an odd value there must not cost the user the page.
        bool success;
        std::optional<QString> link;
        std::optional<QString> clash;
    } cases[] = {
        {"subInfo", R"({"user":{},"subInfo":{"link":"https://s/l","clash":"https://s/c","surge":"x"}})", true,
         QStringLiteral("https://s/l"), QStringLiteral("https://s/c")},
        {"subInfo with clash only", R"({"user":{},"subInfo":{"clash":"https://s/c"}})", true,
         QStringLiteral("https://s/c"), QStringLiteral("https://s/c")},
        {"subUrl without a slash", R"({"user":{},"ssrSubToken":"AbC","subUrl":"https://s/link"})", true,
         QStringLiteral("https://s/link/abc"), QStringLiteral("https://s/link/abc?clash=1")},
        {"baseUrl with a slash", R"({"user":{},"ssrSubToken":"AbC","subUrl":"","baseUrl":"https://b/"})", true,
         QStringLiteral("https://b/link/abc"), QStringLiteral("https://b/link/abc?clash=1")},
        {"baseUrl without a slash", R"({"user":{},"ssrSubToken":"AbC","baseUrl":"https://b"})", true,
         QStringLiteral("https://b/link/abc"), QStringLiteral("https://b/link/abc?clash=1")},
        {"no token", R"({"user":{},"subUrl":"https://s/"})", true, std::nullopt, std::nullopt},
        {"no user", R"({"gravatar":"g"})", false, std::nullopt, std::nullopt},
        {"plan as a number", R"({"user":{"plan":1}})", false, std::nullopt, std::nullopt},
        {"ref_by as a text", R"({"user":{"ref_by":"1"}})", false, std::nullopt, std::nullopt},
        {"telegram_id as a text", R"({"user":{"telegram_id":"1"}})", false, std::nullopt, std::nullopt},
        {"isAbleToCheckin as a number", R"({"user":{"isAbleToCheckin":1}})", false, std::nullopt, std::nullopt},
        {"loose entries of any kind", R"({"user":{"id":[1],"class":"x","money":{},"invite_num":{}}})", true,
         std::nullopt, std::nullopt},
    };
    MetronFixture f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json s = testmetron::metronScenario();
        s["userInfo"] = parseJson(QByteArray(c.info));
        // Each row starts a panel with its own scenario, while the fixture and its services live
        // on through the loop.
        f.serve(s);
        runSync(f.tokens.setSspanelCookie(QStringLiteral("PHPSESSID=sess-demo")));
        const auto r = runSync(SSPanelMetronUserApi(f.services).getUserInfo());
        ASSERT_EQ(r.success, c.success) << r.message.value_or(QString()).toStdString();
        if (!c.success) {
            EXPECT_EQ(r.message, QStringLiteral("服务器返回了无效的数据格式"));
            continue;
        }
        // No subInfo and no link both compare as nullopt, so a row without a token needs no
        // special case.
        EXPECT_EQ(r.data->subInfo ? std::optional(r.data->subInfo->link) : std::nullopt, c.link);
        EXPECT_EQ(r.data->subInfo ? r.data->subInfo->clash : std::nullopt, c.clash);
        EXPECT_EQ(r.data->toUserInfo().subscribeUrl, c.link);
    }
}

TEST(MetronUser, ConvertsToTheUserRecord)
{
    // Qt reads an ISO time without an offset as local time, as the expected expiry below does.
    // Fixing the zone first keeps the outcome equal on different machines; the setting stays in
    // force for the rest of the process.
    qputenv("TZ", "UTC");
    MetronFixture f;
    f.serve(testmetron::metronScenario());
    runSync(f.tokens.setSspanelCookie(QStringLiteral("PHPSESSID=sess-demo")));
    LogCapture logs;
    const auto r = runSync(SSPanelMetronUserApi(f.services).getUserInfo());
    ASSERT_TRUE(r.success) << r.message.value_or(QString()).toStdString();
    const User u = r.data->toUserInfo();
    EXPECT_EQ(u.id, 7);
    EXPECT_EQ(u.planId, 2);
    // The balance is kept in hundredths of the money value, so 990 stands for 9.90.
    EXPECT_EQ(u.balance, 990);
    // Traffic is counted in bytes: 5 * 1024^3 is 5368709120, and the limit below is 100 * 1024^3.
    EXPECT_EQ(u.d, 5368709120LL);
    EXPECT_EQ(u.transferEnable, 107374182400LL);
    EXPECT_EQ(u.subscribeUrl, QStringLiteral("https://sub.example.com/link/abcdef123"));
    EXPECT_EQ(u.expiredAt,
              QDateTime::fromString(QStringLiteral("2099-12-31T23:59:59"), Qt::ISODate).toSecsSinceEpoch());
    EXPECT_EQ(u.username, QStringLiteral("demo"));
    EXPECT_TRUE(r.data->isAbleToCheckin);
    // The logged excerpt shows no credential, whole or cut.
    const QString all = logs.lines().join(u'\n');
    // The search is case-sensitive, so the token is looked for in mixed case and also in lower
    // case, as the link spells it. Short pieces catch a value that the excerpt has cut off.
    for (const char *secret : {"proxy-secret", "1b2c3d4e", "AbCdEf", "abcdef123"})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret;

    // Money may be a number or a text and is rounded to hundredths: 0.5 gives 50, and "-0.005"
    // gives -0.5, which rounds away from zero to -1. Class 0 or no class means no plan, while "1"
    // means plan 1.
    struct Conversion {
        Json user;
        std::optional<qint64> planId;
        qint64 balance;
        bool expires;
    } conversions[] = {
        {parseJson(QByteArray(R"({"class":0,"money":0.5})")), std::nullopt, 50, false},
        {parseJson(QByteArray(R"({"class":"1","money":"-0.005","class_expire":"not a date"})")), 1, -1, false},
        {parseJson(QByteArray(R"({"class_expire":"2030-01-01 00:00:00"})")), std::nullopt, 0, true},
    };
    for (const Conversion &c : conversions) {
        Json info = Json::object();
        info["user"] = c.user;
        // A new capture for each row, so that the count below doesn't include lines of earlier
        // rows.
        LogCapture lines;
        const User one = SSPanelMetronUserInfo::fromJson(info).toUserInfo();
        EXPECT_EQ(one.planId, c.planId);
        EXPECT_EQ(one.balance, c.balance);
        EXPECT_EQ(one.expiredAt.has_value(), c.expires);
        // An expiry that can't be read leaves expiredAt empty and logs one error. A missing expiry
        // also leaves it empty but logs nothing, so only the "not a date" row expects a line.
        EXPECT_EQ(lines.count(QStringLiteral("[SSPanelMetronUserApi] Error: ")),
                  c.user.contains("class_expire") && !c.expires ? 1 : 0);
    }
}

TEST(MetronUser, InvitationsTrafficAndPassword)
{
    MetronFixture f;
    Json s = testmetron::metronScenario();
    // The three replies are used up in order, one for each getTrafficLogs() call below, so adding
    // or moving such a call shifts what the later ones receive.
    s["routes"] = Json::array({route("GET", "user/ajax_data/table/traffic_log",
                                     Json::array({reply(R"({"json":{"error":{"message":"无权限"}}})"),
                                                  reply(R"({"json":{}})"), reply(R"({"body":"<html></html>"})")}))});
    f.serve(s);
    runSync(f.tokens.setSspanelCookie(QStringLiteral("PHPSESSID=sess-demo")));
    SSPanelMetronUserApi api(f.services);

    const auto invite = runSync(api.getInviteInfo());
    ASSERT_TRUE(invite.success);
    EXPECT_EQ(invite.data->code, QStringLiteral("INV42"));
    EXPECT_EQ(invite.data->inviteNum, 5);
    EXPECT_EQ(invite.data->inviteGift, 2);
    EXPECT_EQ(invite.data->inviteGetMoney, 0);
    EXPECT_DOUBLE_EQ(invite.data->paybacksSum, 12.5);
    // The invitation request carries no form; this must be read before the next call, which would
    // become the last record.
    EXPECT_EQ(f.panel->lastRecord()["body"], "");

    EXPECT_EQ(runSync(api.getTrafficLogs()).message, QStringLiteral("无权限"));
    // An object without entries and without an error is a success with an empty list, not a
    // failure.
    const auto empty = runSync(api.getTrafficLogs());
    EXPECT_TRUE(empty.success);
    EXPECT_TRUE(empty.data->isEmpty());
    EXPECT_EQ(runSync(api.getTrafficLogs()).message, QStringLiteral("服务器返回了 HTML 页面"));

    LogCapture logs;
    // The new password comes first in the call and the old one second, whereas the form sends the
    // old one first.
    const auto bad = runSync(api.changePassword(QStringLiteral("new-pass-1"), QStringLiteral("wrong")));
    EXPECT_EQ(bad.message, QStringLiteral("旧密码错误"));
    // Goes through the general UserApi, which the fixture has given the Metron password change, so
    // both ways in must send the same form.
    const auto good = runSync(f.userApi.changePassword(QStringLiteral("new-pass-1"), QStringLiteral("demo-pass")));
    EXPECT_TRUE(good.success);
    EXPECT_EQ(f.panel->lastRecord()["body"], "oldpwd=demo-pass&pwd=new-pass-1&repwd=new-pass-1");
    EXPECT_FALSE(logs.lines().join(u'\n').contains(QStringLiteral("new-pass-1")));

    // Without the session the panel redirects to its sign-in page.
    runSync(f.tokens.clearCredentials());
    // The password change reports the redirect itself as a failed status and doesn't treat it as a
    // success.
    EXPECT_EQ(runSync(api.changePassword(QStringLiteral("x"), QStringLiteral("y"))).message,
              QStringLiteral("请求失败 (302)"));
    // Reading the user information ends with an HTML body instead, so the text is the one
    // parseResponse gives for a page.
    EXPECT_EQ(runSync(api.getUserInfo()).message, QStringLiteral("服务器返回了 HTML 页面，请检查服务器配置"));
}

TEST(MetronAuth, AScenarioReplyMayRepeatSetCookie)
{
    MetronFixture f;
    Json s = testmetron::metronScenario();
    // An array under "headers" stands for several lines of the same header. The line break in the
    // raw text falls between two array entries, where JSON ignores white space.
    s["routes"] = Json::array(
        {route("POST", "auth/login",
               Json::array({reply(R"({"json":{"ret":1,"msg":"ok"},"headers":{"Set-Cookie":["PHPSESSID=r1; path=/",
            "uid=3; expires=Thu, 01-Jan-2037 00:00:00 GMT; path=/"]}})")}))});
    f.serve(s);
    const SSPanelMetronAuthResult r =
        runSync(SSPanelMetronAuthApi(f.services).login(QStringLiteral("a@b.c"), QStringLiteral("p")));
    // Both lines must arrive apart for this value: attributes are dropped, and the comma in the
    // expiry date must not matter.
    EXPECT_EQ(r.sessionCookie, QStringLiteral("PHPSESSID=r1; uid=3"));
    EXPECT_EQ(r.message, QStringLiteral("ok"));
}
