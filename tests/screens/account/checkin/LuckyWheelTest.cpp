// The lucky wheel: the segments on a seeded source, the end angle, the timing
// of the spin on a manual clock, the phase texts, the rim lights, the colours
// and the size.
#include "screens/account/checkin/LuckyWheelPainter.h"
#include "screens/account/checkin/LuckyWheelState.h"
#include "screens/account/checkin/WheelRandom.h"
#include "screens/account/checkin/WheelRimLightsPainter.h"
#include "screens/account/checkin/WheelSegments.h"
#include "util/Clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace tamsel;
using namespace std::chrono_literals;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr qint64 kGiB = 1073741824;

// Gives a wheel with known segments, so the timing cases don't depend on WheelSegments::build. The
// won index needn't match the traffic passed beside it: the result text comes from the traffic,
// not from these labels.
WheelSegments sixOf(int wonIndex)
{
    WheelSegments s;
    s.labels = {"+1.00GB", "-2.00GB", "+3.00GB", "-4.00GB", "+5.00GB", "-6.00GB"};
    s.values = {1, -2, 3, -4, 5, -6};
    s.wonIndex = wonIndex;
    return s;
}

}  // namespace

// Each row draws 400 wheels from one generator with a fixed seed, so the counts below are the same
// on every run. With five decoys to a wheel, that makes 2000 decoys per row.
TEST(WheelSegments, DecoysStayWithinTheStakeAndAboutOneInFiveWithinOneGigabyte)
{
    const struct {
        double stake;
        const char *unit;
        qint64 won;
        // For a stake in MB the bound is converted first: 500 MB is 500 / 1024, about 0.49 GB.
        double bound;  // the largest decoy, in GB
        const char *wonLabel;
    } rows[] = {{10, "GB", -2 * kGiB, 10, "-2.00GB"},
                {500, "MB", 100 * 1048576, 500.0 / 1024, "+100.00MB"},
                {0.5, "GB", 0, 0.5, "+0.00MB"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.wonLabel);
        WheelRandom random(42);
        int small = 0, decoys = 0;
        QList<int> places(6, 0);
        for (int run = 0; run < 400; ++run) {
            const WheelSegments s = WheelSegments::build(row.won, row.stake, QString::fromLatin1(row.unit), random);
            ASSERT_EQ(s.values.size(), 6);
            ASSERT_EQ(s.labels.size(), 6);
            // These two must be ASSERTs, as wonIndex is used as a list index right below.
            ASSERT_GE(s.wonIndex, 0);
            ASSERT_LE(s.wonIndex, 5);
            ++places[s.wonIndex];
            EXPECT_EQ(s.labels.at(s.wonIndex), QString::fromLatin1(row.wonLabel));
            for (int i = 0; i < 6; ++i) {
                if (i == s.wonIndex)
                    continue;
                ++decoys;
                EXPECT_LE(std::fabs(s.values.at(i)), row.bound);
                if (std::fabs(s.values.at(i)) < 1)
                    ++small;
                // Below one GB a label is written in MB.
                EXPECT_EQ(s.labels.at(i).endsWith(QLatin1String("MB")), std::fabs(s.values.at(i)) < 1);
                // Zero takes the plus sign, as in the third row's "+0.00MB".
                EXPECT_EQ(s.labels.at(i).startsWith(u'+'), s.values.at(i) >= 0);
            }
        }
        // An even draw would give each place about 400 / 6 = 67 wins, so 30 leaves wide room for
        // chance.
        for (int count : places)
            EXPECT_GT(count, 30);  // every place is drawn
        // Only the 10 GB stake can tell the share: 0.2 + 0.8 * 0.1 = 0.28. In the other two rows
        // the bound is below one GB, so every decoy would count as small.
        if (row.bound > 1) {
            // 20 % within one GB on purpose, plus 10 % of the rest by chance.
            EXPECT_NEAR(double(small) / decoys, 0.28, 0.05);
        }
    }
}

TEST(WheelSegments, TheSameSeedGivesTheSameWheel)
{
    // Three separate generators, because a build moves its generator on; two builds from one
    // generator would see different draws.
    WheelRandom a(9), b(9), c(10);
    const WheelSegments first = WheelSegments::build(kGiB, 3, QStringLiteral("GB"), a);
    EXPECT_EQ(WheelSegments::build(kGiB, 3, QStringLiteral("GB"), b).labels, first.labels);
    EXPECT_NE(WheelSegments::build(kGiB, 3, QStringLiteral("GB"), c).labels, first.labels);
}

