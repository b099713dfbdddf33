/*
 * Runs CoreRequests against a local controller server and checks both ends of an exchange: what
 * reached the server and what the caller got back. A request test makes a ControllerEnv, sets its
 * answer, builds CoreRequests from the environment's clock, ports and secret, and then either runs
 * an operation to its end or starts it and moves the manual clock by hand. The named operations
 * turn a transport failure into a log line plus an error text or neutral value, whereas send()
 * throws. An HTTP status counts as a result in both cases.
 */
#include "core/CoreRequests.h"

#include "CoreTestEnv.h"
#include "net/HttpClient.h"
#include "net/TransportError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tamsel;
using namespace std::chrono_literals;
using coretest::ControllerEnv;
using coretest::Reply;
using coretest::replyWith;
using testnet::startTask;
using testutil::runSync;

namespace {

// Holds an emoji with a variation selector, a blank and Chinese characters, so encoding it
// exercises multi-byte text as well as the blank.
const QString kGroup = QStringLiteral("♻️ 自动选择");
// The UTF-8 bytes of kGroup as %XX: E2 99 BB for the sign, EF B8 8F for its variation selector, 20
// for the blank, then three bytes for each of the four Chinese characters.
const QByteArray kGroupEncoded = "%E2%99%BB%EF%B8%8F%20%E8%87%AA%E5%8A%A8%E9%80%89%E6%8B%A9";
const QString kProxy = QStringLiteral("香港 01 ✈");

// Every operation, with its result as text so that one table holds them all.
using Operation = std::function<QCoro::Task<QString>(CoreRequests &)>;

// The task is taken by value so that it lives in this coroutine's frame. A reference would dangle,
// because the temporary it binds to is gone once the calling lambda returns.
QCoro::Task<QString> asText(QCoro::Task<bool> task)
{
    co_return (co_await std::move(task)) ? QStringLiteral("true") : QStringLiteral("false");
}

// Compact text keeps the key order, so the tables can check that as well.
QCoro::Task<QString> asText(QCoro::Task<Json> task)
{
    co_return QString::fromStdString(dumpCompact(co_await std::move(task)));
}

// Two keys, in non-alphabetical order, let the table check that the body is sent in the order
// given.
const Operation patchMode = [](CoreRequests &r) {
    return r.patchConfigs(Json{{"mode", "rule"}, {"allow-lan", false}});
};
const Operation setGlobal = [](CoreRequests &r) { return r.setMode(QStringLiteral("global")); };
const Operation selectAuto = [](CoreRequests &r) { return r.selectProxy({kGroup, kProxy}); };
const Operation putProvider = [](CoreRequests &r) {
    return r.putRequest(QStringLiteral("/providers/proxies/sub"), Json{{"path", "x"}});
};
// Already yields a QString, so it needs no asText() wrapper, unlike the two below.
const Operation proxiesText = [](CoreRequests &r) { return r.getProxiesText(); };
const Operation proxiesMap = [](CoreRequests &r) { return asText(r.getProxies()); };
const Operation closeAll = [](CoreRequests &r) { return asText(r.closeConnections()); };

}  // namespace

TEST(ChangeProxyParams, MapForm)
{
    // These keys differ from what selectProxy sends: the group goes into the path there and the
    // body holds just "name".
    const ChangeProxyParams params{kGroup, kProxy};
    EXPECT_EQ(dumpCompact(params.toJson()), R"({"group-name":"♻️ 自动选择","proxy-name":"香港 01 ✈"})");
}

