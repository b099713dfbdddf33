// The ticket pages' state holders with the real panel clients against
// tesmer-fakepanel on both families and a recording UiHost: the records they
// build, loads, the new-ticket check, replies, closing and new tickets as the
// requests arrive, and pages that close while a request runs.

#include "l10n/S.h"
#include "net/metron/SSPanelMetronTicket.h"
#include "net/v2board/TicketInfo.h"
#include "screens/support/tickets/TicketCreateState.h"
#include "screens/support/tickets/TicketDetailState.h"
#include "screens/support/tickets/TicketEnv.h"
#include "screens/support/tickets/TicketListState.h"
#include "screens/support/tickets/TicketRecords.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <functional>

using namespace tamsel;
using namespace testscreens;
using namespace testutil;

namespace {

// Serves the list and, in families(), the v2board detail as well, so request counts on this path
// include both kinds of load.
const QString kV2List = QStringLiteral("api/v1/user/ticket/fetch");
const QString kV2Reply = QStringLiteral("api/v1/user/ticket/reply");
const QString kV2Close = QStringLiteral("api/v1/user/ticket/close");
const QString kV2Save = QStringLiteral("api/v1/user/ticket/save");
const QString kMetronList = QStringLiteral("user/ajax_data/table/ticket");
// Takes the reply as a POST and the closing as a PUT. Counts by path don't tell them apart, so the
// closing test also checks the last method.
const QString kMetronTicket = QStringLiteral("user/ticket/2");
const QString kMetronView = QStringLiteral("user/ticket/2/view");
const QString kMetronCreate = QStringLiteral("user/ticket");

// 2024-03-07 01:05 UTC, 09:05 in Shanghai.
constexpr qint64 kMorning = 1709773500;

// The given members are laid over the default user one by one. For example {"expired_at":
// 1600000000} replaces the far expiry and leaves plan_id at 2, and a null member is sent as null
// and not removed.
Json v2boardScenario(Json userMembers = Json::object(), Json routes = Json::array())
{
    // Ticket 1 is open with one message from each side, the second an hour after the first; ticket
    // 2 is closed and has no messages. The list and detail tests count on that order and on these
    // two statuses.
    Json s = parseJson(std::string_view(R"({"family": "v2board", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "tok-demo",
                      "authData": "Bearer demo-auth"}],
        "user": {"id": 7, "email": "demo@example.com", "transfer_enable": 107374182400, "u": 0, "d": 0,
                 "plan_id": 2, "expired_at": 4102444800, "balance": 0, "banned": 0, "is_admin": 0},
        "plans": [{"id": 2, "name": "标准版", "transfer_enable": 100, "month_price": 1500, "show": 1}],
        "tickets": [
          {"id": 1, "subject": "无法连接", "level": 1, "status": 0, "reply_status": 1,
           "created_at": 1709773500, "updated_at": 1709777100,
           "message": [{"id": 10, "ticket_id": 1, "message": "连不上", "is_me": 1, "created_at": 1709773500},
                       {"id": 11, "ticket_id": 1, "message": "请重试", "is_me": 0, "created_at": 1709777100}]},
          {"id": 2, "subject": "发票", "level": 0, "status": 1, "reply_status": 0, "created_at": 1709773500,
           "message": []}]})"));
    for (const auto &[key, value] : userMembers.items())
        s["user"][key] = value;
    s["routes"] = std::move(routes);
    return s;
}

// The statuses mean the opposite of v2board's: ticket 2 has 1 and is open, ticket 1 has 0 and is
// closed. Ticket 2 names a staff member as its last writer and so counts as a new reply, while
// ticket 1 names the signed-in user.
Json metronScenario(Json routes = Json::array())
{
    Json s = parseJson(std::string_view(R"({"family": "sspanelMetron", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "session": "sess-demo"}],
        "userInfo": {"user": {"id": "7", "email": "demo@example.com", "user_name": "demo", "class": 2,
            "class_expire": "2099-12-31 23:59:59", "money": "1.00", "transfer_enable": 107374182400,
            "u": 0, "d": 0, "uuid": "1b2c3d4e", "isAbleToCheckin": true},
            "ssrSubToken": "AbCdEf123", "baseUrl": "https://sub.example.com/"},
        "shops": [],
        "tickets": [
          {"id": 2, "title": "无法连接", "user_name": "客服小王", "datetime": 1709773500, "status": 1,
           "comments": [{"user": "demo", "time": "2024-03-07 09:05:00", "content": "<p>连不上 &amp; 超时</p>"},
                        {"user": "客服小王", "staff": true, "time": "2024-03-07 10:05:00",
                         "content": "<p>请重试</p>"}]},
          {"id": 1, "title": "发票", "user_name": "demo", "status": 0, "datetime": 1709773500,
           "detailAs": "json", "comments": [{"user": "demo", "content": "<p>需要发票</p>"}]}]})"));
    s["routes"] = std::move(routes);
    return s;
}

