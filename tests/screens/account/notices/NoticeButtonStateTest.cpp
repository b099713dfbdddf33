// The notice bell's state over the real NoticeApi and NoticeStorage against tesmer-fakepanel.
#include "screens/account/notices/NoticeEnv.h"

#include "screens/account/notices/NoticeContent.h"
#include "util/Log.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testscreens;
using namespace std::chrono_literals;

namespace {

// Runs the notice bell and its dialog pager through loading, paging, pop-ups and opening from the
// panel. Most tests build a NoticeEnv from a JSON scenario, start one or more bells on it and wait
// for their asynchronous results with waitUntil or runSync. Bells of one NoticeEnv share its
// notice cache, read marks, request count and manual clock, so what one bell did decides what the
// next one finds. Settings and read marks a case depends on have to be in place before its bell
// starts. The dialog tests at the end need no panel and build NoticeDialogState directly.
QList<qint64> rowIds(const NoticeButtonState &bell)
{
    const Json state = bell.toJson();
    QList<qint64> out;
    for (const Json &r : state.at("rows"))
        out.append(r.at("id").get<qint64>());
    return out;
}

// Ids and creation times rise together, 100 seconds apart, so the highest id is the newest notice.
// notices(3) creates ids 1, 2, 3 and a bell is expected to list them as 3, 2, 1.
Json notices(int count, qint64 firstId = 1)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(panelNotice(firstId + i, 1760000000 + i * 100));
    return list;
}

// The announcement page of an SSPanel-Metron panel: the whole list on every page.
Json metronRoute(int count)
{
    Json anns = Json::array();
    // The entries share one date, so dates cannot order them; the paging test expects the rows in
    // the order sent, 1 to 5.
    for (int i = 1; i <= count; ++i)
        anns.push_back(Json::object({{"id", i}, {"content", "公告"}, {"date", "2025-03-10 08:00:00"}}));
    Json reply = Json::object({{"json", Json::object({{"ret", 1}, {"Anns", anns}})}});
    return Json::object({{"method", "GET"}, {"path", "user/announcement"}, {"replies", Json::array({reply})}});
}

}  // namespace