// The unescaped set is that of JavaScript's encodeURIComponent: letters, digits and -_.!~*'(). A
// blank becomes %20 and a plus sign %2B, so this is not form encoding. Other characters are
// escaped byte by byte in UTF-8, so é gives %C3%A9.
TEST(CoreRequests, PercentEncodingAsAUriComponent)
{
    struct Case {
        QString text;
        QString encoded;
    };
    const Case cases[] = {
        {kGroup, QString::fromLatin1(kGroupEncoded)},
        {QStringLiteral("AZaz09-_.!~*'()"), QStringLiteral("AZaz09-_.!~*'()")},
        {QStringLiteral("a/b?c=d&e#f+g h%"), QStringLiteral("a%2Fb%3Fc%3Dd%26e%23f%2Bg%20h%25")},
        {QStringLiteral("é"), QStringLiteral("%C3%A9")},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(percentEncodeComponent(c.text), c.encoded);
    }
}

TEST(CoreRequests, RequestsAndTheirResults)
{
    // The first four fields after the name describe the call and the request expected on the wire;
    // the last two are the server's answer and what the caller must receive for it.
    struct Case {
        const char *name;
        Operation operation;
        QByteArray method;
        QByteArray target;
        QByteArray body;
        Reply reply;
        QString result;
    };
    const QByteArray proxiesJson = R"({"proxies":{"DIRECT":{"type":"Direct"}}})";
    // PATCH and PUT return an empty string on success and "status: body" otherwise. A 500 without
    // a body gives "500: ", so even then the result is not empty and cannot pass for success. The
    // proxies text is empty for anything but a 200 here, including 204. Closing connections gives
    // true for 200 and 204 and false for 401.
    const Case cases[] = {
        {"patch, 204", patchMode, "PATCH", "/configs", R"({"mode":"rule","allow-lan":false})", replyWith(204, {}, {}),
         ""},
        {"patch, 200", patchMode, "PATCH", "/configs", R"({"mode":"rule","allow-lan":false})", Reply::json("{}"), ""},
        {"patch, 400 with a JSON body", patchMode, "PATCH", "/configs", R"({"mode":"rule","allow-lan":false})",
         Reply::json(R"({"message":"Body invalid"})", 400), R"(400: {"message":"Body invalid"})"},
        {"mode", setGlobal, "PATCH", "/configs", R"({"mode":"global"})", replyWith(204, {}, {}), ""},
        {"mode, 401", setGlobal, "PATCH", "/configs", R"({"mode":"global"})",
         Reply::json(R"({"message":"Unauthorized"})", 401), R"(401: {"message":"Unauthorized"})"},
        {"selection: the group encoded in the path, the proxy as is in the body", selectAuto, "PUT",
         "/proxies/" + kGroupEncoded, R"({"name":"香港 01 ✈"})", replyWith(204, {}, {}), ""},
        {"selection, 404", selectAuto, "PUT", "/proxies/" + kGroupEncoded, R"({"name":"香港 01 ✈"})",
         Reply::text("proxy not found", 404), "404: proxy not found"},
        {"put, 500 without a body", putProvider, "PUT", "/providers/proxies/sub", R"({"path":"x"})",
         replyWith(500, {}, {}), "500: "},
        {"proxies text, 200", proxiesText, "GET", "/proxies", "", Reply::json(proxiesJson),
         QString::fromLatin1(proxiesJson)},
        {"proxies text, 500", proxiesText, "GET", "/proxies", "", Reply::json(proxiesJson, 500), ""},
        {"proxies text, 204", proxiesText, "GET", "/proxies", "", replyWith(204, {}, {}), ""},
        {"proxies, 200", proxiesMap, "GET", "/proxies", "", Reply::json(proxiesJson),
         R"({"DIRECT":{"type":"Direct"}})"},
        {"close connections, 204", closeAll, "DELETE", "/connections", "", replyWith(204, {}, {}), "true"},
        {"close connections, 200", closeAll, "DELETE", "/connections", "", Reply::json("{}"), "true"},
        {"close connections, 401", closeAll, "DELETE", "/connections", "", Reply::json("{}", 401), "false"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new environment per row keeps the request count and the log lines of one row out of
        // the next.
        ControllerEnv env;
        env.answer(c.reply);
        CoreRequests requests(env.clock, env.ports(), env.secret);
        EXPECT_EQ(runSync(c.operation(requests)), c.result);

        // Exactly one request, so a refused status such as 500 is not retried. It is an ASSERT
        // because lastRequest() below needs a request to exist.
        ASSERT_EQ(env.server.requestCount(), 1);
        const testutil::HttpFixtureRequest sent = env.server.lastRequest();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.target, c.target);
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(sent.header("Authorization"), "Bearer Ab3dEf6hIj9kLm2n");
        // Sent with GET and DELETE too, although those rows have an empty body.
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        // Statuses are results, not failures.
        EXPECT_TRUE(env.logs.lines().isEmpty()) << env.logs.lines().join('\n').toStdString();
    }
}

