/*
 * Runs the notice, check-in and account action services against a fake panel process and checks
 * three things: the returned result, the requests that reached the panel, and the log lines. A
 * scenario is the demo JSON with routes laid over it; the panel starts from it, and a registry
 * fixture is built on the panel's URL. Coroutines are driven to their end by testutil::runSync.
 * Time comes from the fixture's clock, so cache expiry and midnight are reached by advancing it.
 * Table cases that set their own replies or settings build a new panel and fixture, while the
 * steps of the cache test share one and depend on their order.
 */
#include "net/NetTestUtil.h"
#include "net/v2board/AccountActionService.h"
#include "net/v2board/CheckinService.h"
#include "net/v2board/FakePanelProcess.h"
#include "net/v2board/RegistryFixture.h"
#include "storage/SecureStorage.h"
#include "util/DateText.h"
#include "util/Log.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace tamsel;
using namespace std::chrono_literals;
using testnet::FakePanelProcess;
using testnet::RegistryFixture;

namespace {

// The demo scenario with more routes laid over it.
Json demoWith(Json routes = Json::array())
{
    // The path macro has to expand to a string literal, because QStringLiteral works on literals.
    // The check below is an EXPECT, since the ASSERT macros return without a value and cannot
    // stand in a function that returns Json.
    QFile file(QStringLiteral(FAKEPANEL_DEMO_SCENARIO));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    Json s = parseJson(file.readAll());
    // This replaces the whole "routes" entry instead of appending to it, so a call without
    // arguments leaves an empty list.
    s["routes"] = std::move(routes);
    return s;
}

// The replies argument is the text of a JSON array with one object per reply. The path has no
// leading slash, the same form that requestsTo() is asked for.
Json route(const char *method, const char *path, const char *replies)
{
    Json r = Json::object();
    r["method"] = method;
    r["path"] = path;
    r["replies"] = parseJson(QByteArray(replies));
    return r;
}

// The order of the members matters: they are initialised as declared, and f needs panel.url(), so
// the panel has to come first. Destruction runs the other way, so the fixture is gone before the
// panel it talks to.
struct PanelAndRegistry {
    FakePanelProcess panel;
    RegistryFixture f;
    explicit PanelAndRegistry(const Json &scenario) : panel(scenario), f(panel.url()) {}
    // The length of the list is read as the number of requests for that path, so a test can tell a
    // cached answer from a new one.
    qsizetype requestsTo(const char *panelPath) const { return panel.basesOf(QString::fromUtf8(panelPath)).size(); }
};

// The service moves these ids up by 100000: configured(1) appears in the expected lists as 100001,
// apart from the panel's own id 1.
ConfigNotice configured(qint64 id, bool popup = false)
{
    ConfigNotice n;
    n.id = id;
    n.title = QStringLiteral("配置 %1").arg(id);
    n.popup = popup;
    return n;
}

// The order of the list is kept, so comparing ids also checks where the configured notices were
// placed.
QList<qint64> ids(const NoticeList &l)
{
    QList<qint64> out;
    for (const Notice &n : l.data)
        out.append(n.id);
    return out;
}

}  // namespace

