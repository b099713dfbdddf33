#include "net/v2board/ApiResult.h"
#include "net/v2board/User.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

HttpResponse reply(int status, QByteArray body, QString contentType = QStringLiteral("application/json"),
                   QMap<QString, QString> headers = {})
{
    HttpResponse r;
    r.statusCode = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    if (!contentType.isEmpty())
        r.headers.insert(QStringLiteral("content-type"), contentType);
    return r;
}

const QString kHtml = QStringLiteral("text/html");

ApiResult<Json> asMap(const HttpResponse &r, std::optional<QString> action = std::nullopt)
{
    return ApiReply::parseResponse<Json>(
        r, [](const Json &v) { return v; }, action);
}

}  // namespace

TEST(ApiReplyTest, ParseResponseOutcomes)
{
    struct Case {
        const char *name;
        HttpResponse response;
        std::optional<QString> action;
        bool success;
        const char *messageOrData;  // the data's compact JSON on success
        std::optional<int> code;
    } cases[] = {
        {"data null gives the whole map", reply(200, R"({"data":null,"x":1})"), {}, true, R"({"data":null,"x":1})", {}},
        {"data map gives the inner map", reply(200, R"({"data":{"a":1.0}})"), {}, true, R"({"a":1.0})", {}},
        {"not a map", reply(200, "[1,2]"), {}, true, "[1,2]", {}},
        {"html 200 is read as JSON", reply(200, "<html>", kHtml), {}, false, "服务器返回了无效的数据格式", 200},
        {"bad JSON with action", reply(200, "{", kHtml), QStringLiteral("登录"), false,
         "登录失败：服务器返回了无效的数据格式", 200},
        {"json 201 without message", reply(201, R"({"a":1})"), {}, false, "请求失败 (201)", 201},
        {"json 500 with message", reply(500, R"({"message":"坏了"})"), {}, false, "坏了", 500},
        {"json 401 login", reply(401, R"({})"), QStringLiteral("登录"), false, "登录已过期，请重新登录", 401},
        {"json 403 message", reply(403, R"({"message":"封禁"})"), {}, false, "封禁", 403},
        {"html 401 login", reply(401, "<html>denied</html>", kHtml), QStringLiteral("登录"), false,
         "登录失败：服务器拒绝了请求，请检查输入或稍后重试", 401},
        {"html 401 elsewhere", reply(401, "<html>denied</html>", kHtml), {}, false, "登录已过期，请重新登录", 401},
        {"nginx 403",
         reply(403, "<html><center>nginx</center></html>", kHtml),
         {},
         false,
         "服务器访问被拒绝，正在切换线路重试",
         502},
        {"nginx 403 empty action", reply(403, "<center>NGINX</center>", kHtml), QString(), false,
         "失败：服务器访问被拒绝，正在切换线路重试", 502},
        {"422 first error",
         reply(422, R"({"message":"m","errors":{"email":["第一","第二"]}})"),
         {},
         false,
         "第一",
         422},
        {"422 message", reply(422, R"({"message":"m","errors":{}})"), {}, false, "m", 422},
        {"422 nothing", reply(422, R"({"errors":{"e":[]}})"), {}, false, "验证失败", 422},
        {"html 404", reply(404, "<html>", kHtml), QStringLiteral("获取用户信息"), false,
         "获取用户信息失败：接口不存在，请检查服务器配置", 404},
        {"json 502 bad JSON", reply(502, "oops"), {}, false, "服务器网关错误，请稍后再试", 502},
        {"cloudflare", reply(403, "<title>Just a moment...</title> cloudflare", kHtml), {}, false, nullptr, 1006},
    };
    for (const Case &c : cases) {
        const ApiResult<Json> r = asMap(c.response, c.action);
        EXPECT_EQ(c.success, r.success) << c.name;
        if (c.success) {
            EXPECT_EQ(c.messageOrData, dumpCompact(*r.data)) << c.name;
        } else if (c.messageOrData) {
            EXPECT_EQ(QString::fromUtf8(c.messageOrData), r.message) << c.name;
        }
        EXPECT_EQ(c.code, r.statusCode) << c.name;
    }
}

TEST(ApiReplyTest, ReaderErrorIsInvalidFormat)
{
    LogCapture logs;
    const auto r = ApiReply::parseResponse<User>(reply(200, R"({"data":{"email":1}})"), User::fromJson,
                                                 QStringLiteral("获取用户信息"));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(QStringLiteral("获取用户信息失败：服务器返回了无效的数据格式"), r.message);
    EXPECT_EQ(200, r.statusCode);
    EXPECT_TRUE(logs.contains(QStringLiteral("[BaseApi] Parse response error: ")));
}