TEST(LuckyWheel, TheEndAngleBringsTheWonSegmentsMiddleToThePointer)
{
    // The expected angle is (3 + extra) whole turns less the middle of the won segment. For extra
    // 0 and index 0 of 6, a segment is pi/3 and its middle pi/6, so 6 pi - pi/6 = 35 pi/6.
    const struct {
        int extra, index, count;
        double angle;
    } rows[] = {{0, 0, 6, 35 * kPi / 6},
                {2, 5, 6, 49 * kPi / 6},
                {0, 2, 6, 6 * kPi - 5 * kPi / 6},
                {1, 3, 6, 8 * kPi - 7 * kPi / 6},
                {2, 0, 4, 10 * kPi - kPi / 4}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.angle);
        const double angle = LuckyWheelState::endAngleFor(row.extra, row.index, row.count);
        EXPECT_NEAR(angle, row.angle, 1e-9);
        // The won segment's middle, turned by the angle, sits at the top.
        const double seg = 2 * kPi / row.count;
        // std::remainder gives the nearest value around zero. With fmod a tiny negative error
        // would come out close to a full turn and fail the check.
        const double middle = std::remainder(row.index * seg + seg / 2 + angle, 2 * kPi);
        EXPECT_NEAR(middle, 0, 1e-9);
        // The largest extra is 2, which makes five turns, and the segment's middle is taken off
        // that.
        EXPECT_LE(angle, 10 * kPi);
    }
    // The generator is shared by all 60 wheels; a fresh one with the same seed in each pass would
    // give the same number of turns every time.
    WheelRandom random(3);
    QList<int> turns;
    for (int i = 0; i < 60; ++i) {
        ManualClock clock;
        LuckyWheelState wheel(clock, random, sixOf(2), kGiB, QString());
        turns << wheel.turns();
    }
    EXPECT_EQ(*std::min_element(turns.begin(), turns.end()), 3);
    EXPECT_EQ(*std::max_element(turns.begin(), turns.end()), 5);
}

TEST(LuckyWheel, SpinsAfter300MsFor4sThenEndsOnce)
{
    ManualClock clock;
    WheelRandom random(1);
    // The traffic is -0.25 GiB while the won label reads "+5.00GB", which shows below that the
    // result follows the traffic.
    LuckyWheelState wheel(clock, random, sixOf(4), -268435456, QStringLiteral("x"));
    QSignalSpy ended(&wheel, &LuckyWheelState::spinEnded);
    clock.advance(290ms);
    EXPECT_EQ(wheel.progress(), 0);
    EXPECT_EQ(wheel.rotation(), 0);
    EXPECT_EQ(wheel.statusPhase(), 0);
    // The first 10 ms use up the delay, the next 2000 ms are half of the 4 s spin. The tolerance
    // of 0.01 is 40 ms, enough for a reading taken at the last frame.
    clock.advance(10ms + 2000ms);
    EXPECT_NEAR(wheel.progress(), 0.5, 0.01);
    EXPECT_EQ(wheel.statusPhase(), 1);
    // Ease-out: past half the angle at half the time, and only ever forward.
    EXPECT_GT(wheel.rotation(), 0.5 * wheel.endAngle());
    double last = wheel.rotation();
    // Nineteen steps bring the spin to 3.9 s, a progress of about 0.975: already the last phase,
    // which starts at 0.95, but not yet finished.
    for (int i = 0; i < 19; ++i) {
        clock.advance(100ms);
        EXPECT_GE(wheel.rotation(), last);
        last = wheel.rotation();
    }
    EXPECT_FALSE(wheel.isFinished());
    EXPECT_EQ(wheel.statusPhase(), 3);
    clock.advance(100ms);
    EXPECT_TRUE(wheel.isFinished());
    EXPECT_DOUBLE_EQ(wheel.rotation(), wheel.endAngle());
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(wheel.toJson()["result"], "-256.00 MB");
    EXPECT_EQ(wheel.toJson()["gain"], false);
    // A second completion calls nothing.
    wheel.complete();
    // Time runs well past the end to show that no timer is left that would signal again.
    clock.advance(5s);
    EXPECT_EQ(ended.count(), 1);
}

TEST(LuckyWheel, AWheelClosedWithin300MsNeverSpins)
{
    ManualClock clock;
    WheelRandom random(1);
    // Held by pointer so that the wheel can be destroyed before the clock it runs on.
    auto wheel = std::make_unique<LuckyWheelState>(clock, random, sixOf(0), kGiB, QString());
    QSignalSpy ended(wheel.get(), &LuckyWheelState::spinEnded);
    QSignalSpy spun(wheel.get(), &LuckyWheelState::spinChanged);
    clock.advance(200ms);
    wheel.reset();
    // Destroying the wheel has to take its start timer off the clock, otherwise the advance below
    // would call into a wheel that is gone.
    EXPECT_EQ(clock.pendingTimers(), 0);
    clock.advance(5s);
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(spun.count(), 0);
}

