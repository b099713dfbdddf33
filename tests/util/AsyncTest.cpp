/*
 * Checks the coroutine helpers: one run shared among concurrent callers, a gate that opens or
 * times out, timers, and logging of detached failures. A QCoro task starts at once and runs to its
 * first suspension, so the lines after a call find it already waiting. With a ManualClock,
 * advance() moves the time and the outcome can be read right after it. Most other tests need the
 * event loop, which runSync and waitUntil run for them.
 */
#include "util/Async.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <optional>

using namespace tamsel;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> countedRun(int *runs, Clock *clock, int value)
{
    // Counted before the first suspension; the sleep then keeps the run in flight while further
    // callers join it.
    ++*runs;
    co_await clock->sleep(5ms);
    co_return value;
}

QCoro::Task<int> failingRun(int *runs)
{
    ++*runs;
    // Suspending first makes the throw come after a second caller has joined, not inside the call
    // itself.
    co_await nextTick();
    throw std::runtime_error("boom");
}

QCoro::Task<> collect(QCoro::Task<int> task, std::vector<int> *out)
{
    out->push_back(co_await std::move(task));
}

}  // namespace

TEST(SingleFlight, ConcurrentCallersShareOneRunAndLaterCallsRunAgain)
{
    SystemClock clock;
    SingleFlight<int> flight;
    int runs = 0;
    std::vector<int> results;
    auto starter = [&] { return countedRun(&runs, &clock, 7); };
    auto a = collect(flight.run(starter), &results);
    auto b = collect(flight.run(starter), &results);
    EXPECT_TRUE(flight.isRunning());
    testutil::runSync(collect(flight.run(starter), &results));
    // runSync returns once the third caller is done; the other two may still have to be resumed.
    ASSERT_TRUE(testutil::waitUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(results, (std::vector<int>{7, 7, 7}));
    EXPECT_FALSE(flight.isRunning());

    // A finished flight keeps no result: this call uses the starter again, so runs goes from 1 to
    // 2.
    EXPECT_EQ(testutil::runSync(flight.run(starter)), 7);
    EXPECT_EQ(runs, 2);
}

TEST(SingleFlight, EveryAwaiterSeesTheSameFailure)
{
    SingleFlight<int> flight;
    int runs = 0;
    int failures = 0;
    auto starter = [&] { return failingRun(&runs); };
    auto awaitOne = [&]() -> QCoro::Task<> {
        try {
            co_await flight.run(starter);
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "boom");
            ++failures;
        }
    };
    // Left suspended so that the next call joins its run: 2 failures must come from 1 run.
    auto first = awaitOne();
    testutil::runSync(awaitOne());
    EXPECT_TRUE(testutil::waitUntil([&] { return failures == 2; }));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(flight.isRunning());
}

TEST(OneShotGate, OpensWaitersOrTimesOutOnTheClock)
{
    ManualClock clock;
    OneShotGate gate(clock);
    std::vector<std::pair<int, bool>> outcomes;
    auto waitFor = [&](int id, Millis timeout) -> QCoro::Task<> {
        bool opened = co_await gate.wait(timeout);
        outcomes.emplace_back(id, opened);
    };
    auto a = waitFor(1, 5000ms);
    auto b = waitFor(2, 10000ms);
    clock.advance(5000ms);  // the first one gives up
    EXPECT_EQ(outcomes, (std::vector<std::pair<int, bool>>{{1, false}}));
    gate.open();
    EXPECT_EQ(outcomes, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
    // Opening must also drop the timer of waiter 2, which had 5000 ms of its 10000 left.
    EXPECT_EQ(clock.pendingTimers(), 0);

    auto c = waitFor(3, 1ms);  // already open: passes at once
    EXPECT_EQ(outcomes.back(), std::make_pair(3, true));

    gate.close();
    auto d = waitFor(4, 1000ms);
    clock.advance(999ms);
    EXPECT_EQ(outcomes.size(), 3u);
    clock.advance(1ms);
    EXPECT_EQ(outcomes.back(), std::make_pair(4, false));
}

TEST(OneShotGate, AGateDroppedWhenTheLoopHasEndedLetsItsWaitersGoAndLeavesNothing)
{
    // As at exit: the gate goes while a waiter still waits and no loop runs again.
    SystemClock clock;
    // Empty until the waiter resumes, so false below means it was released and told that the gate
    // did not open.
    std::optional<bool> outcome;
    auto gate = std::make_unique<OneShotGate>(clock);
    auto waitOnGate = [&]() -> QCoro::Task<> { outcome = co_await gate->wait(60s); };
    auto waiter = waitOnGate();
    gate.reset();
    // The application's end drops what is still queued: nothing may wait there to be freed.
    QCoreApplication::removePostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(outcome, false);
}

TEST(SystemClock, ATimerMayDropItselfInsideItsTimeOut)
{
    SystemClock clock;
    std::unique_ptr<Timer> timer = clock.createTimer();
    bool fired = false;
    timer->start(1ms, false, [&] {
        fired = true;
        timer.reset();
    });
    ASSERT_TRUE(testutil::waitUntil([&] { return fired; }, 5s));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ManualClock, RepeatingTimersAndSleepFollowAdvance)
{
    ManualClock clock;
    auto timer = clock.createTimer();
    int ticks = 0;
    timer->start(24h, true, [&] { ++ticks; });
    // One jump over seven periods must give seven ticks, not one.
    clock.advance(7 * 24h);
    EXPECT_EQ(ticks, 7);
    timer->stop();
    clock.advance(48h);
    EXPECT_EQ(ticks, 7);

    bool woke = false;
    auto sleeper = [&]() -> QCoro::Task<> {
        co_await clock.sleep(300ms);
        woke = true;
    };
    auto s = sleeper();
    clock.advance(299ms);
    EXPECT_FALSE(woke);
    clock.advance(1ms);
    EXPECT_TRUE(woke);
}

TEST(RunDetached, LogsFailureWithPrefixAndNeverThrows)
{
    LogCapture log;
    // Static because the detached run holds a pointer to it and nothing here awaits that run.
    static int runs = 0;
    runDetached(failingRun(&runs), QStringLiteral("[Main] 地理数据库初始化失败: "));
    ASSERT_TRUE(testutil::waitUntil([&] { return log.contains(QStringLiteral("失败")); }));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[Main] 地理数据库初始化失败: boom")});
}
