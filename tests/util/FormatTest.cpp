#include "support/TestUtil.h"

#include "net/v2board/PanelJson.h"

#include <QCoreApplication>
#include <QDate>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

namespace {

CommandResult format(const QStringList &args)
{
    return runCommand(QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli"),
                      QStringList{QStringLiteral("format")} + args);
}

TEST(FormatTest, SignedTraffic)
{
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

}  // namespace
