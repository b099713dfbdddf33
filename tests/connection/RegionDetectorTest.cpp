/*
 * Drives RegionDetector against loopback HTTP servers, a clock moved by hand and an in-memory
 * preference store, so latencies, time-outs and cache ages are exact numbers. The network tests
 * route or close the servers of a RegionEnv, run a probe or a detection, then read the result,
 * request counts, stored values and captured log. The path under test leads from probing each
 * side's endpoints in order, through decide(), to the saved region and its time. Log texts are
 * compared literally, so a new wording in the detector has to be repeated here.
 */
#include "connection/RegionDetector.h"
#include "net/HttpClient.h"
#include "net/NetFakes.h"
#include "net/NetTestUtil.h"
#include "net/UserAgentService.h"
#include "platform/PreferenceStore.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace tamsel;
using namespace std::chrono_literals;
using testutil::HttpFixtureServer;
using testutil::runSync;
using Reply = testutil::HttpFixtureReply;

namespace {

const QString kTag = QStringLiteral("[RegionDetector] ");
// Being qint64, it keeps the products below in 64 bits: 25 h is 90,000,000 ms, taken from a 64-bit
// clock reading.
constexpr qint64 kHourMs = 60 * 60 * 1000;

// The plain store in memory; writes can be made to fail.
class ScriptedPreferences final : public PreferenceStore {
public:
    std::optional<QVariant> value(const QString &key) const override { return m_values.value(key); }
    void setValue(const QString &key, const QVariant &value) override
    {
        // Throws before the in-memory store is touched, so earlier values stay readable after a
        // failed write.
        if (failWrites)
            throw std::runtime_error("disk full");
        m_values.setValue(key, value);
    }
    void remove(const QString &key) override { m_values.remove(key); }

    bool failWrites = false;

private:
    MemoryPreferenceStore m_values;
};

// Two China endpoints and three overseas ones on 127.0.0.1, each answering "/"
// as the test routes it; an unrouted one answers 404.
struct RegionEnv {
    // The body runs once all members are built, which makeDetector() needs to read the server
    // URLs. The detector is declared last and so is destroyed before everything it was given.
    RegionEnv() { detector = makeDetector(); }

    // Lists the endpoints in array order, and that order matters: the tests expect index 0 to be
    // asked first and index 1 only after it has failed.
    std::unique_ptr<RegionDetector> makeDetector()
    {
        RegionDetectorSettings settings;
        for (auto &server : china)
            settings.chinaUrls << url(server);
        for (auto &server : overseas)
            settings.overseasUrls << url(server);
        return std::make_unique<RegionDetector>(clock, preferences, client, userAgent, settings);
    }

    static QString url(const HttpFixtureServer &server) { return server.url("/").toString(); }
    static void answer(HttpFixtureServer &server, int status) { server.route("GET", "/", Reply::text("ok", status)); }
    // Stops listening: connections are refused, as without a network.
    static void refuse(HttpFixtureServer &server) { server.close(); }

    // Leaves the store as an earlier run would have. An age of 25 * kHourMs stores now minus
    // 90,000,000; without an age only the region is written, which makes a cache of unknown date.
    void cache(const QVariant &region, std::optional<qint64> ageMs)
    {
        preferences.setValue(RegionDetector::kRegionKey, region);
        if (ageMs)
            preferences.setValue(RegionDetector::kRegionTimeKey, QVariant::fromValue<qint64>(clock.nowMs() - *ageMs));
    }
    std::optional<QVariant> saved(const QString &key) const { return preferences.value(key); }

    qsizetype requestCount() const
    {
        qsizetype count = 0;
        for (const auto &server : china)
            count += server.requestCount();
        for (const auto &server : overseas)
            count += server.requestCount();
        return count;
    }

    // Builds the whole line for an endpoint that answered, ending in "✓ 80ms" for a success after
    // 80 ms. Endpoints that refuse or time out are logged with "失败: " instead, so tests match only
    // the start of those lines.
    QString probeLine(const HttpFixtureServer &server, bool success, int ms) const
    {
        return kTag + QStringLiteral("测试 ") + url(server) + QStringLiteral(": ") + (success ? "✓" : "✗") + " "
               + QString::number(ms) + "ms";
    }