const Json kMetronConfig = Json::object({{"panelType", "sspanelMetron"}});

// Builds one scripted route for the fake panel. The tests list the replies in the order in which
// their requests are going to arrive.
Json route(const char *method, const QString &path, Json replies)
{
    return Json::object({{"method", method}, {"path", path.toStdString()}, {"replies", std::move(replies)}});
}

// A family of the tests' tables: its scenario maker, configuration and paths.
struct Family {
    // Used as the trace label, so a failure inside a loop names its family.
    const char *name;
    std::function<Json(Json routes)> scenario;
    Json config;
    QString list;
    // The path whose count shows a conversation being loaded again; for v2board it is the same as
    // the list's.
    QString detail;
    QString reply;
    // The open ticket of the family's scenario. The tests also use it to tell the families apart:
    // 1 is v2board and 2 is sspanelMetron.
    qint64 ticketId;
    // A success and a failure with the panel's own message, as the family writes them.
    Json actionDone;
    // The families refuse differently: v2board with HTTP status 400 and a message, sspanelMetron
    // with ret 0 and a msg in a reply that sets no status. Both carry the same text, so one
    // expected toast fits either.
    Json actionFailed;
};

// The order is relied on: the list test takes element 0 as v2board and element 1 as sspanelMetron.
// The lambdas give both scenario makers the same signature, as v2boardScenario takes user members
// before its routes.
std::vector<Family> families()
{
    return {
        {"v2board", [](Json routes) { return v2boardScenario(Json::object(), std::move(routes)); }, Json::object(),
         kV2List, kV2List, kV2Reply, 1, Json::object({{"json", Json::object({{"data", true}})}}),
         Json::object({{"status", 400}, {"json", Json::object({{"message", "工单已关闭"}})}})},
        {"sspanelMetron", [](Json routes) { return metronScenario(std::move(routes)); }, kMetronConfig, kMetronList,
         kMetronView, kMetronTicket, 2, Json::object({{"json", Json::object({{"ret", 1}, {"msg", "ok"}})}}),
         Json::object({{"json", Json::object({{"ret", 0}, {"msg", "工单已关闭"}})}})},
    };
}

// Works on its own copy, so the family's reply passed in keeps its undelayed form for the other
// entries of the same script.
Json withDelay(Json reply, int ms)
{
    reply["delayMs"] = ms;
    return reply;
}

// The recording host notes a text toast with this prefix, so expected lines have to carry it too.
QString toastOf(const QString &text)
{
    return QStringLiteral("text: ") + text;
}

// Signs in and loads the user, as the list page finds it.
void signedIn(TicketEnv &env)
{
    // The sign-in comes first because the user is fetched with its session. A failed assertion
    // below returns from this helper and not from the calling test.
    env.users.signIn();
    env.users.fetch();
    ASSERT_TRUE(env.users.user().isSignedIn());
}

}  // namespace