TEST(CoreRequests, HeadersFollowTheSecretOfTheMoment)
{
    ControllerEnv env;
    // Starts with an empty secret to show that the header is still sent, just without a value.
    env.secret.set(QString());
    env.answer(replyWith(204, {}, {}));
    CoreRequests requests(env.clock, env.ports(), env.secret);

    EXPECT_EQ(runSync(requests.setMode(QStringLiteral("rule"))), QString());
    // The wire form loses the trailing blank of "Bearer ".
    EXPECT_EQ(env.server.lastRequest().header("Authorization"), "Bearer");

    // generate() stores the new secret and returns it. The same CoreRequests object then uses it,
    // so the header is put together per request and not at construction.
    const QString made = env.secret.generate();
    EXPECT_EQ(runSync(requests.setMode(QStringLiteral("rule"))), QString());
    EXPECT_EQ(env.server.lastRequest().header("Authorization"), "Bearer " + made.toLatin1());
}

// Covers two transport failures, a refused connection and a missing answer. In both, the operation
// must return normally and leave exactly one log line.
TEST(CoreRequests, FailuresAreLoggedAndComeBackAsNeutralValues)
{
    struct Case {
        const char *name;
        Operation operation;
        QString logPrefix;
        // True for PATCH and PUT, which hand the error text to the caller. The others cannot carry
        // a text and return neutral instead: an empty string, "{}" or "false".
        bool resultIsTheError;
        QString neutral;
    };
    // patch and mode share a prefix because setMode is itself a PATCH of /configs. The selection's
    // prefix holds the encoded group, so the path is logged as it was sent.
    const Case cases[] = {
        {"patch", patchMode, QStringLiteral("[MihomoCoreService] PATCH /configs 失败: "), true, {}},
        {"mode", setGlobal, QStringLiteral("[MihomoCoreService] PATCH /configs 失败: "), true, {}},
        {"selection",
         selectAuto,
         QStringLiteral("[MihomoCoreService] PUT /proxies/") + QString::fromLatin1(kGroupEncoded)
             + QStringLiteral(" 失败: "),
         true,
         {}},
        {"put", putProvider, QStringLiteral("[MihomoCoreService] PUT /providers/proxies/sub 失败: "), true, {}},
        {"proxies text", proxiesText, QStringLiteral("[MihomoCoreService] GET /proxies 失败: "), false, ""},
        {"proxies", proxiesMap, QStringLiteral("[MihomoCoreService] GET /proxies 失败: "), false, "{}"},
        {"close connections", closeAll, QStringLiteral("[MihomoCoreService] DELETE /connections 失败: "), false,
         "false"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("connection refused");
            ControllerEnv env;
            env.refuse();
            CoreRequests requests(env.clock, env.ports(), env.secret);
            const QString result = runSync(c.operation(requests));
            EXPECT_EQ(result, c.resultIsTheError ? coretest::kRefused : c.neutral);
            EXPECT_EQ(env.logs.lines(), QStringList{c.logPrefix + coretest::kRefused});
            // The failing request carried the secret in its header, so this checks that no log
            // line repeats it.
            EXPECT_FALSE(env.secretLogged());
        }
        {
            SCOPED_TRACE("no answer within the 10 s");
            ControllerEnv env;
            env.answer(Reply::silent());
            CoreRequests requests(env.clock, env.ports(), env.secret);
            // Started and not run to its end, because the answer never comes and the clock has to
            // be moved while the request waits.
            auto pending = startTask(c.operation(requests));
            // The request has to be at the server before the clock moves, or the time-out might
            // hit an earlier stage than waiting for the answer.
            ASSERT_TRUE(env.server.waitForRequests(1));
            testutil::processEvents(50ms);
            // Tests the limit from both sides: at 9999 ms the task is still pending, and the next
            // millisecond, 10000 in all, ends it.
            env.clock.advance(CoreRequests::kRequestLimit - 1ms);
            testutil::processEvents(20ms);
            EXPECT_FALSE(pending.done());
            env.clock.advance(1ms);
            const QString error = QStringLiteral("no answer within 10000 ms");
            EXPECT_EQ(pending.result(), c.resultIsTheError ? error : c.neutral);
            EXPECT_EQ(env.logs.lines(), QStringList{c.logPrefix + error});
        }
    }
}

