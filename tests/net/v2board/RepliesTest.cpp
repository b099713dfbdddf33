/*
 * Pins how replies to panel operations become records or failure messages: check-in, gift cards,
 * invitations, traffic log, tickets and notices, plus the text for today's date. Check-in and gift
 * card tests build a full HttpResponse with reply(), because status and body together decide the
 * outcome; the others hand parsed JSON from j() to a reader. Failures show up in two ways, as an
 * ApiResult without success that carries a message, or as an exception when the content cannot be
 * read. Tests that depend on calendar days or local times set a FixedZone first, so the zone of
 * the machine does not change them.
 */
#include "net/v2board/CheckinResult.h"
#include "net/v2board/GiftCardResult.h"
#include "net/v2board/InviteInfo.h"
#include "net/v2board/Notice.h"
#include "net/v2board/PanelJson.h"
#include "net/v2board/TicketInfo.h"
#include "net/v2board/TrafficLogRecord.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/DateText.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace tamsel;
using testutil::FixedZone;

namespace {

// The view borrows the literal only while it is parsed.
Json j(const char *text)
{
    return parseJson(std::string_view(text));
}

// Replies count as JSON unless a test passes another content type, as the HTML rows do together
// with their body. The header name is inserted in lower case.
HttpResponse reply(int status, QByteArray body, QString contentType = QStringLiteral("application/json"))
{
    HttpResponse r;
    r.statusCode = status;
    r.body = std::move(body);
    r.headers.insert(QStringLiteral("content-type"), contentType);
    return r;
}

}  // namespace