    // Time stands still until a test advances it, so a probe answered meanwhile takes 0 ms and a
    // time-out comes only on demand.
    ManualClock clock;
    ScriptedPreferences preferences;
    testnet::FakeConfig config;
    testnet::FakeDevice device;
    UserAgentService userAgent{config, device, QStringLiteral("2.3.1")};
    // Shares the manual clock: advancing it by 3000 ms ends requests that got no answer.
    std::shared_ptr<HttpClient> client = HttpClient::create(clock, HttpRoute::direct(), {}, {});
    HttpFixtureServer china[2];
    HttpFixtureServer overseas[3];
    std::unique_ptr<RegionDetector> detector;
};

RegionProbeResult ok(int ms)
{
    return {true, ms};
}

// A failed side carries the fixed latency 9999 ms, not the time its attempts took.
const RegionProbeResult kFailed = RegionProbeResult::failed();

}  // namespace

TEST(RegionDetector, TextForms)
{
    EXPECT_EQ(enumText(UserRegion::china), "UserRegion.china");
    EXPECT_EQ(enumText(UserRegion::overseas), "UserRegion.overseas");
    EXPECT_EQ(enumText(UserRegion::unknown), "UserRegion.unknown");
    EXPECT_EQ(ok(80).text(), "_TestResult(success: true, latencyMs: 80ms)");
    EXPECT_EQ(kFailed.text(), "_TestResult(success: false, latencyMs: 9999ms)");
}

// Calls decide() directly, without servers. A single reachable side wins whatever its latency, so
// 300 ms for China beats a failed overseas side. With both reachable China must be strictly
// faster: 119 against 120 gives china, 120 against 120 gives overseas. With neither, the current
// region stays, except that unknown becomes china.
TEST(RegionDetector, DecisionTable)
{
    struct Case {
        RegionProbeResult china;
        RegionProbeResult overseas;
        UserRegion current;
        UserRegion expected;
        const char *logged;  // empty: no line
    };
    // In the rows decided by the probes, current differs from expected, so a decision that merely
    // kept the old region would fail.
    const Case cases[] = {
        {ok(300), kFailed, UserRegion::overseas, UserRegion::china, ""},
        {kFailed, ok(20), UserRegion::china, UserRegion::overseas, ""},
        {ok(119), ok(120), UserRegion::unknown, UserRegion::china, "双边可达，中国: 119ms, 海外: 120ms"},
        {ok(120), ok(120), UserRegion::china, UserRegion::overseas, "双边可达，中国: 120ms, 海外: 120ms"},
        {ok(121), ok(120), UserRegion::china, UserRegion::overseas, "双边可达，中国: 121ms, 海外: 120ms"},
        {kFailed, kFailed, UserRegion::unknown, UserRegion::china,
         "⚠️ 双边都不可达，使用: UserRegion.china"},
        {kFailed, kFailed, UserRegion::overseas, UserRegion::overseas,
         "⚠️ 双边都不可达，使用: UserRegion.overseas"},
        {kFailed, kFailed, UserRegion::china, UserRegion::china,
         "⚠️ 双边都不可达，使用: UserRegion.china"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.china.text() + " / " + c.overseas.text() + " / " + enumText(c.current)).toStdString());
        LogCapture log;
        EXPECT_EQ(RegionDetector::decide(c.china, c.overseas, c.current), c.expected);
        if (*c.logged) {
            EXPECT_EQ(log.lines(), QStringList{kTag + QString::fromUtf8(c.logged)});
        } else {
            EXPECT_TRUE(log.lines().isEmpty());
        }
    }
}