TEST(CoreRequests, SendUsesTheGivenLimitAndThrows)
{
    // Unlike the named operations, send() takes its limit from the caller and lets the
    // TransportError through.
    ControllerEnv env;
    env.answer(Reply::silent());
    CoreRequests requests(env.clock, env.ports(), env.secret);
    // std::nullopt sends no body. The limit of 1 s replaces the 10 s one, so 999 ms must pass
    // without an end and one more millisecond brings it.
    auto pending = startTask(requests.send("GET", QStringLiteral("/version"), std::nullopt, 1s));
    ASSERT_TRUE(env.server.waitForRequests(1));
    testutil::processEvents(50ms);
    env.clock.advance(999ms);
    testutil::processEvents(20ms);
    EXPECT_FALSE(pending.done());
    env.clock.advance(1ms);
    // result() rethrows what the coroutine threw. If it returns instead, ADD_FAILURE marks the
    // test as failed, since the missing exception would otherwise go unnoticed.
    try {
        pending.result();
        ADD_FAILURE() << "expected a transport error";
    } catch (const TransportError &e) {
        EXPECT_EQ(e.kind(), TransportErrorKind::receiveTimeout);
    }

    // A status of any height is a response for the caller to judge.
    env.answer(Reply::json(R"({"tun":{"enable":false}})", 503));
    // The same object is used again, so a timed-out request does not block the ones after it.
    const HttpResponse response =
        runSync(requests.send("PATCH", QStringLiteral("/configs"), Json{{"tun", Json{{"enable", false}}}}, 2s));
    EXPECT_EQ(response.statusCode, 503);
    EXPECT_EQ(env.server.lastRequest().body, R"({"tun":{"enable":false}})");
}