TEST(NoticeButtonStateTest, FirstLoadPrefersTheCacheAndResumeReadsOnlyTheCache)
{
    NoticeEnv env(noticeScenario(notices(3)));
    // The capture has to exist before the bell starts, because the line looked for is written
    // during the first load.
    LogCapture logs;
    auto first = env.loadedBell();
    EXPECT_TRUE(logs.contains(QStringLiteral("[NoticeButton] 无缓存，发起请求")));
    EXPECT_EQ(1, env.noticeRequests());
    EXPECT_EQ((QList<qint64>{3, 2, 1}), rowIds(*first));
    EXPECT_TRUE(first->hasUnread());
    EXPECT_TRUE(first->dot());
    EXPECT_FALSE(first->hasMore());
    // From here on a breach of the item model's contract by the first bell's rows aborts the test,
    // also during the later resumes.
    QAbstractItemModelTester tester(first->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // A second bell within 30 minutes: the cache, no request.
    env.f.clock.advance(29min);
    // Drops the lines of the first load, so the match below can only come from the second bell.
    logs.clear();
    auto second = env.loadedBell();
    EXPECT_TRUE(logs.contains(QStringLiteral("[NoticeButton] 使用缓存数据")));
    EXPECT_EQ(1, env.noticeRequests());
    EXPECT_EQ((QList<qint64>{3, 2, 1}), rowIds(*second));

    // Resume while fresh: the read state is taken afresh from the cache's ids.
    for (qint64 id : {1, 2, 3})
        testutil::runSync(env.storage.markAsRead(id));
    testutil::runSync(second->refreshFromCache());
    EXPECT_FALSE(second->hasUnread());
    EXPECT_EQ(1, env.noticeRequests());

    // Resume once the cache has aged: nothing changes, nothing is asked.
    testutil::runSync(env.storage.clearAll());
    // 29 + 2 = 31 minutes since the only request, just over the 30 minutes for which the cache
    // counts as fresh.
    env.f.clock.advance(2min);
    // The whole exported state is compared, so a change in rows, flags or page would show, not
    // just one in the unread flag.
    const Json before = first->toJson();
    testutil::runSync(first->refreshFromCache());
    EXPECT_EQ(before, first->toJson());
    EXPECT_EQ(1, env.noticeRequests());
}

// A page holds 5 notices. A full page leaves hasMore true, since only the next request can tell
// whether more exist: 5 notices need a second, empty page to end paging, 6 end on a second page of
// 1, and 4 end at once.
TEST(NoticeButtonStateTest, PagingEndsOnShortPagesAndOnPagesThatBringNothingNew)
{
    struct Case {
        const char *name;
        Json notices;
        Json routes;
        bool metron;
        bool hasMoreFirst;
        QList<qint64> rowsAfterMore;  // empty: no further page asked
        // Read only when a further page is asked; the first case leaves the loop before it. An
        // empty second page still counts, so page() is 2 there as well.
        int pageAfterMore;
    } cases[] = {
        {"a first page of 4", notices(4), Json::array(), false, false, {}, 1},
        {"a first page of 5, then none", notices(5), Json::array(), false, true, {5, 4, 3, 2, 1}, 2},
        {"a second page of 1", notices(6), Json::array(), false, true, {6, 5, 4, 3, 2, 1}, 2},
        {"SSPanel-Metron sends the whole list again",
         Json::array(),
         Json::array({metronRoute(5)}),
         true,
         true,
         {1, 2, 3, 4, 5},
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NoticeEnv env(noticeScenario(c.notices, c.routes));
        // The type is set before the bell starts, since the first load already asks the panel.
        if (c.metron)
            env.f.settings.type = PanelType::sspanelMetron;
        auto bell = env.loadedBell();
        EXPECT_EQ(c.hasMoreFirst, bell->hasMore());
        if (c.rowsAfterMore.isEmpty())
            continue;
        // For SSPanel-Metron this second page repeats the five ids already listed. They must not
        // be added again: five rows stay, not ten, and paging ends although the page was full.
        testutil::runSync(bell->loadMoreNotices());
        EXPECT_FALSE(bell->loadingMore());
        EXPECT_FALSE(bell->hasMore());
        EXPECT_EQ(c.pageAfterMore, bell->page());
        EXPECT_EQ(c.rowsAfterMore, rowIds(*bell));
        // Paging has ended: a further tap asks nothing.
        const int asked = env.noticeRequests();
        testutil::runSync(bell->loadMoreNotices());
        EXPECT_EQ(asked, env.noticeRequests());
    }
}

// Notice 2 is newer, unread and tagged as a pop-up, but not shown. It would change each of the
// checks below if the hidden flag were ignored in one place.
TEST(NoticeButtonStateTest, HiddenNoticesAreNotListedCountedOrPoppedUp)
{
    Json list = Json::array({panelNotice(1, 100), panelNotice(2, 200, Json::array({"弹窗"}), false)});
    NoticeEnv env(noticeScenario(list));
    // With notice 1 read, the hidden notice is the only one left that could raise the unread flag.
    testutil::runSync(env.storage.markAsRead(1));
    auto bell = env.loadedBell();
    EXPECT_EQ((QList<qint64>{1}), rowIds(*bell));
    EXPECT_FALSE(bell->hasUnread());
    // Hiding works on the rows, not on the loaded list, which still holds both notices. Code that
    // uses notices() has to expect hidden ones.
    EXPECT_EQ(2, bell->notices().size());
    // Lets a pop-up that is already queued appear, so the null dialog below is not just a matter
    // of being too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(nullptr, bell->dialog());
}

// Sorting the tagged notices by creation time gives 3 (300), 4 (200), 1 (100). Notice 2 is as new
// as 3 but has no pop-up tag, so it is neither shown nor marked read and keeps the bell's unread
// flag up at the end.
TEST(NoticeButtonStateTest, PopUpsNewestFirstMarkedReadAsShownOncePerBellOrUntilRead)
{
    const Json list = Json::array({panelNotice(1, 100, Json::array({"弹窗"})), panelNotice(2, 300),
                                   panelNotice(3, 300, Json::array({"首页弹窗公告"})),
                                   panelNotice(4, 200, Json::array({"弹窗", "重要"}))});
    for (const bool popupOnce : {true, false}) {
        SCOPED_TRACE(popupOnce ? "popupOnce on" : "popupOnce off");
        NoticeEnv env(noticeScenario(list));
        // The services read this setting through a callback, so changing it after the environment
        // is built still reaches the bell.
        env.f.settings.notices.popupOnce = popupOnce;
        auto bell = env.bell();
        ASSERT_TRUE(testutil::waitUntil([&] { return bell->dialog() != nullptr; }));
        // One dialog pages through all three notices, so the pointer stays good until the third
        // tap closes it; it is not used after the loop.
        NoticeDialogState *dialog = bell->dialog();
        QStringList titles, buttons;
        for (int i = 0; i < 3; ++i) {
            titles << dialog->title();
            buttons << (dialog->isLast() ? "close" : "next");
            // Shown means read.
            EXPECT_TRUE(
                testutil::waitUntil([&] { return testutil::runSync(env.storage.isRead(dialog->current().id)); }));
            // A tap outside acts like the button: it goes to the next notice, or closes the dialog
            // on the last.
            dialog->tapOutside();
        }
        EXPECT_EQ((QStringList{"公告 3 (1/3)", "公告 4 (2/3)", "公告 1 (3/3)"}), titles);
        EXPECT_EQ((QStringList{"next", "next", "close"}), buttons);
        ASSERT_TRUE(testutil::waitUntil([&] { return bell->dialog() == nullptr; }));
        EXPECT_FALSE(testutil::runSync(env.storage.isRead(2)));
        EXPECT_TRUE(testutil::waitUntil([&] { return bell->hasUnread(); }));

        // The next bell: popupOnce keeps read pop-ups down; without it they come up once per bell again.
        auto next = env.loadedBell();
        // Without this wait a missing dialog could mean that the check has not run yet, and the
        // popupOnce case would pass for no reason.
        ASSERT_TRUE(testutil::waitUntil([&] { return !next->popupCheckPending(); }));
        const bool shows = next->dialog() != nullptr;
        EXPECT_EQ(!popupOnce, shows);
        if (shows) {
            EXPECT_EQ(3, next->dialog()->count());
        }
    }
}

TEST(NoticeButtonStateTest, PopUpsWaitForTheUpdateCheckAtMostFiveSeconds)
{
    NoticeEnv env(noticeScenario(Json::array({panelNotice(1, 100, Json::array({"弹窗"}))})));
    // The update check is begun and never finished, so only the time limit on the manual clock can
    // let the pop-up through.
    env.versions.beginUpdateCheck();
    auto bell = env.loadedBell();
    // Gives the pop-up check a turn of the event loop before the clock moves.
    QCoreApplication::processEvents();
    env.f.clock.advance(4999ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(nullptr, bell->dialog());
    // 4999 + 1 = 5000 ms, exactly the limit. The two steps pin it from both sides.
    env.f.clock.advance(1ms);
    ASSERT_TRUE(testutil::waitUntil([&] { return bell->dialog() != nullptr; }));
    EXPECT_EQ(QStringLiteral("公告 1"), bell->dialog()->title());
}

TEST(NoticeButtonStateTest, PopUpsDueWhileTheHomeTabIsBehindAnotherWaitForItsReturn)
{
    const Json list =
        Json::array({panelNotice(1, 100, Json::array({"弹窗"})), panelNotice(2, 200, Json::array({"弹窗"}))});
    for (const bool popupOnce : {true, false}) {
        SCOPED_TRACE(popupOnce ? "popupOnce on" : "popupOnce off");
        NoticeEnv env(noticeScenario(list));
        env.f.settings.notices.popupOnce = popupOnce;
        env.versions.beginUpdateCheck();
        auto bell = env.loadedBell();
        // The person goes to the shop tab; then the update check's wait ends.
        bell->setBellVisible(false);
        env.f.clock.advance(std::chrono::seconds(5));
        // The check is over, yet no dialog is open: the pop-ups are held back. Holding them must
        // not mark them read, or with popupOnce on they would be lost.
        ASSERT_TRUE(testutil::waitUntil([&] { return !bell->popupCheckPending(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(nullptr, bell->dialog());
        EXPECT_FALSE(testutil::runSync(env.storage.isRead(1)));
        EXPECT_FALSE(testutil::runSync(env.storage.isRead(2)));

        // Back on the home tab: both, newest first, each read as it shows.
        bell->setBellVisible(true);
        ASSERT_TRUE(testutil::waitUntil([&] { return bell->dialog() != nullptr; }));
        NoticeDialogState *dialog = bell->dialog();
        EXPECT_EQ(2, dialog->count());
        EXPECT_EQ(QStringLiteral("公告 2 (1/2)"), dialog->title());
        dialog->tapOutside();
        EXPECT_EQ(QStringLiteral("公告 1 (2/2)"), dialog->title());
        EXPECT_TRUE(testutil::waitUntil([&] { return testutil::runSync(env.storage.isRead(1)); }));
        dialog->tapOutside();
        ASSERT_TRUE(testutil::waitUntil([&] { return bell->dialog() == nullptr; }));

        // Leaving and coming back again brings nothing more.
        bell->setBellVisible(false);
        bell->setBellVisible(true);
        QCoreApplication::processEvents();
        EXPECT_EQ(nullptr, bell->dialog());
    }
}

TEST(NoticeButtonStateTest, OpeningFromThePanelClosesItMarksReadAndShowsTheNoticeAlone)
{
    NoticeEnv env(noticeScenario(notices(2)));
    auto bell = env.loadedBell();
    bell->togglePanel(760, 16, 800);
    EXPECT_TRUE(bell->panelOpen());
    // The left edge is 800 - 336 = 464 and the top is the bell's 16 + 50 = 66.
    EXPECT_EQ(QRectF(464, 66, 320, 400), bell->panelRect());
    // Opening a notice only starts the panel's closing; removeOverlay below ends it, and panelOpen
    // is false after that.
    bell->openNotice(2);
    EXPECT_TRUE(bell->panelClosing());
    ASSERT_TRUE(testutil::waitUntil([&] { return bell->dialog() != nullptr; }));
    bell->removeOverlay();
    EXPECT_FALSE(bell->panelOpen());
    NoticeDialogState *dialog = bell->dialog();
    EXPECT_EQ(QStringLiteral("公告 2"), dialog->title());
    EXPECT_TRUE(dialog->isLast());
    // Checked without a wait: the mark is already stored by the time the dialog is there. The
    // row's flag may follow later and is awaited.
    EXPECT_TRUE(testutil::runSync(env.storage.isRead(2)));
    EXPECT_TRUE(testutil::waitUntil([&] { return !bell->toJson()["rows"][0]["unread"].get<bool>(); }));
    // Rows run newest first, so row 0 is notice 2 and row 1 is notice 1. Opening one must leave
    // the other unread.
    EXPECT_TRUE(bell->toJson()["rows"][1]["unread"].get<bool>());
    EXPECT_TRUE(bell->hasUnread());
    dialog->tapOutside();
    EXPECT_TRUE(testutil::waitUntil([&] { return bell->dialog() == nullptr; }));
}

// The reply takes 200 ms and the bell is destroyed before it arrives. The request still has to
// finish and fill the shared cache, and its continuation must not touch the dead bell.
TEST(NoticeButtonStateTest, ABellThatGoesAwayMidRequestIsLeftAlone)
{
    Json slow = Json::object({{"method", "GET"}, {"path", "api/v1/user/notice/fetch"}});
    slow["replies"] = Json::array(
        {Json::object({{"delayMs", 200}, {"json", Json::object({{"data", notices(1, 1)}, {"total", 1}})}})});
    NoticeEnv env(noticeScenario(notices(1), Json::array({slow})));
    auto bell = env.bell();
    bell.reset();
    ASSERT_TRUE(testutil::waitUntil([&] { return env.f.registry.noticeApi().isCacheFresh(); }));
    // Runs what the finished request left queued; a late access to the destroyed bell would happen
    // here.
    QCoreApplication::processEvents();
    // A dialog that is open when its bell goes lets its waiter go too.
    NoticeEnv popups(noticeScenario(Json::array({panelNotice(1, 100, Json::array({"弹窗"}))})));
    auto shown = popups.bell();
    ASSERT_TRUE(testutil::waitUntil([&] { return shown->dialog() != nullptr; }));
    shown.reset();
    QCoreApplication::processEvents();
}

TEST(NoticeDialogStateTest, PagerReportsEachShownNoticeInOrder)
{
    RecordingUrlLauncher launcher;
    QList<Notice> list;
    for (qint64 id : {300, 200, 100}) {
        Notice n;
        n.id = id;
        n.title = QStringLiteral("T%1").arg(id);
        list << n;
    }
    QList<qint64> read;
    // The callback fires when a notice is shown, not when it is left. It writes to a list held by
    // reference, so that list has to outlive the pager.
    NoticeDialogState pager({launcher}, list, true, [&](const Notice &n) { read << n.id; });
    // Shows the first notice and so reports 300; next and tapOutside then report 200 and 100.
    pager.setUp();
    QStringList titles{pager.title()};
    pager.next();
    titles << pager.title();
    pager.tapOutside();
    titles << pager.title();
    EXPECT_TRUE(pager.isLast());
    pager.next();  // past the last: nothing
    EXPECT_EQ((QStringList{"T300 (1/3)", "T200 (2/3)", "T100 (3/3)"}), titles);
    EXPECT_EQ((QList<qint64>{300, 200, 100}), read);
    // The button's next does nothing on the last notice, neither reporting it twice nor closing.
    // Only the tap outside closes.
    EXPECT_FALSE(pager.isClosed());
    pager.tapOutside();
    EXPECT_TRUE(pager.isClosed());

    // One pop-up: no counter, and it closes.
    NoticeDialogState one({launcher}, {list[0]}, true, [&](const Notice &n) { read << n.id; });
    one.setUp();
    EXPECT_EQ(QStringLiteral("T300"), one.title());
    EXPECT_EQ("close", one.toJson()["button"]);
    // Both pagers write to the same list: three reports from the first and one from this one.
    EXPECT_EQ(4, read.size());
}

TEST(NoticeDialogStateTest, OnlyWebLinksLeaveAndImagesOpenTheViewer)
{
    RecordingUrlLauncher launcher;
    QStringList viewer;
    Notice n;
    n.content = QStringLiteral("![p](https://cdn.example.com/p.png) [a](https://example.com/a)");
    n.imgUrl = QStringLiteral("");
    NoticeDialogState pager({launcher, {}, [&](const QString &url) { viewer << url; }}, {n}, false, {});
    EXPECT_TRUE(pager.toJson()["image"].is_null()) << "an empty img_url shows no picture";
    EXPECT_EQ(QString(), pager.imageSource());
    struct Case {
        const char *url;
        bool launched;
    } cases[] = {
        {"https://example.com/a", true},  {"http://example.com/b", true}, {"mailto:help@example.com", false},
        {"javascript:alert(1)", false},   {"file:///etc/passwd", false},  {"tamsel://run", false},
        {"tg://resolve?domain=x", false}, {"/relative", false},
    };
    // Exactly one of two things must happen for a link: it is launched unchanged, or it is refused
    // and logged. The launcher is cleared and the log captured anew per case, so no earlier link
    // can answer for a later one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        launcher.clear();
        LogCapture logs;
        pager.openLink(QString::fromUtf8(c.url));
        EXPECT_EQ(c.launched, launcher.launched() == QStringList{QString::fromUtf8(c.url)});
        EXPECT_EQ(!c.launched, logs.contains(QStringLiteral("[NoticeDetailDialog] 无法打开链接: ") + c.url));
    }
    launcher.clear();
    pager.openLink(NoticeContent::kImageLink + u'0');
    // The content has one image, number 0. Number 7 matches none and is ignored, so the viewer
    // list holds a single address.
    pager.openLink(NoticeContent::kImageLink + u'7');
    EXPECT_EQ(QStringList{"https://cdn.example.com/p.png"}, viewer);
    EXPECT_EQ("https://cdn.example.com/p.png", pager.toJson()["viewer"]);
    LogCapture logs;
    pager.openImage(QStringLiteral("file:///x.png"));
    // Still one entry: a file address is refused before it reaches the viewer callback, even when
    // openImage is called directly.
    EXPECT_EQ(1, viewer.size());
    EXPECT_TRUE(logs.contains(QStringLiteral("[NoticeDetailDialog] 无法打开链接: file:///x.png")));
    EXPECT_TRUE(launcher.launched().isEmpty());
}