TEST(ApiReplyTest, StatusMessages)
{
    const std::tuple<int, std::optional<QString>, const char *> cases[] = {
        {400, {}, "请求参数错误"},
        {401, QStringLiteral("注册"), "注册失败：服务器拒绝了请求，请检查输入或稍后重试"},
        {403, QStringLiteral("获取"), "获取失败：登录已过期，请重新登录"},
        {405, {}, "请求方式不被允许，请检查服务器配置"},
        {408, {}, "请求超时，请稍后再试"},
        {429, {}, "请求过于频繁，请稍后再试"},
        {500, {}, "服务器内部错误"},
        {503, QString(), "服务器维护中，请稍后再试"},
        {504, {}, "服务器响应超时，请稍后再试"},
        {418, {}, "请求失败 (418)"},
        {599, {}, "服务器错误 (599)，请稍后再试"},
    };
    for (const auto &[status, action, text] : cases)
        EXPECT_EQ(QString::fromUtf8(text), ApiReply::statusMessage(status, action)) << status;
}

TEST(ApiReplyTest, ActionResults)
{
    const std::tuple<HttpResponse, bool, const char *> cases[] = {
        {reply(200, R"({"data":false})"), true, nullptr},
        {reply(200, "<html>", kHtml), false, "服务器返回了无效的数据格式"},
        {reply(400, R"({"message":"参数"})"), false, "参数"},
        {reply(400, R"({})"), false, "请求参数错误"},
        {reply(502, "<html>", kHtml), false, "服务器网关错误，请稍后再试"},
    };
    for (const auto &[response, success, message] : cases) {
        const ApiResult<bool> r = ApiReply::parseActionResult(response);
        EXPECT_EQ(success, r.success) << response.body.constData();
        if (message) {
            EXPECT_EQ(QString::fromUtf8(message), r.message);
        } else {
            EXPECT_EQ(true, r.data);
        }
    }
}

TEST(ApiReplyTest, CdnAndCloudflarePages)
{
    const QByteArray title502 = "<html><head><title>502 Bad Gateway</title></head></html>";
    const QByteArray padded = "<html>" + QByteArray(1500 - 6, ' ');
    const QByteArray long502 = title502 + QByteArray(3000, ' ');
    const QByteArray centered = "<html><center>nginx</center><h1>403 Forbidden</h1></html>";
    struct Case {
        const char *name;
        HttpResponse response;
        bool cdn;
    } cdnCases[] = {
        {"title 502", reply(200, title502 + padded.left(1400), kHtml), true},
        {"3000 characters", reply(200, long502, kHtml), false},
        {"nginx forbidden", reply(200, centered, kHtml), true},
        {"not 200", reply(502, title502, kHtml), false},
        {"json", reply(200, title502), false},
        {"no html", reply(200, "<title>502 x", kHtml), false},
        {"title without blank", reply(200, "<html><title>502</title>", kHtml), false},
    };
    for (const Case &c : cdnCases)
        EXPECT_EQ(c.cdn, ApiReply::isCdnErrorPage(c.response)) << c.name;

    const QMap<QString, QString> cf{{QStringLiteral("server"), QStringLiteral("cloudflare")}};
    const QByteArray moment = "<title>JUST A MOMENT</title>CloudFlare";
    struct CfCase {
        const char *name;
        HttpResponse response;
        bool challenge;
    } cfCases[] = {
        {"200 behind cloudflare", reply(200, moment, kHtml, cf), true},
        {"404 same body", reply(404, moment, kHtml, cf), false},
        {"200 not behind", reply(200, moment, kHtml), false},
        {"503 opt", reply(503, "window._cf_chl_opt={}", kHtml), true},
        {"mitigated header", reply(200, "", kHtml, {{QStringLiteral("cf-mitigated"), QStringLiteral("challenge")}}),
         true},
    };
    for (const CfCase &c : cfCases)
        EXPECT_EQ(c.challenge, ApiReply::isCloudflareChallenge(c.response)) << c.name;
}

TEST(ApiReplyTest, ChineseWithoutCharsetAndRedactedUuid)
{
    LogCapture logs;
    const auto r = asMap(
        reply(422, QStringLiteral(R"({"message":"密码错误","data":{"UUID":"u-1","x":{"uuid":"u-2"}}})").toUtf8()));
    EXPECT_EQ(QStringLiteral("密码错误"), r.message);
    EXPECT_FALSE(logs.contains(QStringLiteral("u-1")));
    EXPECT_FALSE(logs.contains(QStringLiteral("u-2")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[REDACTED]")));
}
