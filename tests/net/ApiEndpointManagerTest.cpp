/*
 * Checks how an API endpoint is chosen and changed: by measuring latency against a local HTTP
 * server, by reusing a stored choice, and by switching away from a failing URL with growing
 * cool-downs. A choice lives in two places, in memory as selectedUrl and in storage together with
 * its time, and the tests look at both because some paths set only one. Timeouts, cache age and
 * cool-downs follow the fixture's manual clock, while processEvents lets pending tasks go on in
 * real time.
 */
#include "net/ApiEndpointManager.h"

#include "net/NetEnv.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace std::chrono_literals;
using testnet::startTask;
using testutil::runSync;
using Reply = testutil::HttpFixtureReply;

namespace {

struct EndpointFixture : testnet::NetEnv {
    QString base(const QByteArray &path) const { return server.url(path).toString(); }
    // Reads storage directly and not through the manager, so a value held only in memory shows up
    // as empty.
    std::optional<QString> stored(const QString &key) { return runSync(store.storage->read(key)); }
};

}  // namespace

TEST(ApiEndpointManager, FastestWorkingEndpointIsSelectedAndCached)
{
    EndpointFixture f;
    // A 503 is an answer, and a quick one, but it counts as a failed measurement, so it cannot win
    // over the working endpoint.
    f.server.route("", "/one", Reply::errorPage(503));
    f.server.route("", "/two", Reply::text("ok"));
    // The measurement may send only headers that apply to all requests. The one limited to
    // subscriptions must not reach the API servers.
    f.config.headers = {{"X-Campus", "c1", CustomHeaderScope::all}, {"X-Sub", "s1", CustomHeaderScope::subscription}};
    runSync(f.userAgent.init());
    const QStringList urls{f.base("/one"), f.base("/two")};
    LogCapture log;
    runSync(f.endpoints.selectBestEndpoint(urls));
    EXPECT_EQ(f.endpoints.selectedUrl(), urls[1]);
    EXPECT_EQ(f.stored(ApiEndpointManager::kSelectedUrlKey), urls[1]);
    // The time is stored as decimal milliseconds of the manager's clock, the form that
    // loadCachedApi reads back.
    EXPECT_EQ(f.stored(ApiEndpointManager::kSelectedTimeKey), QString::number(f.clock.nowMs()));
    EXPECT_TRUE(log.contains("[ApiEndpointManager] Testing 2 API endpoints..."));
    EXPECT_TRUE(log.contains("[ApiEndpointManager] " + urls[0] + " latency: failedms"));
    EXPECT_TRUE(log.contains("[ApiEndpointManager] ✅ Selected optimal API: " + urls[1]));
    ASSERT_EQ(f.server.requestCount(), 2);
    for (const auto &request : f.server.requests()) {
        EXPECT_EQ(request.method, "HEAD");
        EXPECT_EQ(request.header("User-Agent"), "tesmer/2.3.1 (Windows; Windows 10 Pro)");
        EXPECT_EQ(request.header("X-Campus"), "c1");
        EXPECT_FALSE(request.hasHeader("X-Sub"));
    }
}

TEST(ApiEndpointManager, WhenEveryEndpointTimesOut)
{
    for (const bool withFailover : {false, true}) {
        SCOPED_TRACE(withFailover ? "with failover" : "without failover");
        EndpointFixture f;
        f.server.route("", "/one", Reply::silent());
        f.server.route("", "/two", Reply::silent());
        const QStringList urls{f.base("/one"), f.base("/two")};
        int failovers = 0;
        // Left empty, it stands for a caller without a failover, the same as leaving the argument
        // out.
        ApiEndpointManager::Failover failover;
        if (withFailover)
            failover = [&failovers]() -> QCoro::Task<> {
                ++failovers;
                co_return;
            };
        LogCapture log;
        // The task is started without waiting for it. Waiting here would block, as the silent
        // servers never answer and the clock moves only below.
        auto pending = startTask(f.endpoints.selectBestEndpoint(urls, failover));
        // Both requests must be on their way before the clock moves, or the timeout would be
        // counted from a later moment and the check at 4999 ms would prove nothing.
        ASSERT_TRUE(f.server.waitForRequests(2));
        testutil::processEvents(50ms);
        f.clock.advance(4999ms);
        testutil::processEvents(20ms);
        EXPECT_FALSE(pending.done());
        // Completes the 5000 ms. One step ends both measurements, so they ran side by side and not
        // one after the other.
        f.clock.advance(1ms);
        pending.result();
        EXPECT_TRUE(log.contains("[ApiEndpointManager] ⚠️ All API tests failed!"));
        EXPECT_EQ(log.count("[ApiEndpointManager] Latency test failed for "), 2);
        // With a failover the callback runs once and nothing is selected or stored. Without one,
        // the first URL is used and stored as if it had been measured.
        if (withFailover) {
            EXPECT_EQ(failovers, 1);
            EXPECT_FALSE(f.endpoints.selectedUrl());
            EXPECT_FALSE(f.stored(ApiEndpointManager::kSelectedUrlKey));
        } else {
            EXPECT_EQ(f.endpoints.selectedUrl(), urls[0]);
            EXPECT_EQ(f.stored(ApiEndpointManager::kSelectedUrlKey), urls[0]);
            EXPECT_TRUE(log.contains("[ApiEndpointManager] Using first URL as fallback: " + urls[0]));
        }
    }
}

