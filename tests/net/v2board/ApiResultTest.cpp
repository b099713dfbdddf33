/*
 * Checks how a finished HTTP response is turned into an ApiResult, a user-facing message or a
 * verdict about CDN and challenge pages. The responses are built in memory by reply, so no network
 * is involved and the outcome depends on status, body and headers alone. The tests that look at
 * log lines open their capture before parsing, because the lines are written during that call.
 */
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
    // The content type is inserted after the given headers and so replaces a content-type among
    // them. An empty content type adds none.
    r.headers = std::move(headers);
    if (!contentType.isEmpty())
        r.headers.insert(QStringLiteral("content-type"), contentType);
    return r;
}

const QString kHtml = QStringLiteral("text/html");

ApiResult<Json> asMap(const HttpResponse &r, std::optional<QString> action = std::nullopt)
{
    // The reader hands the JSON back unchanged, so a test can look at the response handling
    // without a record type getting in the way.
    return ApiReply::parseResponse<Json>(
        r, [](const Json &v) { return v; }, action);
}

}  // namespace

// The outcomes of whole answers are in PipelineTest, served by the fake panel.

TEST(ApiReplyTest, ReaderErrorIsInvalidFormat)
{
    LogCapture logs;
    // The email is a number, which the User reader does not accept. The result keeps status 200,
    // and its message joins the action to the format error.
    const auto r = ApiReply::parseResponse<User>(reply(200, R"({"data":{"email":1}})"), User::fromJson,
                                                 QStringLiteral("获取用户信息"));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(QStringLiteral("获取用户信息失败：服务器返回了无效的数据格式"), r.message);
    EXPECT_EQ(200, r.statusCode);
    EXPECT_TRUE(logs.contains(QStringLiteral("[BaseApi] Parse response error: ")));
}

TEST(ApiReplyTest, StatusMessages)
{
    // An action puts its name and 失败 ahead of the text, while an empty action, as in the 503 row,
    // counts as none. Codes without a text of their own fall back to a general one with the number
    // in it, and 418 gets a different wording from 599.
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
    // A 200 with JSON succeeds with the value true even though the body says false. For a 400 the
    // body's own message wins, and an empty object falls back to the text for the status.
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
    // Exactly 1500 characters. The first case adds 1400 of them to the 56 of the title page, 1456
    // in all, which still counts as an error page; with 3000 blanks it no longer does.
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
    // The odd capitals check that the page is matched without regard to case.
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
    // The bytes are UTF-8 and the header names no charset, so the message comes out right only if
    // UTF-8 is assumed.
    const auto r = asMap(
        reply(422, QStringLiteral(R"({"message":"密码错误","data":{"UUID":"u-1","x":{"uuid":"u-2"}}})").toUtf8()));
    EXPECT_EQ(QStringLiteral("密码错误"), r.message);
    // One key is written in capitals and the other sits a level deeper, so redaction has to ignore
    // case and descend into nested objects.
    EXPECT_FALSE(logs.contains(QStringLiteral("u-1")));
    EXPECT_FALSE(logs.contains(QStringLiteral("u-2")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[REDACTED]")));
}