// Covers both levels of a check-in result: whether the reply could be used, and what it said about
// the check-in itself.
TEST(CheckinReplyTest, Readings)
{
    struct Case {
        const char *name;
        HttpResponse response;
        // Selects the wording used when the reply brings no message of its own: the same empty 500
        // reply gives a different text for a lucky check-in.
        bool lucky;
        // Tells whether the reply was usable, not whether the check-in was granted. A 200 reply
        // with data false is a success whose record says false.
        bool success;
        // The first member is true only for a JSON true, so data 1 gives false. A missing or null
        // traffic becomes 0 here, and a null message becomes an empty text.
        std::optional<CheckinResult> record;
        // A null pointer means the message is not compared, which is the case in the rows that
        // succeed.
        const char *message;
        // Set for failures only, and it repeats the HTTP status. A list in a 200 reply is
        // therefore a failure that carries the code 200.
        std::optional<int> code;
    } cases[] = {
        {"won",
         reply(200, R"({"data":true,"traffic":1073741824,"message":"ok"})"),
         false,
         true,
         CheckinResult{true, 1073741824, "ok"},
         nullptr,
         {}},
        {"refused is still a success",
         reply(200, R"({"data":false,"message":"已签到"})"),
         false,
         true,
         CheckinResult{false, 0, "已签到"},
         nullptr,
         {}},
        {"nulls",
         reply(200, R"({"data":1,"traffic":null,"message":null})"),
         false,
         true,
         CheckinResult{false, 0, ""},
         nullptr,
         {}},
        {"422 message", reply(422, R"({"message":"太频繁"})"), false, false, {}, "太频繁", 422},
        {"500 without message", reply(500, R"({})"), false, false, {}, "签到失败", 500},
        {"lucky 500 without message", reply(500, R"({})"), true, false, {}, "运气签到失败", 500},
        {"200 list", reply(200, R"([1])"), false, false, {}, "签到失败", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ApiResult<CheckinResult> r = CheckinResult::fromReply(c.response, c.lucky);
        EXPECT_EQ(c.success, r.success);
        EXPECT_EQ(c.record, r.data);
        if (c.message) {
            EXPECT_EQ(QString::fromUtf8(c.message), r.message);
        }
        EXPECT_EQ(c.code, r.statusCode);
    }
    // Not JSON, or a member of the wrong type: the operation's exception.
    EXPECT_ANY_THROW(CheckinResult::fromReply(reply(502, "<html>bad</html>", "text/html"), false));
    // traffic and message are strict: a number sent as text, or a text sent as a number, throws
    // and does not turn into a failed result.
    EXPECT_ANY_THROW(CheckinResult::fromReply(reply(200, R"({"data":true,"traffic":"1"})"), false));
    EXPECT_ANY_THROW(CheckinResult::fromReply(reply(200, R"({"data":true,"message":1})"), false));
}

TEST(CheckinReplyTest, StakeAndSignedTraffic)
{
    // A whole stake is written without decimals, others with two. 1.005 gives 1.00 because the
    // nearest double lies slightly below 1.005, so rounding goes down.
    const std::tuple<double, const char *, const char *> inputs[] = {
        {10, "GB", "10GB"}, {0.5, "GB", "0.50GB"}, {2.5, "MB", "2.50MB"}, {3, "MB", "3MB"}, {1.005, "GB", "1.00GB"}};
    for (const auto &[value, unit, text] : inputs)
        EXPECT_EQ(QString::fromUtf8(text), luckyCheckinInput(QString::fromUtf8(unit), value)) << text;

    // Here the sign is kept, since a lucky check-in can cost traffic: -536870912 is -512 * 1024 *
    // 1024 and reads "-512 MB". No traffic and zero traffic both give an empty text.
    const std::pair<std::optional<qint64>, const char *> signedCases[] = {
        {std::nullopt, ""}, {0, ""}, {-536870912, "-512 MB"}, {1073741824, "1 GB"}, {1536, "1.50 KB"}};
    for (const auto &[traffic, text] : signedCases)
        EXPECT_EQ(QString::fromUtf8(text), formatSignedBytes(CheckinResult{true, traffic, {}})) << text;
}

// The same type number means different things on different panels. Type 1 is a balance in
// hundredths on v2board, so 1000 reads ¥10.00, while on xboard it is a general reward that shows
// the value as it came.
TEST(GiftCardReplyTest, CardTypeTextsPerPanelKind)
{
    struct Case {
        PanelType panel;
        qint64 type;
        // JSON text, not the plain value, which is why the mystery box needs its inner quotes.
        const char *value;
        const char *text;
    } cases[] = {
        {PanelType::v2board, 1, "1000", "💰 余额增加 ¥10.00"},
        {PanelType::v3board, 1, "1250.0", "💰 余额增加 ¥12.50"},
        {PanelType::v2board, 2, "30", "📅 有效期延长 30 天"},
        {PanelType::v2boardXiao, 3, "100", "📶 流量增加 100GB"},
        {PanelType::v2board, 4, "0", "🔄 流量已重置，本月已用流量清零"},
        {PanelType::v2board, 5, "2", "🎉 恭喜！套餐已开通"},
        {PanelType::v2board, 9, "2", "✅ 礼品卡兑换成功"},
        {PanelType::xboard, 1, "1000", "🎁 兑换成功！获得通用奖励 (价值: 1000)"},
        {PanelType::xboard, 2, "1", "🎉 恭喜！成功开通套餐"},
        {PanelType::xboard, 3, "\"box\"", "🎊 盲盒开启！获得神秘奖励 (价值: box)"},
        {PanelType::xboard, 4, "1", "✅ 礼品卡兑换成功"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.text), GiftCardResult::cardTypeText(c.panel, c.type, j(c.value))) << c.text;
    // An amount has to be a number; 1250.0 passed above, but a quoted number throws. xboard's type
    // 3 took a text because it only prints the value.
    EXPECT_THROW(GiftCardResult::cardTypeText(PanelType::v2board, 1, j("\"10\"")), PanelFormatError);
}

// Runs both readers over the same table. The message of a successful v2board reply is chosen in
// this order: the text for type and value, then the message of the reply, then a fixed text.
TEST(GiftCardReplyTest, Readings)
{
    struct Case {
        const char *name;
        HttpResponse response;
        // Chooses the reader. xboard expects data to be an object, so data true, a success for the
        // other reader, is a format error there.
        bool xboard;
        bool success;
        // The text shown to the user for either outcome. For xboard it is the message or a fixed
        // text, followed by one line for each reward: "type: value", or the reward itself when it
        // is a text. A reward without a type keeps the colon with nothing before it.
        const char *message;
    } cases[] = {
        {"data 1 with type and value", reply(200, R"({"data":1,"type":1,"value":1000})"), false, true,
         "💰 余额增加 ¥10.00"},
        {"data true with a message", reply(200, R"({"data":true,"message":"好"})"), false, true, "好"},
        {"data true alone", reply(200, R"({"data":true})"), false, true, "礼品卡兑换成功"},
        {"type without value", reply(200, R"({"data":true,"type":2,"message":"m"})"), false, true, "m"},
        {"data false", reply(200, R"({"data":false})"), false, false, "礼品卡兑换失败"},
        {"data false with message", reply(200, R"({"data":false,"message":"已使用"})"), false, false, "已使用"},
        {"400 message", reply(400, R"({"message":"无效"})"), false, false, "无效"},
        {"400 without message", reply(400, R"({})"), false, false, "礼品卡兑换失败"},
        {"xboard rewards", reply(200, R"({"data":{"rewards":[{"type":"balance","value":5},"plan 2"]}})"), true, true,
         "兑换成功\nbalance: 5\nplan 2"},
        {"xboard reward without type", reply(200, R"({"data":{"message":"好","rewards":[{"value":1}]}})"), true, true,
         "好\n: 1"},
        {"xboard empty rewards", reply(200, R"({"data":{"rewards":[]}})"), true, true, "兑换成功"},
        {"xboard data true", reply(200, R"({"data":true})"), true, false, "礼品卡兑换响应格式错误"},
        {"xboard 400", reply(400, R"({"message":"过期"})"), true, false, "过期"},
        {"xboard 500 page", reply(500, "<html>", "text/html"), true, false, "礼品卡兑换失败"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ApiResult<GiftCardResult> r = c.xboard ? GiftCardResult::fromXboardReply(c.response)
                                                     : GiftCardResult::fromReply(c.response, PanelType::v2board);
        EXPECT_EQ(c.success, r.success);
        // A success carries its text inside the record and a failure carries it on the ApiResult,
        // so the place to look depends on the row.
        EXPECT_EQ(QString::fromUtf8(c.message), c.success ? r.data->message : r.message.value_or(QString()));
    }
    // This reader throws on a page that is not JSON, while the xboard reader turned the 500 page
    // above into a failed result. Callers of the two have to expect different things.
    EXPECT_ANY_THROW(GiftCardResult::fromReply(reply(200, "<html>", "text/html"), PanelType::v2board));
    EXPECT_ANY_THROW(GiftCardResult::fromReply(reply(400, R"({"message":1})"), PanelType::v2board));
}

// stat comes as a list or as an object. In the list the position gives the meaning:
// [3,1200,300,10,900] yields 3 invited, a total of 1200, a rate of 10 and 900 available.
TEST(InviteTest, StatFormsAndFallbacks)
{
    struct Case {
        const char *json;
        // The member at the top level wins over stat, but a rate of 0 counts as not given: with 0
        // outside and 10 in stat the result is 10. With neither it is 0.
        qint64 rate;
        // A top-level invited_count goes first, so 8 beats the 3 in stat, while the record in stat
        // itself keeps its 3.
        std::optional<qint64> invited;
        std::optional<qint64> total;
        std::optional<qint64> available;
        // A short list fills the leading members and leaves the rest unset. An empty list still
        // gives a stat with nothing in it, which is not the same as no stat; a text is ignored and
        // gives none.
        std::optional<InviteStat> stat;
    } cases[] = {
        {R"({"stat":[3,1200,300,10,900]})", 10, 3, 1200, 900, InviteStat{3, 1200, 300, 10, 900}},
        {R"({"stat":[3]})", 0, 3, {}, {}, InviteStat{3, {}, {}, {}, {}}},
        {R"({"stat":[]})", 0, {}, {}, {}, InviteStat{}},
        {R"({"commission_rate":20,"stat":[3,1200,300,10,900]})", 20, 3, 1200, 900, InviteStat{3, 1200, 300, 10, 900}},
        {R"({"commission_rate":0,"stat":[3,1200,300,10,900]})", 10, 3, 1200, 900, InviteStat{3, 1200, 300, 10, 900}},
        {R"({"invited_count":8,"stat":[3,1200,300,10,900]})", 10, 8, 1200, 900, InviteStat{3, 1200, 300, 10, 900}},
        {R"({"stat":{"registered_count":5,"commission_rate":15,"valid_count":2}})",
         15,
         5,
         {},
         {},
         InviteStat{5, {}, {}, 15, {}}},
        {R"({"stat":"x","commission_rate":5})", 5, {}, {}, {}, {}},
        {R"({})", 0, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const InviteInfo info = InviteInfo::fromJson(j(c.json));
        EXPECT_EQ(c.rate, info.commissionRate);
        EXPECT_EQ(c.invited, info.invitedCount);
        EXPECT_EQ(c.total, info.totalCommission);
        EXPECT_EQ(c.available, info.availableCommission);
        EXPECT_EQ(c.stat, info.stat);
    }
    EXPECT_THROW(InviteInfo::fromJson(j(R"({"stat":[3,"x"]})")), PanelFormatError);
    // valid_count does not reach the parsed stat, as the object row above shows, but its type is
    // still checked.
    EXPECT_THROW(InviteInfo::fromJson(j(R"({"stat":{"valid_count":"2"}})")), PanelFormatError);
    EXPECT_THROW(InviteInfo::fromJson(j(R"({"codes":[1]})")), PanelFormatError);
}

TEST(InviteTest, CodesAndTheGeneratedCode)
{
    const InviteInfo info =
        InviteInfo::fromJson(j(R"({"codes":[{"code":"A","pv":7},{"code":null,"used_count":2,"pv":9}],"stat":null})"));
    ASSERT_EQ(2, info.codes.size());
    EXPECT_EQ((InviteCode{"A", 7}), info.codes[0]);
    // used_count goes before pv: the second code has 2 and 9 and keeps 2, while the first has only
    // pv and takes its 7. A null code becomes an empty text.
    EXPECT_EQ((InviteCode{"", 2}), info.codes[1]);
    // Written keys are in camel case, unlike the keys that are read, so this output is not meant
    // to match the panel's format. Unset members are written as null.
    EXPECT_EQ(R"({"codes":[{"code":"A","usedCount":7},{"code":"","usedCount":2}],"commissionRate":0,)"
              R"("invitedCount":null,"totalCommission":null,"availableCommission":null,"stat":null})",
              dumpCompact(info.toJson()));
    // limit is not among the written members, yet a value of the wrong type makes the code
    // unreadable.
    EXPECT_THROW(InviteCode::fromJson(j(R"({"code":"A","limit":"5"})")), PanelFormatError);

    // The generated code is read from the code member of an object or from the bare data. Numbers
    // and bools turn into text, and an object whose code is null is printed whole.
    const std::pair<const char *, const char *> generated[] = {{R"({"code":"NEW1"})", "NEW1"},
                                                               {R"({"code":12})", "12"},
                                                               {R"({"code":null})", "{code: null}"},
                                                               {"true", "true"},
                                                               {R"("abc")", "abc"}};
    for (const auto &[data, text] : generated)
        EXPECT_EQ(QString::fromUtf8(text), inviteCodeFromReply(j(data))) << data;
}

TEST(TrafficLogTest, MergedPerLocalDay)
{
    // Has to stand before the reads, because records are grouped by the local day.
    FixedZone zone("Asia/Shanghai");
    // 2025-03-10 00:30 and 23:30 in Shanghai, then the next day.
    const qint64 day1 = QDateTime(QDate(2025, 3, 10), QTime(0, 30), QTimeZone("Asia/Shanghai")).toSecsSinceEpoch();
    // Still the same day in Shanghai, but not in UTC: the first record is at 16:30 on the ninth
    // there and this one at 15:30 on the tenth. Grouping by UTC days would split them.
    const qint64 late = day1 + 23 * 3600;
    // 00:30 on the following day, one hour after the late record and yet in a new group.
    const qint64 day2 = day1 + 24 * 3600;
    // d is ten times u in each record, a ratio that survives adding up. The rate is a text, so the
    // merge is also tested on a value that needs parsing.
    auto rec = [](qint64 at, qint64 u) {
        Json r = Json::object();
        r["record_at"] = at;
        r["u"] = u;
        r["d"] = u * 10;
        r["user_id"] = 7;
        r["server_rate"] = "1.5";
        return r;
    };
    struct Case {
        const char *name;
        Json data;
        // A merged day keeps the time of its first record, and days come in order of first
        // appearance, not by date. For the order 2, 1, 2 the result is day2 with 1 + 3 = 4, then
        // day1 with 2.
        QList<std::pair<qint64, qint64>> days;  // recordAt, u
    } cases[] = {
        {"one day of three and the next",
         Json::array({rec(day1, 1), rec(late, 2), rec(day1 + 60, 3), rec(day2, 5)}),
         {{day1, 6}, {day2, 5}}},
        {"day order 2, 1, 2", Json::array({rec(day2, 1), rec(day1, 2), rec(day2 + 60, 3)}), {{day2, 4}, {day1, 2}}},
        {"a number is skipped", Json::array({1, rec(day1, 2)}), {{day1, 2}}},
        {"stat list of an object", Json::object({{"stat", Json::array({rec(day1, 2)})}}), {{day1, 2}}},
        {"anything else", j(R"("x")"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TrafficLogRecord> days = readTrafficLog(c.data);
        QList<std::pair<qint64, qint64>> got;
        for (const TrafficLogRecord &r : days)
            got.append({r.recordAt, r.u});
        EXPECT_EQ(c.days, got);
        for (const TrafficLogRecord &r : days) {
            // Shows that upload and download are summed alike. The rate stays 1.5 instead of being
            // added up over the merged records.
            EXPECT_EQ(r.u * 10, r.d);
            EXPECT_EQ(1.5, r.serverRate);
        }
    }
}

TEST(TrafficLogTest, RecordMembers)
{
    // A rate may be a number or a text holding one. Anything else shown here, such as "fast" or
    // true, leaves it unset without refusing the record.
    const std::pair<const char *, std::optional<double>> rates[] = {{R"({"server_rate":"1.5"})", 1.5},
                                                                    {R"({"server_rate":"fast"})", std::nullopt},
                                                                    {R"({"server_rate":2})", 2.0},
                                                                    {R"({"server_rate":true})", std::nullopt},
                                                                    {R"({})", std::nullopt}};
    for (const auto &[json, rate] : rates)
        EXPECT_EQ(rate, TrafficLogRecord::fromJson(j(json)).serverRate) << json;
    // Null counters and times become 0, while the optional members stay unset.
    EXPECT_EQ((TrafficLogRecord{0, 0, 0, std::nullopt, std::nullopt}),
              TrafficLogRecord::fromJson(j(R"({"record_at":null,"u":null,"d":null})")));
    // Unlike the rate, the counters do not accept a number in quotes.
    EXPECT_THROW(TrafficLogRecord::fromJson(j(R"({"u":"1"})")), PanelFormatError);
    EXPECT_THROW(TrafficLogRecord::fromJson(j(R"({"record_id":"1"})")), PanelFormatError);
}

// The message member of a ticket is either a text or the list of its messages, and two readers
// look at the same JSON: TicketInfo wants one text and TicketDetail wants the list.
TEST(TicketTest, MessageForms)
{
    struct Case {
        const char *json;
        // For a list this is the text of the first entry. An empty list or a first entry without
        // text leaves it unset.
        std::optional<QString> message;
        // A plain text gives no list entries. An entry whose message is null still counts as one.
        qsizetype messages;
    } cases[] = {
        {R"({"id":1,"subject":"s","message":"hello"})", QStringLiteral("hello"), 0},
        {R"({"id":1,"message":[{"id":1,"message":"first","is_me":1},{"id":2,"message":"second"}]})",
         QStringLiteral("first"), 2},
        {R"({"id":1,"message":[]})", std::nullopt, 0},
        {R"({"id":1,"message":[{"message":null}]})", std::nullopt, 1},
        {R"({"id":1})", std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.message, TicketInfo::fromJson(j(c.json)).message);
        EXPECT_EQ(c.messages, TicketDetail::fromJson(j(c.json)).messages.size());
    }
    // The five messages cover the forms of is_me: 1 and true mark an own message, while 0, false
    // and a missing member do not.
    const TicketDetail d = TicketDetail::fromJson(
        j(R"({"id":1,"subject":null,"message":[{"id":1,"message":"a","is_me":1},{"id":2,"message":"b","is_me":true},)"
          R"({"id":3,"is_me":0},{"id":4,"is_me":false},{"id":5}]})"));
    EXPECT_EQ(QString(), d.ticket.subject);
    QList<bool> mine;
    for (const TicketMessage &m : d.messages)
        mine.append(m.isMe);
    EXPECT_EQ((QList<bool>{true, true, false, false, false}), mine);
    EXPECT_THROW(TicketInfo::fromJson(j(R"({"level":"high"})")), PanelFormatError);
    EXPECT_THROW(TicketMessage::fromJson(j(R"({"ticket_id":"1"})")), PanelFormatError);
}

TEST(TicketTest, CreationFallback)
{
    // The panel may confirm a new ticket with just true. The record is then built from the subject
    // and message that were sent, and it has no id.
    const TicketInfo sent = TicketInfo::fromCreationReply(j("true"), QStringLiteral("求助"), QStringLiteral("连不上"));
    EXPECT_EQ((TicketInfo{std::nullopt, QStringLiteral("求助"), QStringLiteral("连不上"), {}, {}, {}}), sent);
    // An object in the reply is read as the ticket, so its id of 9 arrives and the sent texts are
    // not needed.
    EXPECT_EQ(std::optional<qint64>(9),
              TicketInfo::fromCreationReply(j(R"({"id":9,"subject":"x"})"), QStringLiteral("s"), QString()).id);
    EXPECT_EQ(R"({"id":null,"subject":"求助","message":"连不上","status":null,"createdAt":null,"updatedAt":null})",
              dumpCompact(sent.toJson()));
}

TEST(NoticeTest, Readers)
{
    // A number shows the notice only when it is 1, so 2 hides it just as 0 does. The text "0" and
    // a missing member leave it visible.
    const std::pair<const char *, bool> shows[] = {
        {R"({"id":1,"show":0})", false},  {R"({"id":1,"show":2})", false},     {R"({"id":1,"show":1})", true},
        {R"({"id":1,"show":"0"})", true}, {R"({"id":1,"show":false})", false}, {R"({"id":1})", true}};
    for (const auto &[json, show] : shows)
        EXPECT_EQ(show, Notice::fromJson(j(json)).show) << json;
    const Notice n = Notice::fromJson(j(R"({"id":3,"title":null,"tags":["a",1],"created_at":5})"));
    EXPECT_EQ((QStringList{"a", "1"}), n.tags);
    EXPECT_EQ(QString(), n.title);
    EXPECT_EQ(0, n.updatedAt);
    EXPECT_EQ(QStringLiteral("Notice(id: 3, title: )"), n.toString());
    // The id is the one member a notice cannot do without here; a null title was accepted above
    // and became empty, but a title of another type is refused.
    EXPECT_THROW(Notice::fromJson(j(R"({"title":"no id"})")), PanelFormatError);
    EXPECT_THROW(Notice::fromJson(j(R"({"id":1,"title":5})")), PanelFormatError);
    // Notices with the same id are equal although their titles differ. Comparing whole notices
    // therefore does not reveal a wrong title, which is why the members are checked one by one.
    EXPECT_EQ(Notice::fromJson(j(R"({"id":1,"title":"a"})")), Notice::fromJson(j(R"({"id":1,"title":"b"})")));

    const NoticeList list = NoticeList::fromJson(j(R"({"data":[{"id":1},{"id":2}]})"));
    // Without a total the number of entries is used. A given total wins even when it is larger
    // than the list, as in the next line.
    EXPECT_EQ(2, list.total);
    EXPECT_EQ(12, NoticeList::fromJson(j(R"({"data":[{"id":1}],"total":12})")).total);
    EXPECT_EQ(0, NoticeList::fromJson(j(R"({"data":null})")).data.size());

    ConfigNotice configured;
    configured.id = 4;
    configured.title = QStringLiteral("t");
    configured.popup = true;
    const Notice c = Notice::fromConfig(configured, 1700000000);
    // Configured notices get 100000 added to their id, which moves 4 to 100004 and away from small
    // ids of the panel's own notices.
    EXPECT_EQ(100004, c.id);
    EXPECT_EQ(QStringList{"弹窗"}, c.tags);
    // No creation time was configured, so the time passed in stands for both dates.
    EXPECT_EQ(1700000000, c.createdAt);
    EXPECT_EQ(1700000000, c.updatedAt);
    configured.popup = false;
    configured.createdAt = 5;
    EXPECT_EQ(QStringList(), Notice::fromConfig(configured, 1700000000).tags);
    // A configured time goes before the one passed in, and it is used for the update time as well.
    EXPECT_EQ(5, Notice::fromConfig(configured, 1700000000).updatedAt);
}

TEST(NoticeTest, Announcements)
{
    FixedZone zone("Asia/Shanghai");
    const qint64 now = 1700000000;
    // 08:00 in Shanghai is 00:00 UTC, so the row with a trailing Z and the rows without a zone
    // must give the same second.
    const qint64 local = QDateTime(QDate(2025, 3, 10), QTime(8, 0), QTimeZone("Asia/Shanghai")).toSecsSinceEpoch();
    struct Case {
        const char *json;
        // Taken from the first-level heading whatever the case of its tag, with inner tags removed
        // and the ends trimmed. A heading that runs over a line break is not recognised and gets
        // the default title, like content without a heading.
        const char *title;
        // A date without a zone is read as local time. When it is empty, unreadable or missing,
        // the time passed in is used.
        qint64 createdAt;
    } cases[] = {
        {R"({"id":1,"content":"<h1 class=\"x\"><a href=\"/n\">新 公告</a></h1><p>正文</p>","date":"2025-03-10 08:00:00"})",
         "新 公告", local},
        {R"({"id":2,"content":"<H1> 大写 </H1>","date":"2025-03-10T08:00:00"})", "大写", local},
        {R"({"id":3,"content":"<p>无标题</p>","date":"2025-03-10T00:00:00Z"})", "公告", local},
        {R"({"id":4,"content":"<h1>跨\n行</h1>","date":""})", "公告", now},
        {R"({"id":5,"content":null,"date":"not a date"})", "公告", now},
        {R"({"content":"x"})", "公告", now},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        // The last row has no id and still gives a notice, whereas Notice::fromJson refuses one
        // without it.
        const Notice n = Notice::fromAnnouncement(j(c.json), now);
        EXPECT_EQ(QString::fromUtf8(c.title), n.title);
        EXPECT_EQ(c.createdAt, n.createdAt);
        EXPECT_EQ(c.createdAt, n.updatedAt);
        EXPECT_TRUE(n.show);
        EXPECT_TRUE(n.tags.isEmpty());
    }
}

TEST(DateTextTest, TodayIsTheLocalDate)
{
    FixedZone zone("Asia/Shanghai");
    ManualClock clock;
    // 2025-03-09 16:30 UTC is already the tenth in Shanghai.
    clock.setNow(QDateTime(QDate(2025, 3, 9), QTime(16, 30), QTimeZone::utc()));
    EXPECT_EQ(QStringLiteral("2025-03-10"), todayDateString(clock));
    // 15:59 UTC is 23:59 in Shanghai, the last minute of the ninth, so together with the case
    // above this brackets the change of day.
    clock.setNow(QDateTime(QDate(2025, 3, 9), QTime(15, 59), QTimeZone::utc()));
    EXPECT_EQ(QStringLiteral("2025-03-09"), todayDateString(clock));
}