TEST(TicketRecords, EntriesAndConversationsFromEitherFamily)
{
    // Has to exist before the table: the rows are built while the array is initialised, and their
    // timeText values are already formatted in local time by then.
    const FixedZone zone("Asia/Shanghai");
    // Runs the panel's JSON through the client's own parser before the entry is built, so a row
    // covers both steps, including members that are missing.
    const auto entry = [](const char *json) {
        return TicketListEntry::fromTicketInfo(TicketInfo::fromJson(parseJson(std::string_view(json)))).toJson();
    };
    // The user name is what the ticket's last writer is compared with to decide hasNewReply;
    // without a name there is nothing to compare and the flag stays false.
    const auto metronEntry = [](const char *json, std::optional<QString> user) {
        return TicketListEntry::fromMetronTicket(SSPanelMetronTicket::fromJson(parseJson(std::string_view(json))), user)
            .toJson();
    };
    // Puts the detail together from its ticket and comments directly, so the conversation is
    // tested without a request or the client's handling of the response.
    const auto metronConversation = [](const char *ticket, const char *comments) {
        SSPanelMetronTicketDetail d;
        d.ticket = SSPanelMetronTicket::fromJson(parseJson(std::string_view(ticket)));
        for (const Json &c : parseJson(std::string_view(comments)))
            d.comments << SSPanelMetronTicketComment::fromJson(c);
        return TicketConversation::fromMetronDetail(d).toJson();
    };
    struct Row {
        const char *name;
        Json built;
        const char *expected;
    };
    // The conversation rows pin the order of the clean-up: tags are removed first and entities are
    // decoded afterwards, once. So "<b>x</b> &amp;lt; y" becomes "x &lt; y" and not "x < y", and
    // an escaped "&lt;img src=x&gt;" survives as the visible text "<img src=x>". On sspanelMetron
    // the single datetime fills both createdAt and updatedAt.
    const Row rows[] = {
        {"v2board: status 2 is open as it comes, the first message previews, local times",
         entry(R"({"id": 4, "subject": "s", "status": 2, "created_at": 1709773500, "updated_at": 1709777100,
                   "message": [{"message": "first"}, {"message": "second"}]})"),
         R"({"id":4,"subject":"s","preview":"first","status":2,"createdAt":1709773500,"updatedAt":1709777100,"hasNewReply":false,"timeText":"2024-03-07 10:05"})"},
        {"v2board: without status, times or subject", entry(R"({"id": 5})"),
         R"({"id":5,"subject":"","preview":null,"status":0,"createdAt":null,"updatedAt":null,"hasNewReply":false,"timeText":""})"},
        {"v2board: no updated time shows the created one",
         entry(R"({"id": 6, "subject": "s", "status": 1, "message": "text", "created_at": 1709773500})"),
         R"({"id":6,"subject":"s","preview":"text","status":1,"createdAt":1709773500,"updatedAt":null,"hasNewReply":false,"timeText":"2024-03-07 09:05"})"},
        {"metron: 0 is closed, and a closed ticket has a reply flag the row hides",
         metronEntry(R"({"id": 7, "title": "t", "status": 0, "user_name": "staff", "datetime": 1709773500})",
                     QStringLiteral("demo")),
         R"({"id":7,"subject":"t","preview":null,"status":1,"createdAt":1709773500,"updatedAt":1709773500,"hasNewReply":true,"timeText":"2024-03-07 09:05"})"},
        {"metron: 1 is open; the user's own last word is no new reply",
         metronEntry(R"({"id": 8, "title": "t", "status": 1, "user_name": "demo"})", QStringLiteral("demo")),
         R"({"id":8,"subject":"t","preview":null,"status":0,"createdAt":null,"updatedAt":null,"hasNewReply":false,"timeText":""})"},
        {"metron: no status is open; no name on the ticket is no new reply",
         metronEntry(R"({"id": 9, "title": "t"})", QStringLiteral("demo")),
         R"({"id":9,"subject":"t","preview":null,"status":0,"createdAt":null,"updatedAt":null,"hasNewReply":false,"timeText":""})"},
        {"metron: without a user there is no new reply",
         metronEntry(R"({"id": 10, "title": "t", "user_name": "staff"})", std::nullopt),
         R"({"id":10,"subject":"t","preview":null,"status":0,"createdAt":null,"updatedAt":null,"hasNewReply":false,"timeText":""})"},
        {"v2board conversation: the user's messages, a message without a time",
         TicketConversation::fromTicketDetail(TicketDetail::fromJson(parseJson(std::string_view(
                                                  R"({"id": 3, "subject": "s", "status": 2, "message": [
                 {"ticket_id": 3, "message": "mine", "is_me": true, "created_at": 1709773500},
                 {"ticket_id": 3, "message": "theirs", "is_me": 0}, {"ticket_id": 3, "is_me": 1}]})"))))
             .toJson(),
         R"({"subject":"s","id":3,"status":2,"messages":[{"text":"mine","isMine":true,"time":1709773500,"timeText":"03-07 09:05"},{"text":"theirs","isMine":false,"time":null,"timeText":""},{"text":"","isMine":true,"time":null,"timeText":""}]})"},
        {"metron conversation: inverted status, the staff flag, the entities of plainContent",
         metronConversation(R"({"id": 2, "title": "t", "status": 0})",
                            R"([{"content": "<p>a&nbsp;b &amp; c</p>", "created_at": 1709773500},
                                {"content": " <b>x</b> &amp;lt; y ", "is_admin": 1, "datetime": 1709777100},
                                {"content": "&lt;img src=x&gt;", "is_admin": true}])"),
         R"({"subject":"t","id":2,"status":1,"messages":[{"text":"a b & c","isMine":true,"time":1709773500,"timeText":"03-07 09:05"},{"text":"x &lt; y","isMine":false,"time":1709777100,"timeText":"03-07 10:05"},{"text":"<img src=x>","isMine":false,"time":null,"timeText":""}]})"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Compares compact text, so the order of the keys and the difference between null and a
        // missing member count as well.
        EXPECT_EQ(dumpCompact(row.built), row.expected);
    }
    EXPECT_EQ(formatTicketTime(std::nullopt), QString());
    // A message time leaves the year out, unlike the list's: 1709773500 gives "03-07 09:05" here
    // and "2024-03-07 09:05" in a row.
    EXPECT_EQ(formatMessageTime(kMorning), QStringLiteral("03-07 09:05"));
}