TEST(ApiEndpointManager, FewerThanTwoUrlsMeasureNothing)
{
    EndpointFixture f;
    LogCapture log;
    runSync(f.endpoints.selectBestEndpoint({}));
    EXPECT_TRUE(log.contains("[ApiEndpointManager] No API URLs configured"));
    EXPECT_FALSE(f.endpoints.selectedUrl());
    // A single URL is selected in memory only. It is not stored, and no request is sent for it.
    runSync(f.endpoints.selectBestEndpoint({"https://only.invalid"}));
    EXPECT_EQ(f.endpoints.selectedUrl(), "https://only.invalid");
    EXPECT_TRUE(log.contains("[ApiEndpointManager] Only one API URL, using: https://only.invalid"));
    EXPECT_FALSE(f.stored(ApiEndpointManager::kSelectedUrlKey));
    EXPECT_EQ(f.server.requestCount(), 0);
    // The minute between the calls rules out a cool-down as the reason for the empty answer: with
    // one URL there is nothing to switch to.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(f.endpoints.switchEndpoint({"https://only.invalid"}, "https://only.invalid"));
        f.clock.advance(60s);
    }
}

TEST(ApiEndpointManager, CachedChoice)
{
    const QStringList urls{"https://a.invalid", "https://b.invalid"};
    struct Case {
        const char *name;
        std::optional<QString> url;
        std::optional<QString> ageMs;  // "now" minus this, or a text that is no number
        std::optional<QString> expected;
        const char *log;
    };
    const qint64 hour = 3'600'000;
    // The ages 23 and 25 hours lie on either side of the expiry limit. The URL that is no longer
    // configured is only one hour old, so its age cannot be what rejects it.
    const Case cases[] = {
        {"fresh and configured", "https://b.invalid", QString::number(23 * hour), "https://b.invalid", nullptr},
        {"25 hours old", "https://b.invalid", QString::number(25 * hour), std::nullopt,
         "[ApiEndpointManager] Cached API expired, will re-test"},
        {"no longer configured", "https://gone.invalid", QString::number(hour), std::nullopt,
         "[ApiEndpointManager] Cached API not in current config, will re-test"},
        {"time not a whole number", "https://b.invalid", QStringLiteral("soon"), std::nullopt, nullptr},
        {"nothing cached", std::nullopt, std::nullopt, std::nullopt, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EndpointFixture f;
        if (c.url)
            runSync(f.store.storage->write(ApiEndpointManager::kSelectedUrlKey, *c.url));
        if (c.ageMs) {
            bool number = false;
            // Tells an age from a text that is no number. The age is turned into a stored time on
            // the fixture's clock; the text is stored as it stands.
            const qint64 age = c.ageMs->toLongLong(&number);
            runSync(f.store.storage->write(ApiEndpointManager::kSelectedTimeKey,
                                           number ? QString::number(f.clock.nowMs() - age) : *c.ageMs));
        }
        LogCapture log;
        EXPECT_EQ(runSync(f.endpoints.loadCachedApi(urls)), c.expected);
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log));
        }
    }
    EndpointFixture f;
    // Saving fills the storage and selectUrl the memory, so that clearCachedApi has both to empty.
    runSync(f.endpoints.saveSelectedApi("https://a.invalid"));
    f.endpoints.selectUrl("https://a.invalid");
    runSync(f.endpoints.clearCachedApi());
    EXPECT_FALSE(f.stored(ApiEndpointManager::kSelectedUrlKey));
    EXPECT_FALSE(f.stored(ApiEndpointManager::kSelectedTimeKey));
    EXPECT_FALSE(f.endpoints.selectedUrl());
}

