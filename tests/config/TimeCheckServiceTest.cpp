/*
 * Checks a service that asks up to three sites for the time, compares the answer with the local
 * clock and warns once when they differ by 90 seconds or more. The sites are local HTTP servers
 * and the clock is moved by hand, so offsets and timeouts are exact. A check sends HEAD requests
 * in list order until one reply has a usable Date header. The offset then goes to the log and, if
 * large enough, to a view as a ready warning. Most tests read the results from the captured log,
 * the recorded warnings and the request counts.
 */
#include "ConfigTestUtil.h"

#include "config/TimeCheckService.h"
#include "l10n/LookupS.h"
#include "net/NetTestUtil.h"
#include "startup/TimeClockCheck.h"
#include "support/HttpFixtureServer.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QLocale>

using namespace tamsel;
using namespace std::chrono_literals;
using testnet::startTask;
using testutil::HttpFixtureServer;
using testutil::runSync;
using Reply = testutil::HttpFixtureReply;

namespace {

// A whole second, 14 Nov 2023 22:13:20 GMT, so a test can add a fraction of its own.
constexpr qint64 kBaseMs = 1'700'000'000'000;
const QString kAllFailed = QStringLiteral("[TimeCheckService] 所有服务器检测失败");
const QString kUserAgent = QStringLiteral("tesmer/1.0.0");

// The C locale keeps day and month names English on any system, which the parser relies on. The
// format has no milliseconds, so a fraction in the argument is lost.
QByteArray httpDate(qint64 msSinceEpoch)
{
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC);
    return QLocale::c().toString(utc, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

class RecordingView final : public ClockWarningView {
public:
    // The temporary string lives until lookupS returns. The texts are held by reference, not
    // copied.
    explicit RecordingView(const char *language = "en") : m_texts(lookupS(QStringView(QString::fromLatin1(language))))
    {}

    bool isMounted() const override { return mounted; }
    const S &texts() const override { return m_texts; }
    void showClockWarning(const ClockWarning &warning) override { shown.append(warning); }

    bool mounted = true;
    QList<ClockWarning> shown;

private:
    const S &m_texts;
};

// Three probe sites on 127.0.0.1; a site without a route answers 404 without a Date header.
struct ClockEnv {
    explicit ClockEnv(qint64 localMs = kBaseMs) : clock(QDateTime::fromMSecsSinceEpoch(localMs)) {}

    QString url(int site) const { return sites[site].url("/").toString(); }
    QStringList urls() const { return {url(0), url(1), url(2)}; }

    // Answers HEAD with the server time that puts the local clock `localAheadBy` seconds
    // ahead of it (the fraction of the local time on top).
    void answerWithOffset(int site, qint64 localAheadBy, int status = 200)
    {
        // The date is worked out when the request arrives, not when the route is set, so it
        // follows a clock moved in between. The lambda holds this, so the object must stay where
        // it is while the server runs.
        sites[site].route("HEAD", "/", [this, localAheadBy, status](const testutil::HttpFixtureRequest &) {
            Reply reply;
            reply.status = status;
            return reply.withHeader("Date", httpDate((clock.nowMs() / 1000 - localAheadBy) * 1000));
        });
    }

    QString offsetLine(int site, qint64 offset) const
    {
        return QStringLiteral("[TimeCheckService] 服务器: ") + url(site) + QStringLiteral(", 本地时间偏差: ")
               + QString::number(offset) + QStringLiteral("秒");
    }
    QString failureLine(int site) const { return QStringLiteral("[TimeCheckService] 检测失败 (") + url(site) + "): "; }

    qsizetype requestCount() const
    {
        return sites[0].requestCount() + sites[1].requestCount() + sites[2].requestCount();
    }

    ManualClock clock;
    HttpFixtureServer sites[3];
    // Has to come after clock and sites: members are initialised in this order, and urls() asks
    // the servers for their addresses.
    TimeCheckService service{clock, [] { return kUserAgent; }, urls()};
};

std::string joined(const LogCapture &log)
{
    return log.lines().join('\n').toStdString();
}

}  // namespace

TEST(TimeCheckService, WarnsFromNinetySecondsEitherWay)
{
    struct Case {
        const char *name;
        qint64 localMs;
        qint64 localAheadBy;  // whole seconds between the local second and the server's
        int status;
        qint64 offset;
        const char *message;  // none: no warning
    };
    // Minutes are rounded up: 90 s is 1.5 and gives 2, 121 s is just over 2 and gives 3. The
    // status does not matter as long as a Date is there. In the 89.001 s case the server is 90 s
    // past the local second and the local clock has 0.999 s on top, so the difference of -89.001
    // is cut to -89 and stays below the limit.
    const Case cases[] = {
        {"in step", kBaseMs, 0, 200, 0, nullptr},
        {"89 s ahead", kBaseMs, 89, 200, 89, nullptr},
        {"89 s behind", kBaseMs, -89, 200, -89, nullptr},
        {"90 s ahead", kBaseMs, 90, 200, 90, "Your computer time is about 2 minutes ahead than the standard time."},
        {"90 s behind", kBaseMs, -90, 200, -90, "Your computer time is about 2 minutes behind than the standard time."},
        {"150 s ahead", kBaseMs, 150, 200, 150, "Your computer time is about 3 minutes ahead than the standard time."},
        {"121 s behind, on a 503", kBaseMs, -121, 503, -121,
         "Your computer time is about 3 minutes behind than the standard time."},
        {"a day behind, on a 404", kBaseMs, -86400, 404, -86400,
         "Your computer time is about 1440 minutes behind than the standard time."},
        // The fraction of a second is dropped towards zero.
        {"89.999 s ahead", kBaseMs + 999, 89, 200, 89, nullptr},
        {"89.001 s behind", kBaseMs + 999, -90, 200, -89, nullptr},
        {"90.999 s ahead", kBaseMs + 999, 90, 200, 90,
         "Your computer time is about 2 minutes ahead than the standard time."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClockEnv env(c.localMs);
        env.answerWithOffset(0, c.localAheadBy, c.status);
        RecordingView view;
        // Has to exist before the check runs, or the offset line would be missed.
        LogCapture log;
        runSync(env.service.checkAndWarn(view));
        EXPECT_TRUE(log.contains(env.offsetLine(0, c.offset))) << joined(log);
        EXPECT_EQ(env.service.warningShown(), c.message != nullptr);
        if (!c.message) {
            EXPECT_TRUE(view.shown.isEmpty());
            continue;
        }
        ASSERT_EQ(view.shown.size(), 1);
        EXPECT_EQ(view.shown[0].message, QString::fromUtf8(c.message));
    }
}

TEST(TimeCheckService, ProbesWithOneHeadRequestCarryingTheUserAgent)
{
    ClockEnv env;
    env.answerWithOffset(0, 30);
    EXPECT_EQ(runSync(env.service.measureClockOffset()), 30);
    ASSERT_EQ(env.sites[0].requestCount(), 1);
    const testutil::HttpFixtureRequest request = env.sites[0].lastRequest();
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_EQ(request.path, "/");
    EXPECT_EQ(request.header("User-Agent"), kUserAgent.toUtf8());
    // The first site gave a date, so the others are not asked.
    EXPECT_EQ(env.sites[1].requestCount() + env.sites[2].requestCount(), 0);
}

TEST(TimeCheckService, TheFirstSiteWithADateDecides)
{
    ClockEnv env;
    // The first answers without a Date header, the second with a redirect that carries one.
    env.sites[0].route("HEAD", "/", Reply::text("", 200));
    // The redirect points at the third site, which would report 5. An offset of 120 and no request
    // there show that the redirect's own date is used and its target is not visited.
    env.sites[1].route("HEAD", "/", [&env](const testutil::HttpFixtureRequest &) {
        return Reply::redirect(env.sites[2].url("/").toEncoded())
            .withHeader("Date", httpDate((env.clock.nowMs() / 1000 - 120) * 1000));
    });
    env.answerWithOffset(2, 5);
    LogCapture log;
    EXPECT_EQ(runSync(env.service.measureClockOffset()), 120);
    EXPECT_TRUE(log.contains(env.offsetLine(1, 120))) << joined(log);
    // A reply without a Date header just moves on to the next site and is not logged as a failure.
    EXPECT_FALSE(log.contains("[TimeCheckService] 检测失败")) << joined(log);
    EXPECT_EQ(env.sites[0].requestCount(), 1);
    EXPECT_EQ(env.sites[1].requestCount(), 1);
    EXPECT_EQ(env.sites[2].requestCount(), 0);
}

TEST(TimeCheckService, WhenNoSiteGivesADateNothingIsWarnedAndTheNextCallChecksAgain)
{
    ClockEnv env;
    // Three ways to give no date: no connection, a reply without the header, and a header that
    // does not parse. The first and the last are logged as failures of their site.
    env.sites[0].close();
    env.sites[1].route("HEAD", "/", Reply::errorPage(503));
    env.sites[2].route("HEAD", "/", Reply::text("").withHeader("Date", "yesterday"));
    RecordingView view;
    LogCapture log;

    EXPECT_EQ(runSync(env.service.measureClockOffset()), std::nullopt);
    EXPECT_EQ(log.count(env.failureLine(0)), 1) << joined(log);
    EXPECT_FALSE(log.contains(env.failureLine(1))) << joined(log);
    EXPECT_TRUE(log.contains(env.failureLine(2) + "invalid HTTP date: yesterday")) << joined(log);
    EXPECT_EQ(log.count(kAllFailed), 1);

    runSync(env.service.checkAndWarn(view));
    EXPECT_FALSE(env.service.warningShown());
    EXPECT_TRUE(view.shown.isEmpty());
    EXPECT_EQ(log.count(kAllFailed), 2);
    // Two calls, two requests: a check without a result does not use up the warning, so the next
    // call probes again.
    EXPECT_EQ(env.sites[1].requestCount(), 2);

    // Replaces the route that answered 503, so this site now gives the date.
    env.answerWithOffset(1, -100);
    runSync(env.service.checkAndWarn(view));
    EXPECT_TRUE(env.service.warningShown());
    ASSERT_EQ(view.shown.size(), 1);
    EXPECT_EQ(view.shown[0].message, "Your computer time is about 2 minutes behind than the standard time.");
}

TEST(TimeCheckService, ASiteThatDoesNotAnswerIsGivenUpAfterFiveSeconds)
{
    ClockEnv env;
    env.sites[0].route("HEAD", "/", Reply::silent());
    env.answerWithOffset(1, -7);
    LogCapture log;
    auto offset = startTask(env.service.measureClockOffset());
    // The request has to be under way before the clock moves, or the five seconds would not be
    // measured from it. Event processing takes real time but leaves env.clock alone, so the
    // timeout is still 1 ms off after 4999 ms, and the next site has not been asked.
    ASSERT_TRUE(env.sites[0].waitForRequests(1));
    testutil::processEvents(50ms);
    env.clock.advance(4999ms);
    testutil::processEvents(20ms);
    EXPECT_FALSE(offset.done());
    EXPECT_EQ(env.sites[1].requestCount(), 0);
    env.clock.advance(1ms);
    // The server's time moved with the local clock, so the offset is the same.
    EXPECT_EQ(offset.result(), -7);
    EXPECT_EQ(log.count(env.failureLine(0)), 1) << joined(log);
    EXPECT_TRUE(log.contains(env.offsetLine(1, -7))) << joined(log);
}

TEST(TimeCheckService, AViewThatIsGoneGetsNothingAndTheWarningIsSpent)
{
    ClockEnv env;
    env.answerWithOffset(0, 100);
    RecordingView view;
    view.mounted = false;
    runSync(env.service.checkAndWarn(view));
    EXPECT_TRUE(env.service.warningShown());
    EXPECT_TRUE(view.shown.isEmpty());

    view.mounted = true;
    // The view is back, but the warning is already spent, so this call returns without a request.
    // The count of 1 below is from the first call.
    runSync(env.service.checkAndWarn(view));
    EXPECT_TRUE(view.shown.isEmpty());
    EXPECT_EQ(env.requestCount(), 1);
}

TEST(TimeCheckService, TheWarningIsShownOncePerRun)
{
    ClockEnv env;
    env.answerWithOffset(0, -3600);
    RecordingView view("zh");
    // Two checks that run side by side, then one more.
    auto first = startTask(env.service.checkAndWarn(view));
    auto second = startTask(env.service.checkAndWarn(view));
    first.result();
    second.result();
    runSync(env.service.checkAndWarn(view));
    ASSERT_EQ(view.shown.size(), 1);
    EXPECT_EQ(view.shown[0].message, "检测到您的电脑时间比标准时间慢了约 60 分钟。");
    EXPECT_EQ(env.requestCount(), 2);
}

TEST(TimeCheckService, TheWarningDialogSaysWhatToExpect)
{
    // The direction is passed in as a word of the same language and put into the message, so the
    // sentence has to fit both words.
    const ClockWarning english = TimeCheckService::buildWarningDialog(lookupS(u"en"), lookupS(u"en").behind(), 2);
    EXPECT_EQ(english, (ClockWarning{"#FF9800",
                                     "System Time Abnormal",
                                     "Your computer time is about 2 minutes behind than the standard time.",
                                     "This may cause:",
                                     {"• Some nodes may fail to connect", "• Network authentication failures"},
                                     "Calibrate System Time",
                                     "Got it"}));

    const ClockWarning chinese = TimeCheckService::buildWarningDialog(lookupS(u"zh"), lookupS(u"zh").ahead(), 3);
    EXPECT_EQ(chinese.title, "系统时间异常");
    EXPECT_EQ(chinese.message, "检测到您的电脑时间比标准时间快了约 3 分钟。");
    EXPECT_EQ(chinese.consequences, (QStringList{"• 部分节点可能无法连接", "• 网络认证失败"}));
    EXPECT_EQ(chinese.acknowledgeText, "知道了");
}

TEST(TimeCheckService, ReadsTheThreeFormsOfAnHttpDate)
{
    const QDateTime expected(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    EXPECT_EQ(TimeCheckService::parseHttpDate(u"Sun, 06 Nov 1994 08:49:37 GMT"), expected);
    // This form has a two-digit year: 94 is read as 1994, and 09 further down as 2009.
    EXPECT_EQ(TimeCheckService::parseHttpDate(u"Sunday, 06-Nov-94 08:49:37 GMT"), expected);
    // Here a day below 10 is padded with a space instead of a zero.
    EXPECT_EQ(TimeCheckService::parseHttpDate(u"Sun Nov  6 08:49:37 1994"), expected);
    EXPECT_EQ(TimeCheckService::parseHttpDate(u"Tue, 14 Nov 2023 22:13:20 GMT"),
              QDateTime::fromMSecsSinceEpoch(kBaseMs, Qt::UTC));
    EXPECT_EQ(TimeCheckService::parseHttpDate(u"Thursday, 01-Jan-09 00:00:00 GMT"),
              QDateTime(QDate(2009, 1, 1), QTime(0, 0), Qt::UTC));

    // The parser is strict: it takes no zone but the literal GMT, no one-digit day in the comma
    // form and no lower-case names. A date that does not exist, such as 31 Feb, is refused and not
    // moved into March.
    for (const char16_t *text :
         {u"", u"yesterday", u"06 Nov 1994 08:49:37 GMT", u"Sun, 06 Nov 1994 08:49:37 UTC",
          u"Sun, 06 Nov 1994 08:49:37 +0000", u"Sun, 31 Feb 1994 08:49:37 GMT", u"Sun, 06 Foo 1994 08:49:37 GMT",
          u"Sun, 06 Nov 1994 25:00:00 GMT", u"Sun, 6 Nov 1994 08:49:37 GMT", u"sun, 06 nov 1994 08:49:37 gmt"}) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(TimeCheckService::parseHttpDate(text), std::nullopt);
    }
}

TEST(TimeClockCheck, WarnsOnTheViewTheShellSet)
{
    {
        SCOPED_TRACE("no view set");
        ClockEnv env;
        env.answerWithOffset(0, 200);
        // Without a view the check still runs and spends the warning, although nobody sees it.
        TimeClockCheck check(env.service);
        runSync(check.checkAndWarn());
        EXPECT_TRUE(env.service.warningShown());
    }
    {
        SCOPED_TRACE("a view set");
        ClockEnv env;
        env.answerWithOffset(0, 200);
        TimeClockCheck check(env.service);
        RecordingView view;
        check.setView(&view);
        runSync(check.checkAndWarn());
        ASSERT_EQ(view.shown.size(), 1);
        // 200 s is 3.33 minutes, rounded up to 4.
        EXPECT_EQ(view.shown[0].message, "Your computer time is about 4 minutes ahead than the standard time.");
    }
    {
        SCOPED_TRACE("a view that is gone");
        ClockEnv env;
        env.answerWithOffset(0, 200);
        TimeClockCheck check(env.service);
        RecordingView view;
        // A view that is set but not mounted ends like no view at all: the warning is spent and
        // not shown.
        view.mounted = false;
        check.setView(&view);
        runSync(check.checkAndWarn());
        EXPECT_TRUE(env.service.warningShown());
        EXPECT_TRUE(view.shown.isEmpty());
    }
}