// The second endpoint answers 200 in each row, so the side's result is ok(0) either way. Only its
// request count and the log line of the first endpoint tell whether the first answer counted. Both
// edges are covered: 199 fails, 200 passes, 399 passes, 400 fails.
TEST(RegionDetector, SideStopsAtTheFirstStatusFrom200To399)
{
    struct Case {
        const char *name;
        int status;
        bool counts;
        QByteArray redirectTo = {};  // the first endpoint redirects there, which answers `status`
    };
    const Case cases[] = {
        {"199", 199, false},
        {"200", 200, true},
        {"204", 204, true},
        {"399", 399, true},
        {"400", 400, false},
        {"404", 404, false},
        {"500", 500, false},
        {"redirect to 500", 500, false, "/moved"},
        {"redirect to 204", 204, true, "/moved"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RegionEnv env;
        if (c.redirectTo.isEmpty()) {
            RegionEnv::answer(env.china[0], c.status);
        } else {
            // A redirect's own status lies between 200 and 399 and would count if judged directly.
            // It has to be followed, so that the status at the target decides.
            env.china[0].route("GET", "/", Reply::redirect(c.redirectTo));
            env.china[0].route("GET", c.redirectTo, Reply::text("moved", c.status));
        }
        RegionEnv::answer(env.china[1], 200);
        LogCapture log;

        EXPECT_EQ(runSync(env.detector->probeChinaSites()), ok(0));
        EXPECT_EQ(env.china[1].requestCount(), c.counts ? 0 : 1);
        EXPECT_TRUE(log.contains(env.probeLine(env.china[0], c.counts, 0))) << log.lines().join('\n').toStdString();
    }
}

TEST(RegionDetector, SideWithoutAnyAnswerInRangeHasNoLatency)
{
    RegionEnv env;
    // Two answers out of range and one refused connection: the side has to try all three endpoints
    // before it gives up.
    RegionEnv::answer(env.overseas[0], 400);
    RegionEnv::answer(env.overseas[1], 503);
    RegionEnv::refuse(env.overseas[2]);
    LogCapture log;

    // The failed answers took 0 ms; the side still reports the failure latency.
    EXPECT_EQ(runSync(env.detector->probeOverseasSites()), kFailed);
    EXPECT_EQ(env.overseas[0].requestCount(), 1);
    EXPECT_EQ(env.overseas[1].requestCount(), 1);
    EXPECT_TRUE(log.contains(env.probeLine(env.overseas[1], false, 0)));
    EXPECT_TRUE(log.contains(kTag + "测试 " + RegionEnv::url(env.overseas[2]) + " 失败: "));
}

TEST(RegionDetector, ProbeSendsTheUserAgentOfTheService)
{
    RegionEnv env;
    runSync(env.userAgent.init());
    const QString userAgent = env.userAgent.userAgent();
    // An ASSERT, because matching the sent header against an unexpected text further down would
    // prove nothing.
    ASSERT_EQ(userAgent, "tesmer/2.3.1 (Windows; Windows 10 Pro)");
    RegionEnv::answer(env.china[0], 200);
    LogCapture log;

    EXPECT_EQ(runSync(env.detector->probeUrl(RegionEnv::url(env.china[0]))), ok(0));
    const auto request = env.china[0].lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"), userAgent.toUtf8());
    EXPECT_EQ(log.lines().first(), kTag + "请求头: User-Agent=" + userAgent);
}

// Both sides start together; the first China endpoint stays silent until its
// 3 s run out, the second answers 80 ms later.
TEST(RegionDetector, TimedOutEndpointGivesWayToTheNextWhileTheOtherSideRuns)
{
    RegionEnv env;
    env.china[0].route("GET", "/", Reply::silent());
    env.china[1].route("GET", "/", [&env](const testutil::HttpFixtureRequest &) {
        // Moving the clock inside the handler puts 80 ms between request and reply. The 3 s spent
        // on the first endpoint are not added: the side reports 80, not 3080.
        env.clock.advance(80ms);
        return Reply::text("ok");
    });
    RegionEnv::answer(env.overseas[0], 204);
    LogCapture log;

    auto pending = testnet::startTask(env.detector->detectDetailed());
    // Overseas has to finish before the clock moves; otherwise the advance below would count
    // towards its latency and the expected 0 ms would not hold.
    ASSERT_TRUE(testutil::waitUntil([&] { return log.contains(env.probeLine(env.overseas[0], true, 0)); }));
    EXPECT_EQ(env.china[0].requestCount(), 1);
    EXPECT_TRUE(env.detector->isDetecting());

    // A second detection meanwhile answers at once with what is known.
    EXPECT_EQ(runSync(env.detector->detect()), UserRegion::unknown);
    EXPECT_TRUE(log.contains(kTag + "检测进行中，跳过"));

    // Stops 1 ms short of the limit. The events processed next would let an early time-out show as
    // a request to the second China endpoint, which may come only after the last millisecond.
    env.clock.advance(2999ms);
    testutil::processEvents(20ms);
    EXPECT_EQ(env.china[1].requestCount(), 0);
    env.clock.advance(1ms);
    const RegionDetection detection = pending.result();

    EXPECT_EQ(detection.china, ok(80));
    EXPECT_EQ(detection.overseas, ok(0));
    EXPECT_EQ(detection.region, UserRegion::overseas);
    EXPECT_FALSE(detection.fromCache);
    EXPECT_FALSE(env.detector->isDetecting());
    EXPECT_EQ(env.overseas[1].requestCount(), 0);
    EXPECT_TRUE(log.contains(kTag + "测试 " + RegionEnv::url(env.china[0]) + " 失败: "));
    EXPECT_TRUE(log.contains(env.probeLine(env.china[1], true, 80)));
    EXPECT_TRUE(log.contains(kTag + "中国网站测试: _TestResult(success: true, latencyMs: 80ms)"));
    EXPECT_TRUE(log.contains(kTag + "海外网站测试: _TestResult(success: true, latencyMs: 0ms)"));
    EXPECT_TRUE(log.contains(kTag + "双边可达，中国: 80ms, 海外: 0ms"));
}

TEST(RegionDetector, DetectionOutcomes)
{
    // failing answers 500 and noNetwork refuses the connection; both have to end as kFailed.
    enum Side { reachable, failing, noNetwork };
    struct Case {
        const char *name;
        Side china;
        Side overseas;
        std::optional<QString> cached;  // saved 25 h ago
        UserRegion expected;
        const char *decisionLine;
    };
    // The cached rows show when an old region matters: a reachable overseas side overrules a
    // cached china, but with neither side reachable a cached overseas is kept, even at 25 h.
    const Case cases[] = {
        {"China only", reachable, failing, std::nullopt, UserRegion::china, nullptr},
        {"overseas only", failing, reachable, QStringLiteral("china"), UserRegion::overseas, nullptr},
        {"both, equal latency", reachable, reachable, std::nullopt, UserRegion::overseas,
         "双边可达，中国: 0ms, 海外: 0ms"},
        {"neither, nothing cached", failing, failing, std::nullopt, UserRegion::china,
         "⚠️ 双边都不可达，使用: UserRegion.china"},
        {"neither, stale overseas cached", failing, failing, QStringLiteral("overseas"), UserRegion::overseas,
         "⚠️ 双边都不可达，使用: UserRegion.overseas"},
        {"no network at first start", noNetwork, noNetwork, std::nullopt, UserRegion::china,
         "⚠️ 双边都不可达，使用: UserRegion.china"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RegionEnv env;
        const auto prepare = [](HttpFixtureServer &server, Side side, int okStatus) {
            if (side == reachable)
                RegionEnv::answer(server, okStatus);
            else if (side == failing)
                RegionEnv::answer(server, 500);
            else
                RegionEnv::refuse(server);
        };
        for (auto &server : env.china)
            prepare(server, c.china, 200);
        for (auto &server : env.overseas)
            prepare(server, c.overseas, 204);
        if (c.cached) {
            // At 25 h the cache is too old to answer the detection, yet restoring it makes its
            // region the current one, which decide() falls back on. This happens before the log
            // capture so that the first captured line is the start of the detection.
            env.cache(*c.cached, 25 * kHourMs);
            env.detector->restoreCachedRegion();
        }
        LogCapture log;

        const RegionDetection detection = runSync(env.detector->detectDetailed());

        EXPECT_EQ(detection.region, c.expected);
        EXPECT_FALSE(detection.fromCache);
        EXPECT_EQ(detection.china, c.china == reachable ? ok(0) : kFailed);
        EXPECT_EQ(detection.overseas, c.overseas == reachable ? ok(0) : kFailed);
        EXPECT_EQ(env.detector->currentRegion(), c.expected);
        EXPECT_FALSE(env.detector->isDetecting());
        // A region reached only by fallback is saved too, and stamped with the present time, so it
        // counts as fresh afterwards.
        EXPECT_EQ(env.saved(RegionDetector::kRegionKey), QVariant(userRegionName(c.expected)));
        EXPECT_EQ(env.saved(RegionDetector::kRegionTimeKey), QVariant::fromValue<qint64>(env.clock.nowMs()));
        if (c.decisionLine) {
            EXPECT_TRUE(log.contains(kTag + QString::fromUtf8(c.decisionLine)));
        }
        EXPECT_EQ(log.lines().first(), kTag + "🔍 开始检测用户地区...");
        EXPECT_EQ(log.lines().last(), kTag + "✅ 地区检测完成: " + enumText(c.expected));
    }
}

// Text other than the two exact names counts as no cache and logs nothing. A value of another
// type, here the integer 1, also counts as no cache but logs one loading failure.
TEST(RegionDetector, CachedRegionReadsOnlyTheExactLowerCaseNames)
{
    struct Case {
        std::optional<QVariant> stored;
        std::optional<UserRegion> expected;
        bool failureLogged = false;
    };
    const Case cases[] = {
        {QVariant(QStringLiteral("china")), UserRegion::china},
        {QVariant(QStringLiteral("overseas")), UserRegion::overseas},
        {QVariant(QStringLiteral("CHINA")), std::nullopt},
        {QVariant(QStringLiteral("Overseas")), std::nullopt},
        {QVariant(QStringLiteral("unknown")), std::nullopt},
        {QVariant(QString()), std::nullopt},
        {std::nullopt, std::nullopt},
        {QVariant::fromValue<qint64>(1), std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->toString().toStdString() : "absent");
        RegionEnv env;
        // No time is stored, and "china" must still be read: loadCachedRegion() does not judge the
        // age, isCacheExpired() does.
        if (c.stored)
            env.cache(*c.stored, std::nullopt);
        LogCapture log;
        EXPECT_EQ(env.detector->loadCachedRegion(), c.expected);
        EXPECT_EQ(log.count(kTag + "加载缓存失败: "), c.failureLogged ? 1 : 0);
    }
}

// A day is inclusive: an age of 86,400,000 ms is still fresh, 86,400,001 is expired. A time in the
// future gives a negative age and stays fresh. The stored value has to be an integer; the same
// moment as text or as a real number counts as expired, like a missing one.
TEST(RegionDetector, CacheExpiresAfterMoreThanADay)
{
    // Far enough back that a plain subtraction from now would overflow.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    struct Case {
        const char *name;
        std::optional<QVariant> savedAt;  // absolute milliseconds; none: not saved
        bool expired;
    };
    RegionEnv env;
    const qint64 now = env.clock.nowMs();
    const auto at = [](qint64 ms) { return std::optional<QVariant>(QVariant::fromValue<qint64>(ms)); };
    const Case cases[] = {
        {"not saved", std::nullopt, true},
        {"23 h", at(now - 23 * kHourMs), false},
        {"exactly 24 h", at(now - 24 * kHourMs), false},
        {"24 h and 1 ms", at(now - 24 * kHourMs - 1), true},
        {"25 h", at(now - 25 * kHourMs), true},
        {"in the future", at(now + 5 * kHourMs), false},
        {"as text", QVariant(QString::number(now)), true},
        {"as real", QVariant(double(now)), true},
        {"earliest integer", at(kMin), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one environment, so the time left by the row before has to go first.
        env.preferences.remove(RegionDetector::kRegionTimeKey);
        if (c.savedAt)
            env.preferences.setValue(RegionDetector::kRegionTimeKey, *c.savedAt);
        EXPECT_EQ(env.detector->isCacheExpired(), c.expired);
    }
}

// init() returns with a usable cached region in place and leaves any probing to run on, so the
// region is checked before and after the wait. Probing is skipped only for a readable name with a
// time within the day: "CHINA" saved 1 h ago is recent but unreadable, so it is probed.
TEST(RegionDetector, InitUsesAFreshCacheAndProbesAStaleOne)
{
    struct Case {
        const char *name;
        std::optional<QString> stored;
        std::optional<qint64> ageMs;
        UserRegion afterInit;  // before any probe answered
        bool probes;
    };
    const Case cases[] = {
        {"overseas 23 h ago", QStringLiteral("overseas"), 23 * kHourMs, UserRegion::overseas, false},
        {"overseas 25 h ago", QStringLiteral("overseas"), 25 * kHourMs, UserRegion::overseas, true},
        {"overseas without a time", QStringLiteral("overseas"), std::nullopt, UserRegion::overseas, true},
        {"CHINA in capitals", QStringLiteral("CHINA"), 1 * kHourMs, UserRegion::unknown, true},
        {"nothing", std::nullopt, std::nullopt, UserRegion::unknown, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RegionEnv env;
        // Both sides answer in 0 ms, so a detection that does run ends in overseas by the tie
        // rule.
        RegionEnv::answer(env.china[0], 200);
        RegionEnv::answer(env.overseas[0], 204);
        if (c.stored)
            env.cache(*c.stored, c.ageMs);
        LogCapture log;

        runSync(env.detector->init());
        EXPECT_EQ(env.detector->currentRegion(), c.afterInit);
        EXPECT_EQ(log.lines().first(), kTag + "🌍 初始化地区检测服务...");
        EXPECT_EQ(log.contains(kTag + "📦 从缓存加载: " + enumText(c.afterInit)), c.afterInit != UserRegion::unknown);
        ASSERT_TRUE(testutil::waitUntil([&] { return !env.detector->isDetecting(); }));

        if (c.probes) {
            EXPECT_EQ(env.china[0].requestCount(), 1);
            EXPECT_EQ(env.overseas[0].requestCount(), 1);
            EXPECT_EQ(env.detector->currentRegion(), UserRegion::overseas);
            EXPECT_TRUE(log.contains(kTag + "✅ 地区检测完成: UserRegion.overseas"));
        } else {
            EXPECT_EQ(env.requestCount(), 0);
            EXPECT_TRUE(log.contains(kTag + "缓存未过期，使用缓存: UserRegion.overseas"));
            // A repeated start, as after a configuration reload, probes no more.
            runSync(env.detector->init());
            // An explicit detection is answered from the fresh cache as well; it has no probe
            // result for either side, so both test false.
            const RegionDetection again = runSync(env.detector->detectDetailed());
            EXPECT_TRUE(again.fromCache);
            EXPECT_FALSE(again.china || again.overseas);
            EXPECT_EQ(env.requestCount(), 0);
        }
    }
}

// Each write throws, yet the detection returns its region, keeps it as current and logs its
// completion. China wins because the overseas servers have no route and answer 404.
TEST(RegionDetector, StoreFailuresAreLoggedAndTheDetectionGoesOn)
{
    RegionEnv env;
    RegionEnv::answer(env.china[0], 200);
    env.preferences.failWrites = true;
    LogCapture log;

    EXPECT_EQ(runSync(env.detector->detect()), UserRegion::china);
    EXPECT_EQ(env.detector->currentRegion(), UserRegion::china);
    EXPECT_TRUE(log.contains(kTag + "保存缓存失败: disk full"));
    EXPECT_EQ(log.lines().last(), kTag + "✅ 地区检测完成: UserRegion.china");

    // Unknown is never written, so no write fails either.
    log.clear();
    // failWrites is still on, so an attempted write would log a failure; an empty log shows that
    // unknown is dropped before the store is reached.
    env.detector->saveRegion(UserRegion::unknown);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(RegionDetector, DetectorGoneWhileProbingEndsQuietly)
{
    RegionEnv env;
    for (auto &server : env.china)
        server.route("GET", "/", Reply::silent());
    for (auto &server : env.overseas)
        server.route("GET", "/", Reply::silent());
    runSync(env.detector->init());
    // One request per side. Without this wait the detector could be gone before it had sent
    // anything, and the checks below would pass for nothing.
    ASSERT_TRUE(testutil::waitUntil([&] { return env.client->inFlight() == 2; }));

    // The client outlives the detector here, so both requests still run into their 3 s time-out.
    // The capture starts after the reset and therefore sees only what leftover work would log.
    env.detector.reset();
    LogCapture log;
    env.clock.advance(3000ms);
    ASSERT_TRUE(testutil::waitUntil([&] { return env.client->inFlight() == 0; }));
    testutil::processEvents(20ms);
    // Nothing moved on to the next endpoint, and nothing was logged on its behalf.
    EXPECT_EQ(env.china[1].requestCount(), 0);
    EXPECT_EQ(env.overseas[1].requestCount(), 0);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}
