/*
 * Runs the command-line program as a separate process and checks its region detect command by exit
 * code, standard output and standard error. A local server plays the China endpoint and a closed
 * port the overseas one, so the outcome is fixed without outside access.
 */
#include "connection/RegionDetector.h"
#include "net/NetTestUtil.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace std::chrono_literals;
using testutil::HttpFixtureServer;
using Reply = testutil::HttpFixtureReply;

namespace {

using CliRun = testutil::CommandResult;

CliRun runCli(const QStringList &args)
{
    // The program is looked for beside the test executable, so both must be built into the same
    // folder.
    return testutil::runCommand(QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli"), args);
}

}  // namespace

TEST(RegionCli, DetectsThenAnswersFromTheCacheInTheDataFolder)
{
    HttpFixtureServer china;
    china.route("GET", "/", Reply::text("ok"));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(testnet::closedPort());
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QStringList args = {"region",     "detect", "--china", china.url("/").toString(),
                              "--overseas", refused,  "--data",  data.path()};

    const CliRun first = runCli(args);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const Json detected = parseJson(first.out.trimmed());
    EXPECT_EQ(detected["region"], "china");
    EXPECT_EQ(detected["fromCache"], false);
    EXPECT_EQ(detected["china"]["success"], true);
    EXPECT_TRUE(detected["china"]["latencyMs"].is_number_integer());
    // A failed probe still yields an object, with 9999 as its latency.
    EXPECT_EQ(detected["overseas"], parseJson(std::string_view(R"({"success":false,"latencyMs":9999})")));
    EXPECT_EQ(china.requestCount(), 1);
    EXPECT_TRUE(first.err.contains("[RegionDetector] ✅ 地区检测完成: UserRegion.china"));

    const CliRun second = runCli(args);
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, R"({"region":"china","fromCache":true,"china":null,"overseas":null})"
                          "\n");
    // The second run is a new process, so the result can reach it only through the data folder.
    // The unchanged count shows that no probe was sent.
    EXPECT_EQ(china.requestCount(), 1);

    // An unexpected argument must end in exit code 2 with the usage on standard error, leaving
    // standard output empty for callers that parse it.
    const CliRun stray = runCli({"region", "detect", "extra", "--data", data.path()});
    EXPECT_EQ(stray.exitCode, 2);
    EXPECT_TRUE(stray.out.isEmpty());
    EXPECT_TRUE(stray.err.contains("usage: tesmer-cli region detect")) << stray.err.toStdString();
}