TEST(LuckyWheel, PhaseTextsFollowTheLinearProgress)
{
    // Each phase includes its lower limit and excludes its upper one: 0.3, 0.7 and 0.95 already
    // belong to the next phase.
    const struct {
        double progress;
        int phase;
    } rows[] = {{0, 0}, {0.29, 0}, {0.3, 1}, {0.69, 1}, {0.7, 2}, {0.949, 2}, {0.95, 3}, {1, 3}};
    for (const auto &row : rows)
        EXPECT_EQ(LuckyWheelState::statusPhaseAt(row.progress), row.phase) << row.progress;
}

TEST(LuckyWheel, TheRimLightsSwapHalvesEvery400MsFirstAfter200Ms)
{
    for (int j = 0; j < 16; ++j) {
        // A phase of exactly 0.5 still belongs to the odd half; the even half takes over just
        // above it.
        EXPECT_EQ(WheelRimLightsPainter::isLit(j, 0.5), j % 2 == 1) << j;
        EXPECT_EQ(WheelRimLightsPainter::isLit(j, 0.0), j % 2 == 1) << j;
        EXPECT_EQ(WheelRimLightsPainter::isLit(j, 0.51), j % 2 == 0) << j;
    }
    EXPECT_EQ(WheelRimLightsPainter::lightColor(0), QColor("#FFD700"));
    EXPECT_EQ(WheelRimLightsPainter::lightColor(7), QColor("#10B981"));

    ManualClock clock;
    WheelRandom random(1);
    LuckyWheelState wheel(clock, random, sixOf(0), kGiB, QString());
    // The times are steps added to the clock, not moments. The odd half is lit up to 200 ms, the
    // even half up to 600, the odd half up to 1000, then the even half again. The 600 ms reading
    // still expects the even half.
    const struct {
        std::chrono::milliseconds at;
        bool oddLit;
        // Read on the wheel's frames, 16 ms apart: 100, 250, 600, 650 and 1050 ms in.
    } times[] = {{100ms, true}, {150ms, false}, {350ms, false}, {50ms, true}, {400ms, false}};
    for (const auto &t : times) {
        clock.advance(t.at);
        EXPECT_EQ(WheelRimLightsPainter::isLit(1, wheel.rimPhase()), t.oddLit) << clock.nowMs();
    }
}

TEST(LuckyWheel, LabelChipAndSizeRules)
{
    EXPECT_EQ(LuckyWheelPainter::labelColor(QStringLiteral("+0.00MB")), QColor("#10B981"));
    EXPECT_EQ(LuckyWheelPainter::labelColor(QStringLiteral("-1.00GB")), QColor("#EF4444"));
    EXPECT_EQ(LuckyWheelPainter::segmentColors(0, false).first, QColor("#FFE0EC"));
    EXPECT_EQ(LuckyWheelPainter::segmentColors(5, true).second, QColor("#402860"));
    // The colours repeat after six segments, so index 6 takes those of index 0.
    EXPECT_EQ(LuckyWheelPainter::segmentColors(6, false), LuckyWheelPainter::segmentColors(0, false));

    // The unit is chosen from the exact amount before rounding. One byte short of -1 GiB stays in
    // MB and rounds to "-1024.00 MB", while exactly 1 GiB is written in GB. Zero counts as a gain.
    const struct {
        qint64 traffic;
        const char *text, *colour;
    } chips[] = {{1610612736, "+1.50 GB", "#4CAF50"},
                 {-268435456, "-256.00 MB", "#F44336"},
                 {0, "+0.00 MB", "#4CAF50"},
                 {kGiB, "+1.00 GB", "#4CAF50"},
                 {-kGiB + 1, "-1024.00 MB", "#F44336"}};
    for (const auto &c : chips) {
        EXPECT_EQ(LuckyWheelState::resultTextFor(c.traffic), QString::fromLatin1(c.text));
        EXPECT_EQ(LuckyWheelState::resultColorFor(c.traffic), QColor(c.colour)) << c.text;
    }

    // The diameter grows with the width but stays within 260 and 320. A width of 400 gives 288,
    // which is 72 % of it; 300 would give 216 and is raised to 260, and 500 would give 360 and is
    // cut to 320.
    const struct {
        double width, diameter;
    } sizes[] = {{300, 260}, {400, 288}, {500, 320}, {1280, 320}, {0, 260}};
    for (const auto &s : sizes)
        EXPECT_DOUBLE_EQ(LuckyWheelState::diameterFor(s.width), s.diameter) << s.width;
}