// All steps use one service, one panel and one clock, so a step inherits the cache and the request
// total of those before it. Moving or removing a step changes the numbers expected after it.
TEST(NoticeApiTest, FirstPageIsKeptThirtyMinutes)
{
    PanelAndRegistry p(demoWith());
    NoticeApi &api = p.f.registry.noticeApi();
    const char *path = "api/v1/user/notice/fetch";
    struct Step {
        const char *name;
        // Added to the clock before the call. Steps three and four together make 30min - 1ms +
        // 1ms, exactly 30 minutes since the first fetch. The second of them must ask the panel
        // again, which also shows that a cache hit does not renew the age of the entry.
        std::chrono::milliseconds advance;
        int page;
        bool force;
        qsizetype requests;  // in total after the step
        QList<qint64> ids;
    } steps[] = {
        {"first call", 0ms, 1, false, 1, {1, 2, 3, 4, 5}},
        {"fresh cache", 0ms, 1, false, 1, {1, 2, 3, 4, 5}},
        {"just under the limit", 30min - 1ms, 1, false, 1, {1, 2, 3, 4, 5}},
        {"exactly 30 minutes is stale", 1ms, 1, false, 2, {1, 2, 3, 4, 5}},
        {"forced", 0ms, 1, true, 3, {1, 2, 3, 4, 5}},
        {"page 2 is never cached", 0ms, 2, false, 4, {6}},
        {"page 2 again", 0ms, 2, false, 5, {6}},
        {"page 1 still from the cache", 0ms, 1, false, 5, {1, 2, 3, 4, 5}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        p.f.clock.advance(s.advance);
        LogCapture logs;
        // Taken before the fetch, so that an unchanged count afterwards means this step never
        // reached the panel.
        const qsizetype before = p.requestsTo(path);
        const ApiResult<NoticeList> r = testutil::runSync(api.fetchNotices(s.page, s.force));
        // An ASSERT, because the next line dereferences the data.
        ASSERT_TRUE(r.success);
        EXPECT_EQ(s.ids, ids(*r.data));
        EXPECT_EQ(s.requests, p.requestsTo(path));
        // Checked in both directions: the cache line must be logged when no request was made, and
        // must be absent when one was.
        EXPECT_EQ(p.requestsTo(path) == before, logs.contains(QStringLiteral("[NoticeApi] 使用缓存的公告数据")));
    }
    // The forced fetch was the last one to fill the cache, and the clock has not moved since. The
    // page 2 requests in between did not drop it.
    EXPECT_TRUE(api.isCacheFresh());
}

// Configured notices are joined to the first page and counted in its total, while page 2 passes
// through as the panel sent it.
TEST(NoticeApiTest, ConfiguredNoticesComeFirstOnPageOne)
{
    // A page of five with "total" 12, in the panel's nested form.
    Json page = Json::array();
    for (int i = 1; i <= 5; ++i)
        page.push_back(Json::object({{"id", i}, {"title", "n"}}));
    Json reply = Json::object();
    // The outer "data" holds an object with its own "data" list and "total". The total of 12 is
    // larger than the five entries, so the test can tell a total taken from the panel from a count
    // of the list.
    reply["json"] = Json::object({{"data", Json::object({{"data", page}, {"total", 12}})}});
    Json r = Json::object({{"method", "GET"}, {"path", "api/v1/user/notice/fetch"}});
    r["replies"] = Json::array({reply});
    PanelAndRegistry p(demoWith(Json::array({r})));
    // Set after the fixture is built but before the first fetch, which must pick it up.
    p.f.settings.notices.items = {configured(1, true), configured(2)};
    LogCapture logs;
    const ApiResult<NoticeList> first = testutil::runSync(p.f.registry.noticeApi().fetchNotices(1, true));
    ASSERT_TRUE(first.success);
    EXPECT_EQ((QList<qint64>{100001, 100002, 1, 2, 3, 4, 5}), ids(*first.data));
    // The panel's 12 plus the two configured notices.
    EXPECT_EQ(14, first.data->total);
    EXPECT_EQ(QStringList{"弹窗"}, first.data->data[0].tags);
    // configured() sets no time, so the service's clock supplies it, in seconds where the clock
    // counts milliseconds.
    EXPECT_EQ(p.f.clock.nowMs() / 1000, first.data->data[0].createdAt);
    EXPECT_TRUE(logs.contains(QStringLiteral("[NoticeApi] 已拼接 2 条自定义公告")));
    // Five from the panel and two configured: the cache holds the joined list, not the panel's
    // part alone.
    EXPECT_TRUE(logs.contains(QStringLiteral("[NoticeApi] 已缓存 7 条公告")));
    // The same five ids come back for page 2, now without the configured pair, and the total is 12
    // again.
    const ApiResult<NoticeList> second = testutil::runSync(p.f.registry.noticeApi().fetchNotices(2, true));
    EXPECT_EQ((QList<qint64>{1, 2, 3, 4, 5}), ids(*second.data));
    EXPECT_EQ(12, second.data->total);
}

// Covers where the first page comes from: configured notices alone when fetching from the panel is
// off, and the announcement page for SSPanel-Metron when it is on. A bad panel answer still
// succeeds with the configured notices.
TEST(NoticeApiTest, PanelSwitchOffAndSSPanelMetron)
{
    // The body begins with blanks before the doctype, so an HTML page has to be recognised with
    // leading space too.
    const char *html = R"([{"body":"  <!DOCTYPE html><html>login</html>","contentType":"text/html"}])";
    const char *retZero = R"([{"json":{"ret":0,"msg":"no"}}])";
    // The string "skip" among the entries is passed over without failing the rest, so one
    // announcement remains. Its title is taken from the heading inside the content.
    const char *anns =
        R"([{"json":{"ret":1,"Anns":[{"id":9,"content":"<h1>停机</h1>x","date":"2025-03-10 08:00:00"},"skip"]}}])";
    struct Case {
        const char *name;
        PanelType type;
        bool fromPanel;
        const char *announcement;  // replies of the announcement route
        QList<qint64> ids;
        // A failed panel answer must not be kept, or the configured notices alone would hide the
        // announcements until the entry expired. With the switch off, the same short list is the
        // full answer and is cached.
        bool cached;
        qsizetype panelRequests;  // announcement or notice requests
    } cases[] = {
        {"switch off", PanelType::v2board, false, html, {100001}, true, 0},
        {"switch off, SSPanel-Metron", PanelType::sspanelMetron, false, html, {100001}, true, 0},
        {"Metron HTML page", PanelType::sspanelMetron, true, html, {100001}, false, 1},
        {"Metron ret 0", PanelType::sspanelMetron, true, retZero, {100001}, false, 1},
        {"Metron announcements", PanelType::sspanelMetron, true, anns, {100001, 9}, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PanelAndRegistry p(demoWith(Json::array({route("GET", "user/announcement", c.announcement)})));
        p.f.settings.type = c.type;
        p.f.settings.notices.fetchFromPanel = c.fromPanel;
        p.f.settings.notices.items = {configured(1)};
        // Stored before the fetch, because the announcement request carries this cookie. The test
        // also checks that its value never shows up in the log.
        testutil::runSync(p.f.tokens.setSspanelCookie(QStringLiteral("PHPSESSID=secret-cookie")));
        LogCapture logs;
        const ApiResult<NoticeList> r = testutil::runSync(p.f.registry.noticeApi().fetchNotices(1, false));
        ASSERT_TRUE(r.success);
        EXPECT_EQ(c.ids, ids(*r.data));
        EXPECT_EQ(c.ids.size(), r.data->total);
        EXPECT_EQ(c.cached, p.f.registry.noticeApi().cachedNotices().has_value());
        // Both paths are added up, so a request sent to the wrong one for the panel type would be
        // counted as well.
        EXPECT_EQ(c.panelRequests, p.requestsTo("user/announcement") + p.requestsTo("api/v1/user/notice/fetch"));
        EXPECT_FALSE(logs.contains(QStringLiteral("secret-cookie")));
        if (c.panelRequests > 0 && c.type == PanelType::sspanelMetron) {
            const Json seen = p.panel.lastRecord();
            EXPECT_EQ("/user/announcement?json=1", seen["target"]);
            EXPECT_EQ(QStringLiteral("PHPSESSID=secret-cookie"), testnet::recordedHeader(seen, "Cookie"));
            EXPECT_EQ(QStringLiteral("application/json"), testnet::recordedHeader(seen, "Accept"));
            // The cookie alone identifies the user here; no Authorization header goes along with
            // it.
            EXPECT_FALSE(testnet::recordedHeader(seen, "Authorization"));
        }
        if (c.cached && c.fromPanel) {
            // Index 1, since the configured notice holds index 0.
            EXPECT_EQ(QStringLiteral("停机"), r.data->data[1].title);
            // Fresh: answered from the cache on any page.
            testutil::runSync(p.f.registry.noticeApi().fetchNotices(3, false));
            // Still the one request from before, although page 3 was asked for. On v2board a page
            // other than the first goes to the panel.
            EXPECT_EQ(1, p.requestsTo("user/announcement"));
        }
    }
}

// One check-in per case, followed through the message, the traffic, the stored day and the
// refresh. Any answer from the panel closes the day, a refusal included, while a network failure
// leaves it open for another try.
TEST(CheckinServiceTest, OneCallOutcomes)
{
    // The stored day is a local date, so the zone is fixed to keep the test independent of the
    // machine's own.
    testutil::FixedZone zone("Asia/Shanghai");
    struct Case {
        const char *name;
        const char *reply;  // of api/v1/user/checkin; null: the panel is gone
        bool lucky;
        bool success;
        const char *message;
        // In bytes: 1073741824 is 1024 * 1024 * 1024, shown as 1 GB, and -536870912 is -512 *
        // 1048576, shown as -512 MB. A success without a traffic field gives 0; a failure gives no
        // value.
        std::optional<qint64> traffic;
        bool dayClosed;
        int refreshes;
    } cases[] = {
        {"won", R"([{"json":{"data":true,"traffic":1073741824}}])", false, true, "签到成功，获得 +1 GB 流量",
         1073741824, true, 1},
        {"nothing won", R"([{"json":{"data":true,"traffic":0}}])", false, true, "签到成功", 0, true, 1},
        {"no traffic", R"([{"json":{"data":true}}])", false, true, "签到成功", 0, true, 1},
        {"refused by the panel",
         R"([{"json":{"data":false,"message":"已签到过"}}])",
         false,
         false,
         "已签到过",
         {},
         true,
         0},
        {"refused without message", R"([{"json":{"data":false}}])", false, false, "签到失败", {}, true, 0},
        {"lucky stake lost", R"([{"json":{"data":true,"traffic":-536870912}}])", true, true,
         "运气签到成功，-512 MB 流量", -536870912, true, 1},
        {"lucky won", R"([{"json":{"data":true,"traffic":1048576}}])", true, true, "运气签到成功，+1 MB 流量", 1048576,
         true, 1},
        {"lucky nothing", R"([{"json":{"data":true,"traffic":0}}])", true, true, "运气签到成功", 0, true, 1},
        {"lucky 500 JSON", R"([{"status":500,"json":{}}])", true, false, "运气签到失败", {}, true, 0},
        {"422 JSON", R"([{"status":422,"json":{"message":"太频繁"}}])", false, false, "太频繁", {}, true, 0},
        // The panel never answered: the day stays open.
        {"CDN page", R"([{"page":"cdn502"}])", false, false, "网络错误，请稍后重试", {}, false, 0},
        {"dropped", R"([{"json":{},"delivery":"drop"}])", false, false, "网络错误，请稍后重试", {}, false, 0},
        {"server gone", nullptr, false, false, "网络错误，请稍后重试", {}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakePanelProcess> panel;
        if (c.reply)
            panel = std::make_unique<FakePanelProcess>(
                demoWith(Json::array({route("POST", "api/v1/user/checkin", c.reply)})));
        // Without a URL the fixture has no panel to reach, which gives the "server gone" case.
        RegistryFixture f(panel ? std::optional<QString>(panel->url()) : std::nullopt);
        CheckinService service(f.registry.userApi(), *f.store.storage, f.clock);
        // Restores the day from the store before the first check-in, the same order a new start
        // needs.
        testutil::runSync(service.loadCheckinState());
        int refreshes = 0;
        // The co_return makes this a coroutine although it awaits nothing. The counter shows that
        // the refresh runs after a success and is left out after a failure.
        auto refresh = [&refreshes]() -> QCoro::Task<> {
            ++refreshes;
            co_return;
        };
        // The lucky call also takes a stake as unit and amount. Half a GB is the 512 MB that the
        // lost stake case reports.
        const std::optional<CheckinResult> r =
            c.lucky ? testutil::runSync(service.luckyCheckin(true, refresh, QStringLiteral("GB"), 0.5))
                    : testutil::runSync(service.normalCheckin(true, refresh));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(c.success, r->success);
        EXPECT_EQ(QString::fromUtf8(c.message), r->message);
        EXPECT_EQ(c.traffic, r->traffic);
        EXPECT_EQ(c.dayClosed, service.hasCheckedInToday());
        // The store has to agree with the flag: today's date when the day is closed, and nothing
        // written when it stays open.
        EXPECT_EQ(c.dayClosed ? std::optional<QString>(todayDateString(f.clock)) : std::nullopt,
                  testutil::runSync(f.store.storage->read(CheckinService::kLastCheckinDateKey)));
        EXPECT_EQ(c.refreshes, refreshes);
        // Must be cleared after failures as well, since a call made while it is set is ignored.
        EXPECT_FALSE(service.isCheckingIn());
    }
}

// Follows one day through a disabled call, a success, a repeat, a restart and midnight. The
// request count tells which calls were answered without the panel.
TEST(CheckinServiceTest, TheDayAcrossCallsRestartsAndMidnight)
{
    testutil::FixedZone zone("Asia/Shanghai");
    FakePanelProcess panel(demoWith());
    RegistryFixture f(panel.url());
    // 23:00 in Shanghai.
    f.clock.setNow(QDateTime(QDate(2025, 3, 10), QTime(15, 0), QTimeZone::utc()));
    // A new service on the same store and clock stands for a restarted application: memory is
    // lost, the stored date stays.
    auto make = [&] { return std::make_unique<CheckinService>(f.registry.userApi(), *f.store.storage, f.clock); };
    auto service = make();
    testutil::runSync(service->loadCheckinState());
    auto requests = [&] { return panel.basesOf(QStringLiteral("api/v1/user/checkin")).size(); };

    {
        LogCapture logs;
        // A disabled check-in gives no result at all, which differs from a result with success
        // false. The refresh callback may be empty.
        EXPECT_EQ(std::nullopt, testutil::runSync(service->normalCheckin(false, {})));
        EXPECT_EQ(1, logs.count(QStringLiteral("签到功能未启用")));
        EXPECT_EQ(0, requests());
    }
    ASSERT_TRUE(testutil::runSync(service->normalCheckin(true, {}))->success);
    EXPECT_EQ(1, requests());
    // The normal and the lucky check-in share the day, so the lucky one is refused here without a
    // request.
    const auto again = testutil::runSync(service->luckyCheckin(true, {}, QStringLiteral("GB"), 1));
    EXPECT_EQ((CheckinResult{false, std::nullopt, QStringLiteral("今日已签到，明天再来吧")}), *again);
    EXPECT_EQ(1, requests());

    // A restart the same day restores the flag from the store.
    service = make();
    // The stored date has no effect until loadCheckinState() has read it, so a new service has to
    // load before its flag means anything.
    EXPECT_FALSE(service->hasCheckedInToday());
    testutil::runSync(service->loadCheckinState());
    EXPECT_TRUE(service->hasCheckedInToday());
    EXPECT_FALSE(testutil::runSync(service->normalCheckin(true, {}))->success);
    EXPECT_EQ(1, requests());

    // Past local midnight the day is open again in the same process.
    f.clock.advance(1h);
    // 23:00 plus one hour is 00:00 on 11 March in Shanghai. The flag depends on the current date
    // and falls without a reload.
    EXPECT_FALSE(service->hasCheckedInToday());
    const auto nextDay = testutil::runSync(service->normalCheckin(true, {}));
    EXPECT_EQ(2, requests());
    // This time the panel itself refuses, after a second request. The refusal still closes the new
    // day, as the stored date shows next.
    EXPECT_EQ(QStringLiteral("今天已经签到过了"), nextDay->message);
    EXPECT_EQ(QStringLiteral("2025-03-11"),
              testutil::runSync(f.store.storage->read(CheckinService::kLastCheckinDateKey)));

    // The sign-out forgets it.
    service->resetCheckedInToday();
    EXPECT_FALSE(service->hasCheckedInToday());
}

// The delayed reply keeps the first check-in under way long enough for a second call to meet it.
TEST(CheckinServiceTest, OneRequestAtATimeAndAFailingRefresh)
{
    FakePanelProcess panel(
        demoWith(Json::array({route("POST", "api/v1/user/checkin", R"([{"json":{"data":true},"delayMs":300}])")})));
    RegistryFixture f(panel.url());
    CheckinService service(f.registry.userApi(), *f.store.storage, f.clock);
    auto failing = []() -> QCoro::Task<> {
        throw std::runtime_error("no user");
        // Never reached, but its presence makes the lambda a coroutine, so the exception arrives
        // through the task when it is awaited and not at the call.
        co_return;
    };
    LogCapture logs;
    auto first = testnet::startTask(service.normalCheckin(true, failing));
    // The second call must come while the first is running, so the test waits for the busy flag
    // before making it.
    ASSERT_TRUE(testutil::waitUntil([&] { return service.isCheckingIn(); }));
    // The overlapping call is dropped, not queued, and gives no result, the same as a disabled
    // one.
    EXPECT_EQ(std::nullopt, testutil::runSync(service.luckyCheckin(true, {}, QStringLiteral("MB"), 2.5)));
    EXPECT_TRUE(logs.contains(QStringLiteral("[CheckinService] 签到请求正在进行中，忽略重复调用")));
    const std::optional<CheckinResult> r = first.result();
    ASSERT_TRUE(r.has_value());
    // The check-in stays a success: the failing refresh is logged and its exception does not reach
    // the caller.
    EXPECT_TRUE(r->success);
    EXPECT_TRUE(logs.contains(QStringLiteral("[CheckinService] 签到后刷新用户信息失败（不影响签到结果）: no user")));
    EXPECT_EQ(1, panel.basesOf(QStringLiteral("api/v1/user/checkin")).size());
}

// Both actions follow the same pattern: a feature switch, one request, then either an error
// message or the callback. An exception from the callback is logged and leaves the result true.
TEST(AccountActionTest, RenewalAndDeletion)
{
    struct Case {
        const char *name;
        bool deletion;
        bool enabled;
        const char *reply;  // null: the family's answer
        bool callbackThrows;
        bool result;
        // Empty when the error callback was not called. A feature that is switched off returns
        // false without a message, unlike a refusal.
        std::optional<QString> error;
        int callbacks;
        qsizetype requests;
    } cases[] = {
        {"renewal", false, true, nullptr, false, true, {}, 1, 1},
        {"renewal switched off", false, false, nullptr, false, false, {}, 0, 0},
        {"renewal refused", false, true, R"([{"status":400,"json":{"message":"当前套餐不支持"}}])", false, false,
         QStringLiteral("当前套餐不支持"), 0, 1},
        {"renewal, 500 page", false, true, R"([{"status":500,"body":"<html>","contentType":"text/html"}])", false,
         false, QStringLiteral("服务器内部错误"), 0, 1},
        // Done on the panel: the refresh failing afterwards does not undo it.
        {"renewal, refresh fails", false, true, nullptr, true, true, {}, 1, 1},
        {"deletion", true, true, nullptr, false, true, {}, 1, 1},
        {"deletion switched off", true, false, nullptr, false, false, {}, 0, 0},
        {"deletion refused", true, true, R"([{"status":403,"json":{"message":"不允许"}}])", false, false,
         QStringLiteral("不允许"), 0, 1},
        {"deletion, sign-out fails", true, true, nullptr, true, true, {}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const char *path = c.deletion ? "api/v1/user/deleteAccount" : "api/v1/user/newPeriod";
        Json routes = Json::array();
        if (c.reply)
            routes.push_back(route("POST", path, c.reply));
        PanelAndRegistry p(demoWith(routes));
        // A disabled feature has to stop the action before any request, which is why these cases
        // expect zero of them.
        if (!c.enabled)
            p.f.settings.disabled.insert(c.deletion ? PanelFeature::deleteAccount : PanelFeature::newPeriod);
        AccountActionService actions(p.f.services, p.f.settings, p.f.metronPassword);
        std::optional<QString> error;
        int callbacks = 0;
        const bool throws = c.callbackThrows;
        auto callback = [&callbacks, throws]() -> QCoro::Task<> {
            ++callbacks;
            if (throws)
                throw std::runtime_error("callback failed");
            co_return;
        };
        auto onError = [&error](const QString &m) { error = m; };
        LogCapture logs;
        const bool r = c.deletion ? testutil::runSync(actions.deleteAccount(onError, callback))
                                  : testutil::runSync(actions.renewTraffic(onError, callback));
        EXPECT_EQ(c.result, r);
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(c.callbacks, callbacks);
        EXPECT_EQ(c.requests, p.requestsTo(path));
        // The failure must be in the log when the callback threw, and absent otherwise.
        EXPECT_EQ(c.callbackThrows, logs.contains(QStringLiteral("callback failed")));
    }

    // The server gone: the call's own message.
    RegistryFixture gone(std::nullopt);
    AccountActionService actions(gone.services, gone.settings, gone.metronPassword);
    std::optional<QString> error;
    EXPECT_FALSE(testutil::runSync(actions.renewTraffic([&](const QString &m) { error = m; }, {})));
    EXPECT_EQ(QStringLiteral("网络错误，请稍后重试"), error);
}

// Redeems codes on two panel types, which differ in the path used and in the wording of the
// success message.
TEST(AccountActionTest, GiftCards)
{
    struct Case {
        const char *name;
        PanelType type;
        // An empty code is refused without a request. A single blank is not treated as empty: it
        // goes out untrimmed and the panel rejects it.
        QString code;
        bool success;
        const char *message;
        const char *path;  // where it went; null: nowhere
        int refreshes;
    } cases[] = {
        {"v2board", PanelType::v2board, QStringLiteral("GIFT10"), true, "💰 余额增加 ¥10.00",
         "api/v1/user/redeemgiftcard", 1},
        {"xboard path", PanelType::xboard, QStringLiteral("GIFT10"), true, "兑换成功\nbalance: 1000",
         "api/v1/user/giftcard/redeem", 1},
        {"empty code stays here", PanelType::v2board, QString(), false, "请输入礼品卡码", nullptr, 0},
        {"a blank is sent", PanelType::v2board, QStringLiteral(" "), false, "礼品卡无效", "api/v1/user/redeemgiftcard",
         0},
        {"unknown code on xboard", PanelType::xboard, QStringLiteral("NOPE"), false, "礼品卡无效",
         "api/v1/user/giftcard/redeem", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PanelAndRegistry p(demoWith());
        // The type chosen here decides the path of the request.
        p.f.settings.type = c.type;
        AccountActionService actions(p.f.services, p.f.settings, p.f.metronPassword);
        int refreshes = 0;
        auto refresh = [&refreshes]() -> QCoro::Task<> {
            ++refreshes;
            co_return;
        };
        const GiftCardResult r = testutil::runSync(actions.redeemGiftCard(c.code, refresh));
        EXPECT_EQ((GiftCardResult{c.success, QString::fromUtf8(c.message)}), r);
        EXPECT_EQ(c.refreshes, refreshes);
        // Takes the records of all paths, so a size of one also rules out a second request
        // elsewhere.
        const QList<Json> seen = p.panel.records();
        EXPECT_EQ(c.path ? 1 : 0, seen.size());
        if (c.path) {
            EXPECT_EQ(c.path, seen.back()["panelPath"]);
            // Reads the value of the first member without naming its key, so the check is about
            // the code arriving unchanged.
            const Json body = parseJson(QString::fromStdString(seen.back()["body"].get<std::string>()));
            EXPECT_EQ(c.code.toStdString(), body.front().get<std::string>());
        }
    }
}