TEST(TicketList, LoadsOnEitherFamilyAndAFailedLoadKeepsTheRows)
{
    struct Row {
        Family family;
        const char *firstRow;
    };
    const std::vector<Family> all = families();
    // The same open ticket as each family reports it. Only v2board has a preview, from the first
    // message, and an update time of its own. Only sspanelMetron shows a new reply, because its
    // last writer is not the user; v2board's reply_status of 1 does not set the flag.
    const Row rows[] = {
        {all[0],
         R"({"id":1,"subject":"无法连接","preview":"连不上","status":0,"createdAt":1709773500,"updatedAt":1709777100,"hasNewReply":false,"timeText":"2024-03-07 10:05"})"},
        {all[1],
         R"({"id":2,"subject":"无法连接","preview":null,"status":0,"createdAt":1709773500,"updatedAt":1709773500,"hasNewReply":true,"timeText":"2024-03-07 09:05"})"},
    };
    const FixedZone zone("Asia/Shanghai");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.family.name);
        TicketEnv env(row.family.scenario(Json::array()), row.family.config);
        signedIn(env);
        // Declared after env, so it is destroyed before the services it was started with.
        TicketListState state;
        // Watches the model through the loads below and aborts the run as soon as its signals or
        // indexes break the item model contract.
        QAbstractItemModelTester tester(state.entries(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        state.start(env.context);
        // The first frame shows the spinner.
        EXPECT_TRUE(state.loading());
        runSync(state.loadTickets());
        EXPECT_FALSE(state.loading());
        const Json shown = state.toJson();
        ASSERT_EQ(shown["entries"].size(), 2u);
        EXPECT_EQ(dumpCompact(shown["entries"][0]), row.firstRow);
        // Closed in both families by different routes: v2board sends 1 and it is kept,
        // sspanelMetron sends 0 and it is inverted.
        EXPECT_EQ(shown["entries"][1]["status"], 1);
        const QModelIndex closed = state.entries()->index(1);
        EXPECT_TRUE(closed.data(TicketListModel::ClosedRole).toBool());
        EXPECT_FALSE(closed.data(TicketListModel::NewReplyRole).toBool());
        EXPECT_EQ(env.ui.toastLines(), QStringList());

        // With the panel gone the next load can't get an answer. It must still end with loading
        // false, leave the earlier rows as they were and show one general message, as there is no
        // panel text to quote.
        env.users.panel.stop();
        runSync(state.loadTickets(), std::chrono::seconds(60));
        EXPECT_FALSE(state.loading());
        EXPECT_EQ(state.toJson()["entries"], shown["entries"]);
        EXPECT_EQ(env.ui.toastLines(), QStringList{toastOf(env.texts().failedToLoad())});
    }
}

