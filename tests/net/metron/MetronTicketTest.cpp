/*
 * Checks the ticket client at two levels: its static parsers get pages assembled by ticketPage or
 * literal texts, and its requests run against the fake panel, whose last record shows the form
 * that was sent. Page times carry no zone, so a test that compares timestamps keeps a PinnedZone
 * alive while it parses. The ticket is parsed before its comments, because the owner's name found
 * there decides which comments count as staff. Where a route has several replies, the calls must
 * follow the order in which the replies were queued.
 */
#include "net/metron/MetronFixture.h"
#include "net/metron/SSPanelMetronTicketApi.h"
#include "util/Log.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace tamsel;
using testmetron::MetronFixture;
using testmetron::route;
using testutil::runSync;

namespace {

Json reply(const char *json)
{
    return parseJson(QByteArray(json));
}

// One message of the panel's ticket page: its header (label, link, time), then its block.
struct Message {
    // Null leaves the link out, so the parser has to rely on the staff label instead of a name.
    const char *user = nullptr;
    bool staffLabel = false;
    // Null leaves the time element out, and the comment is then expected without a datetime.
    const char *time = nullptr;
    QString content;
};

QString ticketPage(const QList<Message> &messages, bool closed = false)
{
    // The second line of this heading block, in the strong element, is what the parser returns as
    // the title.
    QString page = QStringLiteral("<!DOCTYPE html>\n<html><body>\n<div class=\"font-weight-bold font-size-h3 "
                                  "text-dark-75\">\n#2\n<strong>无法连接</strong>\n</div>\n");
    if (closed)
        page += QStringLiteral("<span class=\"label\">已关闭</span>\n");
    // Label, name and time are written ahead of the message block because the parser judges a
    // block by what precedes it. Moving them behind the block would attach them to the next
    // message.
    for (const Message &m : messages) {
        page += QStringLiteral("<div class=\"card-spacer-x\">\n");
        if (m.staffLabel)
            page += QStringLiteral("<span class=\"label\">客服回复</span>\n");
        if (m.user)
            page += QStringLiteral("<a href=\"#\" class=\"text-dark-75 font-weight-bold\">") + QString::fromUtf8(m.user)
                    + QStringLiteral("</a>\n");
        if (m.time)
            page += QStringLiteral("<div class=\"font-weight-bold text-muted mr-2\">") + QString::fromUtf8(m.time)
                    + QStringLiteral("</div>\n");
        page += QStringLiteral("</div>\n<div class=\"card-spacer-x py-3 toggle-off-item\">\n") + m.content
                + QStringLiteral("\n</div>\n");
    }
    return page + QStringLiteral("</body></html>\n");
}

// Local time in a pinned zone, for the whole test.
struct PinnedZone {
    // Read by a member initializer, so before the constructor body overwrites TZ. An unset
    // variable is kept as std::nullopt, which differs from one set to an empty text.
    std::optional<QByteArray> before =
        qEnvironmentVariableIsSet("TZ") ? std::optional<QByteArray>(qgetenv("TZ")) : std::nullopt;
    explicit PinnedZone(const char *zone)
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it has read; tzset makes it read TZ again, here and after
        // the old value is restored.
        tzset();
    }
    ~PinnedZone()
    {
        // A variable that was not set has to be removed again, since a TZ with an empty value
        // would be a different setting for the tests that follow.
        if (before)
            qputenv("TZ", *before);
        else
            qunsetenv("TZ");
        tzset();
    }
};

}  // namespace