TEST(ApiEndpointManager, BouncingSwitchesCoolDownLongerEachTime)
{
    EndpointFixture f;
    const QStringList urls{"https://a.invalid", "https://b.invalid"};
    f.config.urls = urls;
    LogCapture log;
    // Each switch leaves the URL the previous one chose; the cool-down doubles.
    struct Step {
        Millis wait;  // since the previous switch
        QString expected;
        int bounces;
    };
    // The wait before a switch is 2 s doubled once for each bounce so far: 2, 4, 8 and 16 s. The
    // first switch needs no wait and is no bounce, as it returns to no earlier URL.
    const Step steps[] = {
        {0ms, "https://b.invalid", 0}, {2s, "https://a.invalid", 1},  {4s, "https://b.invalid", 2},
        {8s, "https://a.invalid", 3},  {16s, "https://b.invalid", 4},
    };
    QString current = urls[0];
    for (const auto &step : steps) {
        SCOPED_TRACE(step.expected.toStdString() + " after " + std::to_string(step.wait.count()));
        if (step.wait.count() > 0) {
            f.clock.advance(step.wait - 1ms);
            // During the cool-down the current URL is handed back and the bounce count does not
            // grow, which the count after the real switch confirms.
            EXPECT_EQ(f.endpoints.switchEndpoint(urls, current), current) << "still cooling down";
            f.clock.advance(1ms);
        }
        const auto next = f.endpoints.switchToNextApiUrl();
        EXPECT_EQ(next, step.expected);
        EXPECT_EQ(f.endpoints.bounceCount(), step.bounces);
        EXPECT_EQ(f.endpoints.currentApiBaseUrl(), step.expected);
        current = step.expected;
    }
    EXPECT_EQ(log.count("端点来回切换"), 4);
    // The figure in the message is the wait that has just ended: 2000 ms for the first bounce,
    // 16000 ms for the fourth.
    EXPECT_TRUE(log.contains("[ApiEndpointManager] ⚠️ 端点来回切换 (第1次)，冷却 2000ms"));
    EXPECT_TRUE(log.contains("[ApiEndpointManager] ⚠️ 端点来回切换 (第4次)，冷却 16000ms"));
    EXPECT_TRUE(log.contains("[ApiEndpointManager] 🔄 API 端点切换: https://a.invalid → https://b.invalid"));
    // The switch answers at once and its choice is stored by a task in the background, so events
    // must run before storage is read.
    testutil::processEvents(20ms);
    EXPECT_EQ(f.stored(ApiEndpointManager::kSelectedUrlKey), "https://b.invalid");

    // The cool-down stays at its longest (32 s) until the bounces are reset.
    f.clock.advance(31s);
    EXPECT_EQ(f.endpoints.switchToNextApiUrl(), "https://b.invalid");
    f.endpoints.resetBounces();
    EXPECT_EQ(f.endpoints.bounceCount(), 0);
    f.clock.advance(2s);
    EXPECT_EQ(f.endpoints.switchToNextApiUrl(), "https://a.invalid");
    // The reset also forgets where the last switch came from: going back to the first URL is not
    // counted as a bounce.
    EXPECT_EQ(f.endpoints.bounceCount(), 0);
}

TEST(ApiEndpointManager, CurrentBaseUrl)
{
    EndpointFixture f;
    f.config.urls = {"https://a.invalid/", "https://b.invalid"};
    // The configured URL is handed out as written, with its closing slash, so callers that join
    // paths to it have to allow for both forms.
    EXPECT_EQ(f.endpoints.currentApiBaseUrl(), "https://a.invalid/");
    f.endpoints.selectUrl("https://b.invalid");
    EXPECT_EQ(f.endpoints.currentApiBaseUrl(), "https://b.invalid");
    // With no URL configured, the placeholder takes the place of an empty text.
    EXPECT_EQ(ApiEndpointManager::firstConfiguredApiUrl(ApiSettings{}), ApiEndpointManager::kPlaceholderOrigin);
    f.endpoints.switchEndpoint(f.config.urls, "https://gone.invalid");
    EXPECT_EQ(f.endpoints.currentApiBaseUrl(), "https://a.invalid/") << "an unknown current URL leads to the first";
}