// Each row is a user and whether the form may open for them. A refused user gets a toast and stays
// on the page; an accepted one goes through the three ways back that decide about reloading.
TEST(TicketList, TheNewTicketCheckAndTheReloadsAfterTheOtherPages)
{
    struct Row {
        const char *name;
        bool signIn;
        Json userMembers;
        bool opens;
    };
    // The expiry decides, not the plan: the expired user still has plan 2 and is refused, while
    // one with neither plan nor expiry is let in. Null and 0 both mean that there is no expiry, so
    // 0 must not be read as a date in 1970.
    const Row rows[] = {
        {"no user", false, Json::object(), false},
        {"expired", true, Json::object({{"expired_at", 1600000000}}), false},
        {"no plan and no expiry", true, Json::object({{"plan_id", nullptr}, {"expired_at", nullptr}}), true},
        {"an expiry of 0", true, Json::object({{"expired_at", 0}}), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TicketEnv env(v2boardScenario(row.userMembers));
        if (row.signIn)
            signedIn(env);
        TicketListState state;
        state.start(env.context);
        if (row.signIn)
            runSync(state.loadTickets());
        // Taken after the first load, so the checks below count only the reloads that follow a
        // page's return.
        const int loads = env.requests(kV2List);
        // A QCoro task starts running at once. For an accepted user it goes as far as the pushed
        // page and waits there, so the route can be checked before the task is awaited; for a
        // refused user it has nothing to wait for.
        QCoro::Task<> creating = state.startNewTicket();
        if (!row.opens) {
            runSync(std::move(creating));
            EXPECT_EQ(env.navigator.depth(), 1);
            EXPECT_EQ(env.ui.toastLines(), QStringList{toastOf(env.texts().subscribeBeforeTicket())});
            continue;
        }
        EXPECT_EQ(env.navigator.currentRoute(), QStringLiteral("/ticket-create"));
        // True is the result with which the form reports a created ticket, and it is what makes
        // the list load again.
        env.navigator.pop(true);
        runSync(std::move(creating));
        EXPECT_EQ(env.requests(kV2List), loads + 1);
        // Left by the back button: no reload.
        creating = state.startNewTicket();
        // Popped without a value, so the count stays at loads + 1 from the round before.
        env.navigator.pop();
        runSync(std::move(creating));
        EXPECT_EQ(env.requests(kV2List), loads + 1);
        // Any way back from a conversation reloads.
        QCoro::Task<> showing = state.showTicket(2);
        EXPECT_EQ(env.navigator.currentRoute(), QStringLiteral("/ticket-detail"));
        // The value is arbitrary on purpose: the list must not look at it, and the count goes up
        // to loads + 2.
        env.navigator.pop(QStringLiteral("anything"));
        runSync(std::move(showing));
        EXPECT_EQ(env.requests(kV2List), loads + 2);
        EXPECT_EQ(env.ui.toastLines(), QStringList());
    }
}

TEST(TicketDetail, RepliesAsTheRequestsArrive)
{
    for (const Family &family : families()) {
        SCOPED_TRACE(family.name);
        // A reply that goes through, one that takes its time, one the panel refuses.
        const Json routes = Json::array(
            {route("POST", family.reply,
                   Json::array({family.actionDone, withDelay(family.actionDone, 400), family.actionFailed}))});
        // The three scripted replies are used up in order by the three replies that reach the
        // panel. The blank one in between must not take any, or the later steps would get the
        // wrong answer.
        TicketEnv env(family.scenario(routes), family.config);
        signedIn(env);
        TicketDetailState state;
        QAbstractItemModelTester tester(state.messages(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The id is set before start(), since it says which conversation to load.
        state.setTicketId(family.ticketId);
        state.start(env.context);
        runSync(state.loadDetail());
        ASSERT_TRUE(state.hasConversation());
        EXPECT_EQ(state.messages()->count(), 2);
        EXPECT_TRUE(state.closeAction());
        EXPECT_FALSE(state.closedBanner());
        // Baseline for the reload after a sent reply. It is read after the first load, because on
        // v2board the list shares this path.
        const int loads = env.requests(family.detail);

        // Blank text with a line break in it: trimming leaves nothing, so the user is told to
        // enter something and no request goes out.
        state.setReplyText(QStringLiteral(" \n  "));
        runSync(state.reply());
        EXPECT_EQ(env.requests(family.reply), 0);
        EXPECT_EQ(env.ui.toastLines().value(0), toastOf(env.texts().pleaseEnterReplyContent()));

        // Only the outer white space goes. The line break and the two spaces that indent the
        // second line are part of the message and have to arrive unchanged.
        state.setReplyText(QStringLiteral("  第一行 & <b>\n  第二行 \n"));
        runSync(state.reply());
        const QVariantMap sent = env.lastFields(family.reply);
        if (family.ticketId == 1) {
            EXPECT_EQ(sent.value(QStringLiteral("message")).toString(), QStringLiteral("第一行 & <b>\n  第二行"));
            EXPECT_EQ(sent.value(QStringLiteral("id")).toString(), QStringLiteral("1"));
        } else {
            // The client escapes the text inside its paragraph.
            EXPECT_EQ(sent.value(QStringLiteral("content")).toString(),
                      QStringLiteral("<p>第一行 &amp; &lt;b&gt;\n  第二行</p>"));
        }
        // The field is emptied because its text is still what was sent. The conversation is then
        // loaded once more to show the new message.
        EXPECT_EQ(state.replyText(), QString());
        EXPECT_FALSE(state.sending());
        EXPECT_EQ(env.requests(family.detail), loads + 1);
        EXPECT_EQ(env.ui.toastLines().value(1), toastOf(env.texts().replySent()));

        // Typed while the reply goes out: it stays.
        state.setReplyText(QStringLiteral("sent"));
        // The second scripted reply is held back for 400 ms, which keeps this one running while
        // the lines below act on the state.
        QCoro::Task<> going = state.reply();
        EXPECT_TRUE(state.sending());
        // A second send during the first must do nothing. If it went out, the count below would be
        // 3 and the refusal meant for the last step would be used up.
        state.sendReply();
        state.setReplyText(QStringLiteral("sent, and more"));
        runSync(std::move(going));
        EXPECT_EQ(env.requests(family.reply), 2);
        // The text changed after sending, so clearing it would lose what the user typed in the
        // meantime.
        EXPECT_EQ(state.replyText(), QStringLiteral("sent, and more"));
        EXPECT_FALSE(state.sending());

        // Refused by the panel: its own message is shown, the text stays for another try, and
        // sending is reset so that the page isn't left locked.
        runSync(state.reply());
        EXPECT_EQ(env.ui.toastLines().last(), toastOf(QStringLiteral("工单已关闭")));
        EXPECT_EQ(state.replyText(), QStringLiteral("sent, and more"));
        EXPECT_FALSE(state.sending());
    }
}

TEST(TicketDetail, ClosesOnlyAfterAConfirmationAndThenLeaves)
{
    for (const Family &family : families()) {
        SCOPED_TRACE(family.name);
        const QString path = family.ticketId == 1 ? kV2Close : kMetronTicket;
        const char *method = family.ticketId == 1 ? "POST" : "PUT";
        // Two replies are enough for four attempts, because the two that aren't confirmed must not
        // reach the panel.
        const Json routes = Json::array({route(method, path, Json::array({family.actionFailed, family.actionDone}))});
        TicketEnv env(family.scenario(routes), family.config);
        // No conversation is loaded in this test: closing needs just the ticket id and the
        // services.
        env.users.signIn();
        TicketDetailState state;
        state.setTicketId(family.ticketId);
        state.start(env.context);
        // Puts a page on the stack for close() to leave. The task stays pending until that page is
        // popped and then holds its result.
        QCoro::Task<QVariant> page = env.navigator.push(QStringLiteral("/ticket-detail"));
        // Cancel, a tap outside, then a refusal of the panel: the page stays.
        for (const QVariant &answer : {QVariant(false), QVariant()}) {
            // The answer is queued before close() opens its dialog. An invalid QVariant is what a
            // dismissed dialog gives, and like false it must not count as consent.
            env.ui.answerNext(answer);
            runSync(state.close());
        }
        EXPECT_EQ(env.requests(path), 0);
        // The first of the recorded dialogs; its name and properties are what the view needs to
        // build it, so a renamed property would fail here.
        const std::shared_ptr<UiDialog> first = env.ui.dialogs().front();
        EXPECT_EQ(first->request().name, QStringLiteral("ticketDetail.closeDialog"));
        EXPECT_EQ(first->request().properties.value(QStringLiteral("title")).toString(), env.texts().closeTicket());
        EXPECT_EQ(first->request().properties.value(QStringLiteral("partPrefix")).toString(),
                  QStringLiteral("ticketDetail.dialog"));
        // Confirmed, but the panel refuses. The page stays at depth 2, and the single toast also
        // shows that the two cancelled attempts said nothing.
        env.ui.answerNext(true);
        runSync(state.close());
        EXPECT_EQ(env.navigator.depth(), 2);
        EXPECT_EQ(env.ui.toastLines(), QStringList{toastOf(QStringLiteral("工单已关闭"))});

        env.ui.answerNext(true);
        runSync(state.close());
        // Two confirmed attempts, two requests; the cancelled ones still add none.
        EXPECT_EQ(env.requests(path), 2);
        EXPECT_EQ(env.lastMethod(path), QString::fromLatin1(method));
        // The whole map is compared, so an extra field fails as well. sspanelMetron closes by
        // writing status 0, its closed value, together with a closing text; v2board needs just the
        // id, since its path already names the action.
        const QVariantMap sent = env.lastFields(path);
        if (family.ticketId == 1) {
            EXPECT_EQ(sent, (QVariantMap{{QStringLiteral("id"), QStringLiteral("1")}}));
        } else {
            EXPECT_EQ(sent, (QVariantMap{{QStringLiteral("status"), QStringLiteral("0")},
                                         {QStringLiteral("content"), QStringLiteral("工单已关闭")}}));
        }
        EXPECT_EQ(env.ui.toastLines().last(), toastOf(env.texts().ticketClosed()));
        EXPECT_EQ(env.navigator.depth(), 1);
        // The page left without a result. That is enough for the list, which reloads after any way
        // back from a conversation.
        EXPECT_FALSE(runSync(std::move(page)).isValid());
    }
}

TEST(TicketCreate, SubmitsTheTrimmedFormAsEachFamilyWantsIt)
{
    for (const Family &family : families()) {
        SCOPED_TRACE(family.name);
        const bool v2board = family.ticketId == 1;
        const QString path = v2board ? kV2Save : kMetronCreate;
        // A new ticket's success on sspanelMetron also carries the ticket's number in tid, so
        // family.actionDone isn't used here.
        const Json done = v2board ? Json::object({{"json", Json::object({{"data", true}})}})
                                  : Json::object({{"json", Json::object({{"ret", 1}, {"msg", "ok"}, {"tid", 9}})}});
        const Json routes = Json::array({route("POST", path, Json::array({family.actionFailed, done}))});
        TicketEnv env(family.scenario(routes), family.config);
        env.users.signIn();
        TicketCreateState state;
        state.start(env.context);
        // The level starts at 1, and a form that is submitted untouched would send that. The
        // choice is offered on v2board alone.
        EXPECT_EQ(state.level(), 1);
        EXPECT_EQ(state.priorityShown(), v2board);
        QCoro::Task<QVariant> page = env.navigator.push(QStringLiteral("/ticket-create"));

        // The subject is checked first, then the description; nothing is sent.
        state.setDescription(QStringLiteral("  "));
        state.setSubject(QStringLiteral("   "));
        // Three submissions that must fail locally. Both fields blank reports the subject, a
        // filled description still reports the subject, and only a filled subject brings the check
        // to the blank description.
        runSync(state.submitted());
        state.setDescription(QStringLiteral("filled"));
        runSync(state.submitted());
        state.setSubject(QStringLiteral(" 主题 "));
        state.setDescription(QStringLiteral(" \n"));
        runSync(state.submitted());
        EXPECT_EQ(env.requests(path), 0);
        EXPECT_EQ(env.ui.toastLines(), (QStringList{toastOf(env.texts().pleaseEnterTicketSubject()),
                                                    toastOf(env.texts().pleaseEnterTicketSubject()),
                                                    toastOf(env.texts().pleaseEnterIssueDescription())}));

        // Set for both families, though only v2board may send it: the exact comparison of the
        // sspanelMetron fields below would fail on a level.
        state.setLevel(2);
        state.setDescription(QStringLiteral("\n 第一行\n第二行  "));
        runSync(state.submitted());
        EXPECT_EQ(env.ui.toastLines().last(), toastOf(QStringLiteral("工单已关闭")));
        EXPECT_FALSE(state.submitting());
        // The field keeps its outer spaces after a refusal: trimming is applied to what is sent
        // and not written back into the form.
        EXPECT_EQ(state.subject(), QStringLiteral(" 主题 "));
        EXPECT_EQ(env.navigator.depth(), 2);

        // The same form again, without touching a field. This works only if the refusal reset
        // submitting and left the input alone.
        runSync(state.submitted());
        const QVariantMap sent = env.lastFields(path);
        if (v2board) {
            // Subject and message go out trimmed, with the inner line break kept: " 主题 " is sent
            // as "主题". On sspanelMetron the description is also wrapped in a paragraph.
            EXPECT_EQ(sent, (QVariantMap{{QStringLiteral("level"), QStringLiteral("2")},
                                         {QStringLiteral("message"), QStringLiteral("第一行\n第二行")},
                                         {QStringLiteral("subject"), QStringLiteral("主题")}}));
        } else {
            EXPECT_EQ(sent, (QVariantMap{{QStringLiteral("title"), QStringLiteral("主题")},
                                         {QStringLiteral("content"), QStringLiteral("<p>第一行\n第二行</p>")}}));
        }
        EXPECT_EQ(env.ui.toastLines().last(), toastOf(env.texts().ticketCreatedSuccessfully()));
        EXPECT_FALSE(state.submitting());
        // The form pops itself with true, the value on which startNewTicket() reloads the list.
        EXPECT_EQ(runSync(std::move(page)), QVariant(true));
    }
}

// Each row starts one kind of request, destroys the state holder while the panel is still waiting
// to answer, and lets the coroutine run to its end. The answer then comes back to a page that is
// gone, and the coroutine must neither touch it nor show or pop anything.
TEST(TicketScreens, APageClosedMidRequestStaysSilent)
{
    struct Row {
        const char *name;
        bool metron;
        // The path that is watched to know that the request has reached the panel.
        QString path;
        Json routes;
        // Puts the new state holder into the given pointer, which then owns it, and returns the
        // running task. The task is kept apart from the page so that the test can destroy one and
        // still await the other.
        std::function<QCoro::Task<>(TicketEnv &, std::unique_ptr<QObject> &)> begin;
    };
    // The delay of 500 ms leaves time to destroy the page between the request's arrival and its
    // answer.
    const Json late = Json::object({{"delayMs", 500}, {"json", Json::object({{"data", Json::array()}})}});
    const Json lateDone = Json::object({{"delayMs", 500}, {"json", Json::object({{"data", true}})}});
    const Row rows[] = {
        {"list", false, kV2List, Json::array({route("GET", kV2List, Json::array({late}))}),
         [](TicketEnv &env, std::unique_ptr<QObject> &page) {
             auto *state = new TicketListState;
             page.reset(state);
             state->start(env.context);
             return state->loadTickets();
         }},
        {"metron list", true, kMetronList,
         Json::array({route(
             "GET", kMetronList,
             Json::array({Json::object({{"delayMs", 500}, {"json", Json::object({{"data", Json::array()}})}})}))}),
         [](TicketEnv &env, std::unique_ptr<QObject> &page) {
             auto *state = new TicketListState;
             page.reset(state);
             state->start(env.context);
             return state->loadTickets();
         }},
        {"detail", false, kV2List, Json::array({route("GET", kV2List, Json::array({late}))}),
         [](TicketEnv &env, std::unique_ptr<QObject> &page) {
             auto *state = new TicketDetailState;
             page.reset(state);
             state->setTicketId(1);
             state->start(env.context);
             return state->loadDetail();
         }},
        {"reply", false, kV2Reply, Json::array({route("POST", kV2Reply, Json::array({lateDone}))}),
         [](TicketEnv &env, std::unique_ptr<QObject> &page) {
             auto *state = new TicketDetailState;
             page.reset(state);
             state->setTicketId(1);
             state->start(env.context);
             // A blank reply would return before sending, and the wait for a request would then
             // run out.
             state->setReplyText(QStringLiteral("hello"));
             return state->reply();
         }},
        {"close", false, kV2Close, Json::array({route("POST", kV2Close, Json::array({lateDone}))}),
         [](TicketEnv &env, std::unique_ptr<QObject> &page) {
             auto *state = new TicketDetailState;
             page.reset(state);
             state->setTicketId(1);
             state->start(env.context);
             // Without a confirmation the close request would never be sent.
             env.ui.answerNext(true);
             return state->close();
         }},
        {"submit", false, kV2Save, Json::array({route("POST", kV2Save, Json::array({lateDone}))}),
         [](TicketEnv &env, std::unique_ptr<QObject> &page) {
             auto *state = new TicketCreateState;
             page.reset(state);
             state->start(env.context);
             // Both fields have to be filled, or the check of the form would stop the submission
             // before its request.
             state->setSubject(QStringLiteral("s"));
             state->setDescription(QStringLiteral("d"));
             return state->submitted();
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TicketEnv env(row.metron ? metronScenario(row.routes) : v2boardScenario(Json::object(), row.routes),
                      row.metron ? kMetronConfig : Json::object());
        env.users.signIn();
        // Gives the late answer something to pop: if a finished close or submission still left its
        // page, the depth would fall from 2 to 1.
        QCoro::Task<QVariant> pageToSee = env.navigator.push(QStringLiteral("/tickets"));
        std::unique_ptr<QObject> page;
        QCoro::Task<> running = row.begin(env, page);
        // The page goes while the panel holds its answer back.
        ASSERT_TRUE(waitUntil([&] { return env.requests(row.path) > 0; }));
        page.reset();
        // The coroutine has to finish by itself after losing its page; one that is never resumed
        // would fail here instead of being left behind.
        runSync(std::move(running));
        // Even a success stays silent: reply, close and submit are all answered with data true,
        // which shows a toast when the page is still there.
        EXPECT_EQ(env.ui.toastLines(), QStringList());
        EXPECT_EQ(env.navigator.depth(), 2);
        // Ends the pushed page's own task before env and its navigator are destroyed.
        env.navigator.pop();
        runSync(std::move(pageToSee));
    }
}