TEST(CoreRequests, BodyCharsets)
{
    struct Case {
        const char *name;
        QByteArray contentType;
        QByteArray body;
        QString text;
    };
    // The bytes C3 A9 are one character, é, in UTF-8 but two, Ã and ©, in Latin-1, so the text
    // shows which charset was used. The ISO-8859-1 row uses the single byte E9, which is é in
    // Latin-1 and invalid alone in UTF-8. An unknown charset falls back to Latin-1 even for JSON.
    const Case cases[] = {
        {"JSON without a charset is UTF-8", "application/json", "{\"n\":\"caf\xC3\xA9\"}",
         QStringLiteral("{\"n\":\"café\"}")},
        {"text without a charset is Latin-1", "text/plain", "caf\xC3\xA9", QStringLiteral("cafÃ©")},
        {"no content type is Latin-1", "", "caf\xC3\xA9", QStringLiteral("cafÃ©")},
        {"a named charset wins", "text/plain; charset=utf-8", "caf\xC3\xA9", QStringLiteral("café")},
        {"a named charset wins over JSON's default", "application/json; charset=ISO-8859-1", "caf\xE9",
         QStringLiteral("café")},
        {"quoted charset", "text/plain; charset=\"UTF-8\"", "caf\xC3\xA9", QStringLiteral("café")},
        {"an unknown charset falls back to Latin-1", "application/json; charset=x-unknown", "caf\xC3\xA9",
         QStringLiteral("cafÃ©")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerEnv env;
        env.answer(replyWith(200, c.contentType, c.body));
        CoreRequests requests(env.clock, env.ports(), env.secret);
        EXPECT_EQ(runSync(requests.getProxiesText()), c.text);
        // The same rule reads the body of a refused PATCH.
        env.answer(replyWith(422, c.contentType, c.body));
        EXPECT_EQ(runSync(requests.patchConfigs(Json::object())), QStringLiteral("422: ") + c.text);
    }
}

TEST(CoreRequests, ProxiesMap)
{
    struct Case {
        const char *name;
        Reply reply;
        std::string result;
    };
    // An object without "proxies" is returned whole, but one whose "proxies" is a list or null
    // gives an empty map, as does a body that is no JSON object. The last row has a usable body
    // and is still refused for its status.
    const Case cases[] = {
        {"the proxies entry, in the core's order",
         Reply::json(R"({"proxies":{"zeta":{"type":"Selector","now":"b"},"alpha":{"type":"Direct"}}})"),
         R"({"zeta":{"type":"Selector","now":"b"},"alpha":{"type":"Direct"}})"},
        {"no proxies entry: the whole object", Reply::json(R"({"z":1,"a":{"name":"A"}})"),
         R"({"z":1,"a":{"name":"A"}})"},
        {"proxies is no map", Reply::json(R"({"proxies":["a","b"]})"), "{}"},
        {"proxies is null", Reply::json(R"({"proxies":null})"), "{}"},
        {"not JSON", Reply::html("<html>502 Bad Gateway</html>"), "{}"},
        {"a JSON list", Reply::json(R"([{"proxies":{}}])"), "{}"},
        {"an empty body", Reply::json(""), "{}"},
        {"a failed status", Reply::json(R"({"proxies":{"a":{}}})", 500), "{}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerEnv env;
        env.answer(c.reply);
        CoreRequests requests(env.clock, env.ports(), env.secret);
        const Json proxies = runSync(requests.getProxies());
        // Callers may rely on an object for any of these answers and need not check the type
        // themselves.
        EXPECT_TRUE(proxies.is_object());
        EXPECT_EQ(dumpCompact(proxies), c.result);
        // A malformed answer is not logged; log lines are for transport failures.
        EXPECT_TRUE(env.logs.lines().isEmpty());
    }
}

// Requests still under way when their owner closes or is destroyed must finish with their failure
// values, not hang or touch the dead object.
TEST(CoreRequests, EndingTheOwnerEndsItsRequests)
{
    struct Case {
        const char *name;
        bool destroy;
    };
    const Case cases[] = {{"close", false}, {"destructor", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerEnv env;
        env.answer(Reply::silent());
        auto requests = std::make_unique<CoreRequests>(env.clock, env.ports(), env.secret);
        auto patch = startTask(requests->patchConfigs(Json{{"mode", "rule"}}));
        auto closing = startTask(requests->closeConnections());
        // Both requests have to be in flight before the owner ends, so that running work is cut
        // off and not work that never began.
        ASSERT_TRUE(env.server.waitForRequests(2));
        if (c.destroy)
            requests.reset();
        else
            requests->close();
        // The results are read after the owner is gone. The patch gives an error text, the closing
        // gives false, and each leaves one failure line.
        EXPECT_FALSE(patch.result().isEmpty());
        EXPECT_FALSE(closing.result());
        EXPECT_EQ(env.logs.count(QStringLiteral(" 失败: ")), 2);
    }
}
