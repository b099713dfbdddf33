/*
 * Drives the crash counter and the throttle for core output on a ManualClock, so window edges are
 * met to the millisecond and no test waits. Each object is built over that clock, and advancing it
 * is all that opens or closes a window. What the throttle lets through is read back from
 * LogCapture.
 */
#include "core/CrashWindow.h"
#include "core/CoreOutputLog.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace std::chrono_literals;

TEST(CrashWindow, ThreeCrashesTripUntilTheWindowHasPassedSinceTheLast)
{
    ManualClock clock;
    CrashWindow window(clock);
    window.recordCrash();
    clock.advance(200s);
    window.recordCrash();
    EXPECT_FALSE(window.isTripped());
    // The crashes fall at 0, 200 and 499 s. The first and third lie further apart than the 300 s
    // window, yet they trip it, because each gap alone is shorter than the window.
    clock.advance(299s);
    window.recordCrash();
    EXPECT_TRUE(window.isTripped());
    EXPECT_EQ(window.count(), 3);

    clock.advance(299s);
    EXPECT_TRUE(window.isTripped()) << "the window counts from the last crash";
    clock.advance(1s);
    EXPECT_FALSE(window.isTripped());
    EXPECT_EQ(window.count(), 0) << "a window that passed starts over";
}

TEST(CrashWindow, ResetClearsTheCountAtOnce)
{
    ManualClock clock;
    CrashWindow window(clock);
    for (int i = 0; i < 3; ++i)
        window.recordCrash();
    window.reset();
    EXPECT_FALSE(window.isTripped());
    window.recordCrash();
    EXPECT_EQ(window.count(), 1);
}

TEST(CoreOutputLog, TenOrdinaryChunksAMinuteAndMarkedChunksAlways)
{
    ManualClock clock;
    LogCapture log;
    CoreOutputLog output(clock);
    for (int i = 1; i <= 25; ++i)
        output.offer(QStringLiteral("[mihomo stdout]"), QStringLiteral("line %1").arg(i));
    // The ten ordinary places are used up by now, so only the level=error marker lets this chunk
    // through.
    output.offer(QStringLiteral("[mihomo stderr]"), QStringLiteral("time=x level=error msg=boom"));
    EXPECT_EQ(log.count(QStringLiteral("[mihomo stdout] line ")), 10);
    EXPECT_TRUE(log.contains(QStringLiteral("[mihomo stdout] line 10")));
    EXPECT_FALSE(log.contains(QStringLiteral("[mihomo stdout] line 11")));
    EXPECT_TRUE(log.contains(QStringLiteral("[mihomo stderr] time=x level=error msg=boom")));

    clock.advance(60s);
    output.offer(QStringLiteral("[mihomo stdout]"), QStringLiteral("still the same minute"));
    EXPECT_FALSE(log.contains(QStringLiteral("still the same minute"))) << "the window ends only after 60 s";

    clock.advance(1ms);
    output.offer(QStringLiteral("[mihomo stderr]"), QStringLiteral("next minute"));
    const QStringList lines = log.lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("[mihomo stderr] [限流] 上一分钟抑制了 16 条日志"));
    EXPECT_EQ(lines.last(), QStringLiteral("[mihomo stderr] next minute"));
}

TEST(CoreOutputLog, MarkersThatAlwaysPass)
{
    for (const char *chunk : {"[TUN] up", "level=warning a", "level=error b", "level=fatal c", "goroutine panic: x",
                              "runtime error: index"})
        EXPECT_TRUE(CoreOutputLog::isAlwaysLogged(QString::fromUtf8(chunk))) << chunk;
    EXPECT_FALSE(CoreOutputLog::isAlwaysLogged(QStringLiteral("level=info msg=started")));
}
