/*
 * Pins the exact texts for traffic amounts, money and dates, partly by direct calls and partly by
 * running tesmer-cli as a child process. Most tests are tables of input and expected text, so a
 * changed format shows as a failed row. The command-line tests also fix what a caller can rely on:
 * one JSON line and exit code 0 on success, exit code 2 with empty output and one error line on
 * bad input.
 */
#include "support/TestUtil.h"

#include "net/v2board/OrderInfo.h"
#include "net/v2board/PanelJson.h"
#include "util/DateText.h"
#include "util/MoneyText.h"

#include <QCoreApplication>
#include <QDate>

#include <limits>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

namespace {

CommandResult format(const QStringList &args)
{
    // The tool is expected beside the test binary, so both have to end up in the same directory.
    return runCommand(QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli"),
                      QStringList{QStringLiteral("format")} + args);
}

TEST(FormatTest, SignedTraffic)
{
    // Below 1 GB in size the amount is given in MB, 1024 to the GB: -0.25 * 1024 gives -256.00MB,
    // and 0.0009765625 (1/1024) gives +1.00MB. Zero takes the MB form with a plus, and -0.0 must
    // not show its minus sign.
    const std::pair<double, const char *> cases[] = {
        {1.5, "+1.50GB"}, {-0.25, "-256.00MB"}, {0, "+0.00MB"},  {-0.0, "+0.00MB"},         {1, "+1.00GB"},
        {-1, "-1.00GB"},  {0.5, "+512.00MB"},   {-2, "-2.00GB"}, {0.0009765625, "+1.00MB"}, {1234.567, "+1234.57GB"},
    };
    for (const auto &[gigabytes, text] : cases)
        EXPECT_EQ(QString::fromUtf8(text), formatSignedTraffic(gigabytes)) << gigabytes;
}

TEST(FormatTest, CliPrintsTheTexts)
{
    FixedZone zone("Asia/Shanghai");
    // Units step by 1024 and whole values drop their decimals: 1536 / 1024 is 1.50 KB, 2^30 is 1
    // GB. PB is the top unit, so 5 * 2^60 stays 5120 PB. Plain bytes turn a negative into 0 B,
    // while signed-bytes keeps the sign and gives an empty text for 0 and for none.
    const struct {
        QStringList args;
        const char *out;
    } cases[] = {
        {{QStringLiteral("bytes"), QStringLiteral("0"), QStringLiteral("1023"), QStringLiteral("1536"),
          QStringLiteral("1073741824"), QString::number(5 * (qint64(1) << 60)), QStringLiteral("-7")},
         R"({"texts":["0 B","1023 B","1.50 KB","1 GB","5120 PB","0 B"]})"},
        {{QStringLiteral("signed-bytes"), QStringLiteral("-1073741824"), QStringLiteral("0"), QStringLiteral("none"),
          QStringLiteral("1536")},
         R"({"texts":["-1 GB","","","1.50 KB"]})"},
        {{QStringLiteral("signed-traffic"), QStringLiteral("1.5"), QStringLiteral("-0.25"), QStringLiteral("0"),
          QStringLiteral("-2")},
         R"({"texts":["+1.50GB","-256.00MB","+0.00MB","-2.00GB"]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CommandResult run = format(c.args);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QByteArray(c.out) + '\n');
    }

    // Today in the zone the child runs in; a midnight between the two reads allows either day.
    const QString before = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const CommandResult today = format({QStringLiteral("today")});
    const QString after = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(today.exitCode, 0);
    EXPECT_TRUE(today.out == "{\"texts\":[\"" + before.toUtf8() + "\"]}\n"
                || today.out == "{\"texts\":[\"" + after.toUtf8() + "\"]}\n")
        << today.out.toStdString();
}

TEST(FormatTest, CliBadInputIsExitTwo)
{
    // Refused are a missing value, a fraction, a number past qint64, a non-finite or overflowing
    // double (1e400) and surplus arguments. In the row with 12 and x, one bad value rejects the
    // whole call, so the good one before it must not be printed.
    const QList<QStringList> cases = {
        {QStringLiteral("bytes")},
        {QStringLiteral("bytes"), QStringLiteral("1.5")},
        {QStringLiteral("bytes"), QStringLiteral("12"), QStringLiteral("x")},
        {QStringLiteral("bytes"), QStringLiteral("99999999999999999999")},
        {QStringLiteral("signed-bytes"), QStringLiteral("null")},
        {QStringLiteral("signed-bytes")},
        {QStringLiteral("signed-traffic"), QStringLiteral("inf")},
        {QStringLiteral("signed-traffic"), QStringLiteral("nan")},
        {QStringLiteral("signed-traffic"), QStringLiteral("1e400")},
        {QStringLiteral("signed-traffic"), QStringLiteral("ten")},
        {QStringLiteral("today"), QStringLiteral("extra")},
        {QStringLiteral("today"), QStringLiteral("--bogus")},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const CommandResult run = format(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
}

TEST(FormatTest, YuanFromCents)
{
    // compact drops the decimals only when they are 00: 50 stays 0.50, 100 becomes 1. rounded
    // takes a positive half up: 1049 gives 10, 1050 gives 11; -1 gives 0 without a minus. The last
    // row is the qint64 minimum, whose positive counterpart does not fit, so plain negation would
    // overflow.
    const struct {
        qint64 cents;
        const char *decimal, *compact, *rounded;
    } cases[] = {
        {0, "0.00", "0", "0"},
        {1, "0.01", "0.01", "0"},
        {50, "0.50", "0.50", "1"},
        {99, "0.99", "0.99", "1"},
        {100, "1.00", "1", "1"},
        {1049, "10.49", "10.49", "10"},
        {1050, "10.50", "10.50", "11"},
        {1990, "19.90", "19.90", "20"},
        {12345, "123.45", "123.45", "123"},
        {-1, "-0.01", "-0.01", "0"},
        {-500, "-5.00", "-5", "-5"},
        {-12345, "-123.45", "-123.45", "-123"},
        // Past what a double holds exactly.
        {9007199254740993, "90071992547409.93", "90071992547409.93", "90071992547410"},
        {std::numeric_limits<qint64>::min(), "-92233720368547758.08", "-92233720368547758.08", "-92233720368547758"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cents);
        EXPECT_EQ(yuanDecimal(c.cents), QString::fromUtf8(c.decimal));
        EXPECT_EQ(yuanCompact(c.cents), QString::fromUtf8(c.compact));
        EXPECT_EQ(yuanRounded(c.cents), QString::fromUtf8(c.rounded));
        // The currency sign stands before the minus: -500 gives ¥-5.00.
        EXPECT_EQ(yuanText(c.cents), QStringLiteral("¥") + QString::fromUtf8(c.decimal));
        EXPECT_EQ(yuanCompactText(c.cents), QStringLiteral("¥") + QString::fromUtf8(c.compact));
    }
}

TEST(FormatTest, OrderAmountTextIsZeroOnlyWithoutATotal)
{
    // No total gives a bare ¥0, while a real total of 0 keeps its decimals; order and detail must
    // agree.
    const std::pair<std::optional<qint64>, const char *> cases[] = {
        {std::nullopt, "¥0"}, {0, "¥0.00"}, {1990, "¥19.90"}, {1490, "¥14.90"}, {-100, "¥-1.00"}};
    for (const auto &[total, text] : cases) {
        OrderInfo order;
        order.totalAmount = total;
        OrderDetail detail;
        detail.totalAmount = total;
        EXPECT_EQ(order.amountText(), QString::fromUtf8(text));
        EXPECT_EQ(detail.amountText(), QString::fromUtf8(text));
    }
}

TEST(FormatTest, DateTimeInTheLocalZone)
{
    const struct {
        const char *zone;
        qint64 seconds;
        const char *withTime;
    } cases[] = {
        {"Asia/Shanghai", 0, "1970-01-01 08:00"},
        {"UTC", 0, "1970-01-01 00:00"},
        // A minute after midnight in Shanghai is still the day before in UTC.
        {"Asia/Shanghai", 1741622460, "2025-03-11 00:01"},
        {"UTC", 1741622460, "2025-03-10 16:01"},
        {"America/Los_Angeles", 1741622460, "2025-03-10 09:01"},
        {"UTC", 1709164800, "2024-02-29 00:00"},
        {"UTC", -60, "1969-12-31 23:59"},
        // Five digits of year are written as they are.
        {"UTC", 253402300800, "10000-01-01 00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
        // Set for each row before formatting, since the texts follow the local zone.
        FixedZone zone(c.zone);
        EXPECT_EQ(formatDateTime(c.seconds), QString::fromUtf8(c.withTime));
        EXPECT_EQ(formatDateTime(c.seconds, false), QString::fromUtf8(c.withTime).section(u' ', 0, 0));
    }
    // An explicit zone replaces the local one: 16:01 UTC on 10 March is 00:01 on the 11th at +8
    // hours and 06:01 on the 10th at -10.
    EXPECT_EQ(formatDateTime(1741622460, true, QTimeZone(8 * 3600)), "2025-03-11 00:01");
    EXPECT_EQ(formatDateTime(1741622460, false, QTimeZone(-10 * 3600)), "2025-03-10");
}

}  // namespace