TEST(MetronTicket, ScrapesTheTicketPage)
{
    // At UTC+8, 08:00 on 2025-10-09 is midnight UTC, 1759968000, and 09:30 is 5400 seconds later,
    // 1759973400.
    const PinnedZone zone("Asia/Shanghai");
    using Comment = std::tuple<QString, bool, std::optional<qint64>>;  // content, isAdmin, datetime
    // With 600 characters of content in the first message, its staff label lies more than 500
    // characters ahead of the second block and must not mark that one as staff.
    const QString filler(600, u'x');
    struct Case {
        const char *name;
        // A linked name decides first: the owner's is not staff even with a staff label beside it,
        // and another name is staff without one. The label is consulted for a message that has no
        // link.
        QList<Message> messages;
        // May be shorter than the messages, as a block with markup only yields no comment. A
        // greeting is cut: "您好，demo 请重试 &amp; 反馈" becomes "请重试 & 反馈". A name goes with it when a
        // comma follows 您好; with just a blank, as in "您好 在吗", the next word stays.
        QList<Comment> comments;
    } cases[] = {
        {"owner, then staff",
         {{"demo", false, "2025-10-09 08:00:00", QStringLiteral("<p>连不上</p>")},
          {" 客服小王 ", false, "2025-10-09 09:30:00", QStringLiteral("<p>您好，demo 请重试 &amp; 反馈</p>")}},
         {{QStringLiteral("连不上"), false, 1759968000}, {QStringLiteral("请重试 & 反馈"), true, 1759973400}}},
        {"the owner again, any number of times",
         {{"demo", false, nullptr, QStringLiteral("a")}, {"demo", true, nullptr, QStringLiteral("b")}},
         {{QStringLiteral("a"), false, std::nullopt}, {QStringLiteral("b"), false, std::nullopt}}},
        {"no links: the label within 500 characters",
         {{nullptr, false, nullptr, QStringLiteral("<p>问题</p>")},
          {nullptr, true, nullptr, QStringLiteral("<p>答复</p>")}},
         {{QStringLiteral("问题"), false, std::nullopt}, {QStringLiteral("答复"), true, std::nullopt}}},
        {"no links: a label further back than 500 characters",
         {{nullptr, true, nullptr, filler}, {nullptr, false, nullptr, QStringLiteral("后续")}},
         {{filler, true, std::nullopt}, {QStringLiteral("后续"), false, std::nullopt}}},
        {"a link for the first message only",
         {{"demo", false, nullptr, QStringLiteral("a")}, {nullptr, true, nullptr, QStringLiteral("b")}},
         {{QStringLiteral("a"), false, std::nullopt}, {QStringLiteral("b"), true, std::nullopt}}},
        {"greetings, entities, markup only",
         {{"demo", false, nullptr, QStringLiteral("<p>您好,张三 请问&lt;b&gt;</p>")},
          {"demo", false, nullptr, QStringLiteral("<p><br></p>")},
          {"demo", false, nullptr, QStringLiteral("您好 在吗&nbsp;x")},
          {"demo", false, nullptr, QStringLiteral("您好，\u3000张三\u3000谢谢")}},
         {{QStringLiteral("请问<b>"), false, std::nullopt},
          {QStringLiteral("在吗 x"), false, std::nullopt},
          {QStringLiteral("谢谢"), false, std::nullopt}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString page = ticketPage(c.messages);
        // The id is taken from the argument, since it is 2 for all these pages; the owner's name
        // comes from the page and is passed on to the comment parser below.
        const SSPanelMetronTicket ticket = SSPanelMetronTicketApi::parseTicketHtml(2, page);
        EXPECT_EQ(ticket.title, QStringLiteral("无法连接"));
        EXPECT_EQ(ticket.status, 1);
        EXPECT_EQ(ticket.id, 2);
        QList<Comment> seen;
        for (const SSPanelMetronTicketComment &comment :
             SSPanelMetronTicketApi::parseCommentsHtml(page, ticket.userName))
            seen.append({comment.content.value_or(QString()), comment.isAdmin, comment.datetime});
        EXPECT_EQ(seen, c.comments);
    }
    // Status 0 is closed and 1 is open. Both the label and the sentence in a plain paragraph are
    // enough to mark a ticket as closed.
    EXPECT_EQ(SSPanelMetronTicketApi::parseTicketHtml(2, ticketPage({}, true)).status, 0);
    EXPECT_EQ(SSPanelMetronTicketApi::parseTicketHtml(2, QStringLiteral("<p>工单已关闭</p>")).status, 0);
    // A page without any ticket markup still gives a ticket, with no owner and an empty title,
    // rather than an error.
    const SSPanelMetronTicket bare = SSPanelMetronTicketApi::parseTicketHtml(5, QStringLiteral("<p></p>"));
    EXPECT_EQ(bare.userName, std::nullopt);
    EXPECT_EQ(bare.title, QString());
}

TEST(MetronTicket, LocalTimesOfThePage)
{
    // The same wall time differs by 28800 seconds between UTC and Shanghai, and midnight in New
    // York in January is 05:00 UTC. Month 13 of 2025 gives 1 January 2026. A text that lacks the
    // time or its seconds gives no value and logs nothing, while the letter O in place of a zero
    // also gives no value but logs one failure.
    const std::tuple<const char *, const char *, std::optional<qint64>, int> cases[] = {
        {"UTC", "2025-10-09 08:00:00", 1759996800, 0},
        {"Asia/Shanghai", "2025-10-09 08:00:00", 1759968000, 0},
        {"America/New_York", "2025-01-01 00:00:00", 1735707600, 0},
        {"UTC", "2025-13-01 00:00:00", 1767225600, 0},  // a month past the end carries into the next year
        {"UTC", "2025-10-09 08:00", std::nullopt, 0},
        {"UTC", "2025-10-09", std::nullopt, 0},
        {"UTC", "", std::nullopt, 0},
        {"UTC", "2025-1O-09 08:00:00", std::nullopt, 1},
    };
    for (const auto &[zone, text, seconds, failures] : cases) {
        SCOPED_TRACE(text);
        // Lives for one pass of the loop, so the previous zone is restored before the next row
        // sets its own.
        const PinnedZone pinned(zone);
        LogCapture logs;
        EXPECT_EQ(SSPanelMetronTicketApi::parseLocalTime(QString::fromUtf8(text)), seconds);
        EXPECT_EQ(logs.count(QStringLiteral("[SSPanelMetronTicketApi] 解析失败: ")), failures);
    }
}

TEST(MetronTicket, PlainContentAndTheEscapedParagraph)
{
    // The second row guards against double decoding: a typed &lt; is sent as &amp;lt; and must
    // come back as &lt; and not as a bare angle bracket.
    const std::pair<const char *, const char *> texts[] = {
        {"a<b>&c", "<p>a&lt;b&gt;&amp;c</p>"},
        {"&lt; stays", "<p>&amp;lt; stays</p>"},
        {"普通", "<p>普通</p>"},
    };
    for (const auto &[text, html] : texts) {
        const QString wrapped = SSPanelMetronTicketApi::paragraph(QString::fromUtf8(text));
        EXPECT_EQ(wrapped, QString::fromUtf8(html));
        SSPanelMetronTicketComment c;
        // The wrapped text is used as a comment's content, so the two helpers are checked as
        // inverses of each other.
        c.content = wrapped;
        EXPECT_EQ(c.plainContent(), QString::fromUtf8(text));
    }
    // A comment without content reads as an empty text.
    EXPECT_EQ(SSPanelMetronTicketComment().plainContent(), QString());
}

TEST(MetronTicket, ListAndDetailAgainstThePanel)
{
    // The timestamp of the ticket page below is local, and 1759968000 holds for 08:00 at UTC+8.
    const PinnedZone zone("Asia/Shanghai");
    MetronFixture f;
    f.serveSignedIn(testmetron::metronScenario());
    SSPanelMetronTicketApi api(f.services);

    const auto list = runSync(api.fetch());
    ASSERT_TRUE(list.success) << list.message.value_or(QString()).toStdString();
    // Checked with ASSERT because the lines below index into the list and would read past its end
    // otherwise.
    ASSERT_EQ(list.data->size(), 2);
    EXPECT_EQ(list.data->at(0).title, QStringLiteral("无法连接"));
    EXPECT_EQ(list.data->at(1).status, 0);
    // The list entry has no owner, and that stays unset instead of turning into an empty name.
    EXPECT_EQ(list.data->at(1).userName, std::nullopt);
    const Json listed = f.panel->lastRecord();
    EXPECT_EQ(QString::fromStdString(listed["target"].get<std::string>()),
              QStringLiteral("/a") + SSPanelMetronTicketApi::kListPath);
    EXPECT_FALSE(testnet::recordedHeader(listed, QStringLiteral("X-Requested-With")));

    const auto page = runSync(api.getDetail(2));
    ASSERT_TRUE(page.success) << page.message.value_or(QString()).toStdString();
    EXPECT_EQ(page.data->ticket.userName, QStringLiteral("demo"));
    EXPECT_EQ(page.data->ticket.status, 1);
    ASSERT_EQ(page.data->comments.size(), 2);
    // Content taken from the page is already plain, with the entity decoded to &, so it is
    // compared directly and not through plainContent.
    EXPECT_EQ(page.data->comments[0].content, QStringLiteral("香港节点无法连接 & 超时"));
    EXPECT_FALSE(page.data->comments[0].isAdmin);
    EXPECT_EQ(page.data->comments[0].datetime, 1759968000);
    EXPECT_EQ(page.data->comments[1].content, QStringLiteral("已为您修复 请重试"));
    EXPECT_TRUE(page.data->comments[1].isAdmin);

    const auto json = runSync(api.getDetail(1));
    ASSERT_TRUE(json.success) << json.message.value_or(QString()).toStdString();
    EXPECT_EQ(json.data->ticket.id, 1);
    EXPECT_EQ(json.data->ticket.status, 0);
    ASSERT_EQ(json.data->comments.size(), 2);
    // These tags are text that somebody typed. They survive plainContent because they arrive
    // escaped, while real markup such as the enclosing paragraph is removed.
    EXPECT_EQ(json.data->comments[1].plainContent(), QStringLiteral("<b>已开具</b>"));
    EXPECT_TRUE(json.data->comments[1].isAdmin);

    // Signed out, the panel sends its sign-in page in place of the ticket.
    runSync(f.tokens.clearCredentials());
    // A ticket may arrive as HTML, so the detail call has to tell the sign-in page from a ticket
    // page and reports an expired login. The list has no HTML form and reports the HTML itself.
    EXPECT_EQ(runSync(api.getDetail(2)).message, QStringLiteral("登录已过期，请重新登录"));
    EXPECT_EQ(runSync(api.fetch()).message, QStringLiteral("服务器返回了 HTML 页面，请检查登录状态"));
}

TEST(MetronTicket, DetailAnswersOfEveryShape)
{
    // The text is the expected title where the flag is true and the expected message otherwise.
    // The data may be the ticket itself or an object with ticket and comments. A msg from the
    // panel replaces the default text for ret 0, while a wrong type, such as a number for
    // user_name or an object for comments, ends in the general failure message.
    const std::tuple<const char *, bool, QString> answers[] = {
        {R"({"json":{"ret":1}})", false, QStringLiteral("工单数据为空")},
        {R"({"json":{"ret":1,"data":null}})", false, QStringLiteral("工单数据为空")},
        {R"({"json":{"ret":1,"data":{"id":9,"title":"直接","status":0}}})", true, QStringLiteral("直接")},
        {R"({"json":{"ret":1,"data":{"ticket":{"title":"套"},"comments":[{"comment":"c","created_at":5,"is_admin":true}]}}})",
         true, QStringLiteral("套")},
        {R"({"json":{"ret":0}})", false, QStringLiteral("获取工单详情失败")},
        {R"({"json":{"ret":0,"msg":"无权查看"}})", false, QStringLiteral("无权查看")},
        {R"({"json":{"ret":1,"data":{"comments":[{"user_name":1}]}}})", false,
         QStringLiteral("获取工单详情失败，请稍后重试")},
        {R"({"json":{"ret":1,"data":{"comments":{}}}})", false, QStringLiteral("获取工单详情失败，请稍后重试")},
        {R"({"body":"not json"})", false, QStringLiteral("获取工单详情失败，请稍后重试")},
        {R"({"body":""})", false, QStringLiteral("响应为空")},
        {R"({"status":404})", false, QStringLiteral("接口不存在，请检查服务器配置")},
        {R"({"body":"<html><div class=\"card-spacer-x py-3 toggle-off-item\"> </div></html>"})", true, QString()},
    };
    // All replies are queued on one route in table order, so the loop below must make exactly one
    // request per row, in the same order, to pair replies with expectations.
    Json replies = Json::array();
    for (const auto &[r, ok, text] : answers)
        replies.push_back(reply(r));
    Json s = testmetron::metronScenario();
    s["routes"] = Json::array({route("GET", "user/ticket/7/view", replies)});
    MetronFixture f;
    f.serveSignedIn(s);
    SSPanelMetronTicketApi api(f.services);
    for (const auto &[r, ok, text] : answers) {
        SCOPED_TRACE(r);
        const auto detail = runSync(api.getDetail(7));
        ASSERT_EQ(detail.success, ok) << detail.message.value_or(QString()).toStdString();
        if (!ok) {
            EXPECT_EQ(detail.message, text);
            continue;
        }
        EXPECT_EQ(detail.data->ticket.title, text);
        // Looks at the raw reply text: among the successful rows just the one with a nested ticket
        // has this key, and it holds one comment.
        if (QByteArray(r).contains("comments")) {
            ASSERT_EQ(detail.data->comments.size(), 1);
            EXPECT_EQ(detail.data->comments[0].content, QStringLiteral("c"));
            EXPECT_EQ(detail.data->comments[0].datetime, 5);
            EXPECT_TRUE(detail.data->comments[0].isAdmin);
        }
    }
}

TEST(MetronTicket, CreateReplyAndCloseForms)
{
    MetronFixture f;
    f.serveSignedIn(testmetron::metronScenario());
    SSPanelMetronTicketApi api(f.services);

    // Content comes first and the title second, the reverse of the order in the form below.
    const auto created = runSync(api.create(QStringLiteral("a<b> & c"), QStringLiteral("新工单")));
    ASSERT_TRUE(created.success);
    EXPECT_EQ(created.data, 3);
    Json rec = f.panel->lastRecord();
    EXPECT_EQ(rec["method"], "POST");
    EXPECT_EQ(rec["panelPath"], "user/ticket");
    // Decoded, the content is the escaped paragraph <p>a&lt;b&gt; &amp; c</p>. Blanks are sent as
    // %20, not as a plus sign.
    EXPECT_EQ(rec["body"],
              "title=%E6%96%B0%E5%B7%A5%E5%8D%95&content=%3Cp%3Ea%26lt%3Bb%26gt%3B%20%26amp%3B%20c%3C%2Fp%3E");

    EXPECT_TRUE(runSync(api.reply(QStringLiteral("ok"), 3)).data.value_or(false));
    rec = f.panel->lastRecord();
    EXPECT_EQ(rec["method"], "POST");
    EXPECT_EQ(rec["panelPath"], "user/ticket/3");
    EXPECT_EQ(rec["body"], "content=%3Cp%3Eok%3C%2Fp%3E");

    EXPECT_TRUE(runSync(api.close(3)).data.value_or(false));
    rec = f.panel->lastRecord();
    // Closing goes to the same path as a reply, and the method and the status=0 field set it
    // apart. The content field is the encoded text 工单已关闭.
    EXPECT_EQ(rec["method"], "PUT");
    EXPECT_EQ(rec["panelPath"], "user/ticket/3");
    EXPECT_EQ(rec["body"], "status=0&content=%E5%B7%A5%E5%8D%95%E5%B7%B2%E5%85%B3%E9%97%AD");
    EXPECT_EQ(runSync(api.reply(QStringLiteral("again"), 3)).message, QStringLiteral("工单已关闭"));

    // The page shows what was sent, and the screens show it as typed.
    const auto detail = runSync(api.getDetail(3));
    ASSERT_TRUE(detail.success);
    EXPECT_EQ(detail.data->ticket.status, 0);
    // The opening message and the one accepted reply. Neither the closing text nor the refused
    // reply shows up as a comment.
    ASSERT_EQ(detail.data->comments.size(), 2);
    EXPECT_EQ(detail.data->comments[0].content, QStringLiteral("a<b> & c"));

    // Four creations in a row: a numeric tid is returned, a reply without tid still succeeds with
    // 0, a tid sent as text is an invalid format, and a dropped connection gives the general
    // message.
    Json s = testmetron::metronScenario();
    s["routes"] =
        Json::array({route("POST", "user/ticket",
                           Json::array({reply(R"({"json":{"ret":1,"tid":42}})"), reply(R"({"json":{"ret":1}})"),
                                        reply(R"({"json":{"ret":1,"tid":"42"}})"), reply(R"({"delivery":"drop"})")}))});
    f.serveSignedIn(s);
    EXPECT_EQ(runSync(api.create(QStringLiteral("c"), QStringLiteral("t"))).data, 42);
    EXPECT_EQ(runSync(api.create(QStringLiteral("c"), QStringLiteral("t"))).data, 0);
    EXPECT_EQ(runSync(api.create(QStringLiteral("c"), QStringLiteral("t"))).message,
              QStringLiteral("服务器返回了无效的数据格式"));
    EXPECT_EQ(runSync(api.create(QStringLiteral("c"), QStringLiteral("t"))).message,
              QStringLiteral("创建工单失败，请稍后重试"));
}
