// tesmer-cli checkin wheel: the wheels of one seeded generator, and one line
// with exit 2 for bad input.
#include "net/v2board/FakePanelProcess.h"
#include "screens/account/checkin/LuckyWheelState.h"
#include "screens/account/checkin/WheelRandom.h"
#include "screens/account/checkin/WheelSegments.h"
#include "util/Clock.h"
#include "util/Json.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamsel;

// The expected values are not written out: the test replays the command's work in process with the
// same seed and compares line by line.
TEST(CheckinCli, PrintsTheWheelsOfOneSeededGenerator)
{
    QTemporaryDir dir;
    // The won amount is in bytes: -2147483648 / 1024^3 = -2, hence "-2.00GB" and -2.0 below.
    const testnet::CliRun run = testnet::runPanelCli(
        {"checkin", "wheel", "--won", "-2147483648", "--stake", "10", "--unit", "GB", "--seed", "5", "--count", "3"},
        dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    // The same draws in the same order as the page makes them.
    WheelRandom random(5);
    // Never advanced, since only the turns and the end angle fixed at construction are read.
    ManualClock clock;
    // One generator serves all three lines, so build() and then the wheel must draw in this order
    // on each pass; a skipped or swapped draw would shift every later value.
    for (const QByteArray &text : lines) {
        const Json line = parseJson(text.toStdString());
        const WheelSegments s = WheelSegments::build(-2147483648LL, 10, QStringLiteral("GB"), random);
        const LuckyWheelState wheel(clock, random, s, -2147483648LL, QString());
        std::vector<std::string> keys;
        for (const auto &item : line.items())
            keys.push_back(item.key());
        // These keys are not in alphabetical order, so the check also fixes the order in which the
        // command prints them.
        EXPECT_EQ(keys, std::vector<std::string>({"segments", "values", "wonIndex", "turns", "endAngle"}));
        EXPECT_EQ(line.at("segments").at(s.wonIndex), "-2.00GB");
        EXPECT_EQ(line.at("wonIndex"), s.wonIndex);
        EXPECT_EQ(line.at("values").at(s.wonIndex), -2.0);
        EXPECT_EQ(line.at("turns"), wheel.turns());
        EXPECT_DOUBLE_EQ(line.at("endAngle").get<double>(), wheel.endAngle());
    }
}

TEST(CheckinCli, BadInputExitsTwoWithOneLine)
{
    QTemporaryDir dir;
    const QStringList good = {"checkin", "wheel", "--won", "1", "--stake", "1", "--unit", "GB"};
    const struct {
        const char *option, *value;
    } rows[] = {{"--won", "1.5"}, {"--won", "x"},   {"--stake", "inf"}, {"--stake", "0"}, {"--stake", "-1"},
                {"--unit", "KB"}, {"--count", "0"}, {"--count", "two"}, {"--seed", "-1"}};
    // Each row spoils one option of an otherwise valid command, so the failure can only come from
    // that option.
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.option) + " " + row.value);
        QStringList args = good;
        const qsizetype at = args.indexOf(QString::fromLatin1(row.option));
        // An option already in the good command has its value replaced; --count and --seed are not
        // there and are appended.
        if (at >= 0)
            args[at + 1] = QString::fromLatin1(row.value);
        else
            args << QString::fromLatin1(row.option) << QString::fromLatin1(row.value);
        const testnet::CliRun run = testnet::runPanelCli(args, dir.path());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
    // Here the stake and the unit are left out altogether, not malformed.
    const testnet::CliRun missing = testnet::runPanelCli({"checkin", "wheel", "--won", "1"}, dir.path());
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err.count('\n'), 1);
}
