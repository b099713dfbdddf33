/*
 * Checks how an installed version is compared with the one in the configuration, when an update is
 * offered, and how other work waits for the check to finish. A check awaits the installed version,
 * reads the current update record and either returns an offer or logs why there is none. The
 * waiting side is a gate: beginUpdateCheck opens it, waitForUpdateCheck suspends on it, and
 * completeUpdateCheck or a five-second timeout releases the waiter. Running the check does not
 * release the gate, so the caller has to complete it. Time comes from a manual clock, so timeouts
 * are stepped through without real waiting.
 */
#include "ConfigTestUtil.h"

#include "config/AppConfigService.h"
#include "config/VersionService.h"
#include "net/NetTestUtil.h"
#include "startup/VersionUpdateCheck.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <stdexcept>

using namespace tamsel;
using namespace configtest;
using namespace std::chrono_literals;
using testnet::startTask;
using testutil::runSync;

namespace {

// A waiter ends normally whether the check completed or the wait ran out, so the tests tell the
// two apart by these log lines. They must match the service's messages exactly.
const QString kGateCompleted = QStringLiteral("[VersionService] 更新检查流程完成");
const QString kGateTimedOut = QStringLiteral("[VersionService] 等待更新检查超时，继续执行");

// The parameter is taken by value because a coroutine keeps its own copy in its frame, while a
// reference could dangle once the caller has gone on.
QCoro::Task<QString> versionTask(QString version)
{
    co_return version;
}

VersionService::InstalledVersionSource installedAs(const QString &version)
{
    // The lambda holds its own copy of the text and builds a new task on each call, so one service
    // can run several checks.
    return [version] { return versionTask(version); };
}

QCoro::Task<QString> failingVersion()
{
    throw std::runtime_error("package info unavailable");
    // Never reached, but the co_return is what makes this function a coroutine. The exception is
    // therefore stored in the task and appears when it is awaited, not at the call.
    co_return QString();
}

// A service over a configuration whose update section is `updateInfo` (a JSON object text).
struct VersionEnv {
    // An empty updateInfo leaves the configuration at its built-in default. The record may be set
    // after the service is built because each check looks it up anew.
    explicit VersionEnv(const QString &installed = QStringLiteral("1.36.0"), std::string_view updateInfo = {})
        : service(clock, config, installedAs(installed))
    {
        if (!updateInfo.empty())
            config.setConfig(parse("{\"updateInfo\": " + std::string(updateInfo) + "}").config);
    }

    // Members are built in this order and destroyed in reverse. The service comes last because it
    // is constructed from the clock and the configuration and must not outlive them.
    ManualClock clock;
    AppConfigService config;
    VersionService service;
};

}  // namespace

TEST(VersionService, ComparesTheFirstThreeNumericParts)
{
    struct Case {
        const char *installed;
        const char *offered;
        // The sign is seen from the offer: 1 means the offered version is newer, -1 that it is
        // older.
        int expected;
    };
    // Missing parts count as zero, so "2" is 2.0.0 and beats 1.99.99. Parts compare as numbers:
    // 1.10.0 is newer than 1.9.0. A suffix after a hyphen is ignored, but "3 beta" with a space is
    // no number and becomes 0, so 1.2.3 beta ranks as 1.2.0, below 1.2.3. Anything after the third
    // part has no effect.
    const Case cases[] = {
        {"1.36", "1.36.0", 0},      {"1.36.0", "1.36", 0},      {"1.9.0", "1.10.0", 1},  {"1.10.0", "1.9.0", -1},
        {"2.0.0", "2.0.0-beta", 0}, {"1.9.9", "2.0.0-beta", 1}, {"1.2.3", "1.2.3.9", 0}, {"1.2.3.9", "1.2.3", 0},
        {"1.2.0", "1.1.9", -1},     {"1.2.3", "1.2.4", 1},      {"2", "1.99.99", -1},    {"", "0.0.1", 1},
        {"1.x.5", "1.0.5", 0},      {"1.2.3", "01.02.03", 0},   {"0.9", "1", 1},         {"1.2.3", "1.2.3 beta", -1},
        {"3.0.0", "3.0.0.0.1", 0},  {"1.0.0", "1.0.0-rc.5", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " vs " + c.offered);
        EXPECT_EQ(VersionService::compareVersions(QString::fromUtf8(c.installed), QString::fromUtf8(c.offered)),
                  c.expected);
    }
}

TEST(VersionService, ParsesEveryPartAndCountsNonNumbersAsZero)
{
    EXPECT_EQ(VersionService::parseVersion("2.0.0-beta"), (QList<qint64>{2, 0, 0}));
    // The fourth part is kept here. The limit to three parts belongs to compareVersions.
    EXPECT_EQ(VersionService::parseVersion("1.2.3.9"), (QList<qint64>{1, 2, 3, 9}));
    EXPECT_EQ(VersionService::parseVersion("1..12"), (QList<qint64>{1, 0, 12}));
    // An empty text still has one part, so the result is a single zero and not an empty list.
    EXPECT_EQ(VersionService::parseVersion(""), (QList<qint64>{0}));
    EXPECT_EQ(VersionService::parseVersion("0x10.7"), (QList<qint64>{0, 7}));
}

TEST(VersionService, OffersOnlyANewerVersionWithAnHttpsWindowsDownload)
{
    struct Case {
        const char *name;
        const char *installed;
        std::string_view updateInfo;  // empty: no record, the built-in default
        const char *log;
    };
    // The rows follow the order of the decisions: a version must be offered, be newer, have a
    // windows download, and that download must use https. Being mandatory overrides none of these.
    // A numeric windows entry is dropped when the configuration is parsed, so it is reported as a
    // missing download.
    const Case cases[] = {
        {"no record", "1.0.0", "", "[VersionService] No update info in config"},
        {"no version offered", "1.0.0", R"({"downloads": {"windows": "https://dl.example.com/a.exe"}})",
         "[VersionService] No update info in config"},
        {"same version", "1.36",
         R"({"latestVersion": "1.36.0", "downloads": {"windows": "https://dl.example.com/a.exe"}})",
         "[VersionService] Already on latest version: 1.36"},
        {"older version", "1.2.0",
         R"({"latestVersion": "1.1.9", "isMandatory": true, "downloads": {"windows": "https://dl.example.com/a.exe"}})",
         "[VersionService] Already on latest version: 1.2.0"},
        {"no windows entry, mandatory", "1.0.0",
         R"({"latestVersion": "2.0.0", "isMandatory": true, "downloads": {"macos": "https://dl.example.com/a.dmg"}})",
         "[VersionService] New version available but no download for windows"},
        {"empty windows url, mandatory", "1.0.0",
         R"({"latestVersion": "2.0.0", "isMandatory": true, "downloads": {"windows": ""}})",
         "[VersionService] New version available but no download for windows"},
        {"windows url no text", "1.0.0", R"({"latestVersion": "2.0.0", "downloads": {"windows": 7}})",
         "[VersionService] New version available but no download for windows"},
        {"plain http", "1.0.0",
         R"({"latestVersion": "2.0.0", "downloads": {"windows": "http://dl.example.com/a.exe"}})",
         "[VersionService] New version available but the windows download is not https"},
        {"file url, mandatory", "1.0.0",
         R"({"latestVersion": "2.0.0", "isMandatory": true, "downloads": {"windows": "file:///C:/setup.exe"}})",
         "[VersionService] New version available but the windows download is not https"},
        {"no url at all", "1.0.0", R"({"latestVersion": "2.0.0", "downloads": {"windows": "setup.exe"}})",
         "[VersionService] New version available but the windows download is not https"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VersionEnv env(QString::fromUtf8(c.installed), c.updateInfo);
        LogCapture log;
        EXPECT_EQ(runSync(env.service.checkForUpdate()), std::nullopt);
        // Every row returns nullopt, so only the log line shows that the intended reason applied
        // and not an earlier one.
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << log.lines().join('\n').toStdString();
        // The colon matters: the refusals also start with "New version available", but go on with
        // "but".
        EXPECT_FALSE(log.contains("[VersionService] New version available: "));
    }
}

TEST(VersionService, ANewerVersionIsOfferedAsConfigured)
{
    // The windows entry must be picked although macos comes first. The scheme is matched without
    // regard to case, and the URL is handed on exactly as configured, with its escapes and query.
    VersionEnv env("1.9.0", R"({"latestVersion": "1.10.0", "releaseNotes": "修复\n改进", "isMandatory": true,
                                "downloads": {"macos": "https://dl.example.com/a.dmg",
                                              "windows": "HTTPS://dl.example.com/Tesmer%20Setup.exe?v=1.10"}})");
    LogCapture log;
    const std::optional<UpdateCheckResult> offer = runSync(env.service.checkForUpdate());
    ASSERT_TRUE(offer);
    EXPECT_EQ(*offer,
              (UpdateCheckResult{"1.10.0", "修复\n改进", true, "HTTPS://dl.example.com/Tesmer%20Setup.exe?v=1.10"}));
    EXPECT_TRUE(log.contains("[VersionService] New version available: 1.10.0"));

    // Each check reads the record current at the time.
    env.config.setConfig(parse(R"({"updateInfo": {"latestVersion": "1.9.0"}})").config);
    EXPECT_EQ(runSync(env.service.checkForUpdate()), std::nullopt);
    EXPECT_TRUE(log.contains("[VersionService] Already on latest version: 1.9.0"));
}

TEST(VersionService, AFailureOnTheWayGivesNoOffer)
{
    ManualClock clock;
    AppConfigService config;
    // The record offers a valid newer version, so the failing version source is the only thing
    // left that can prevent an offer.
    config.setConfig(
        parse(R"({"updateInfo": {"latestVersion": "9.0.0", "downloads": {"windows": "https://dl.example.com/a.exe"}}})")
            .config);
    VersionService service(clock, config, failingVersion);
    LogCapture log;
    EXPECT_EQ(runSync(service.checkForUpdate()), std::nullopt);
    // The exception ends inside checkForUpdate, which logs its text and returns no offer, so
    // callers need no handler for this case.
    EXPECT_TRUE(log.contains("[VersionService] Error checking for update: package info unavailable"));
}

TEST(VersionService, BuiltInVersionComesFromThePackage)
{
    const QString version = runSync(VersionService::builtInInstalledVersion());
    EXPECT_FALSE(version.isEmpty());
    // A single zero is what parseVersion gives for an empty text or one that is a lone non-number.
    EXPECT_NE(VersionService::parseVersion(version), (QList<qint64>{0}));
}

TEST(VersionService, AWaiterPassesWhenTheCheckCompletes)
{
    VersionEnv env;
    LogCapture log;
    env.service.beginUpdateCheck();
    auto waiter = startTask(env.service.waitForUpdateCheck());
    // One millisecond short of the limit, so the waiter must still be suspended and only the
    // completion can release it.
    env.clock.advance(4999ms);
    EXPECT_FALSE(waiter.done());
    env.service.completeUpdateCheck();
    EXPECT_TRUE(waiter.done());
    waiter.result();
    EXPECT_EQ(log.count(kGateCompleted), 1);
    EXPECT_FALSE(log.contains(kGateTimedOut));

    // A completed gate lets later waiters through at once.
    auto later = startTask(env.service.waitForUpdateCheck());
    EXPECT_TRUE(later.done());
}

TEST(VersionService, AWaiterGivesUpAfterFiveSeconds)
{
    VersionEnv env;
    LogCapture log;
    env.service.beginUpdateCheck();
    auto waiter = startTask(env.service.waitForUpdateCheck());
    env.clock.advance(4999ms);
    EXPECT_FALSE(waiter.done());
    // 4999 ms and 1 ms make exactly 5000 ms, so the limit itself already releases the waiter.
    env.clock.advance(1ms);
    EXPECT_TRUE(waiter.done());
    waiter.result();
    EXPECT_EQ(log.count(kGateTimedOut), 1);
    EXPECT_FALSE(log.contains(kGateCompleted));
}

TEST(VersionService, WithoutAGateWaitersPassAtOnceAndCompletingDoesNothing)
{
    VersionEnv env;
    LogCapture log;
    auto waiter = startTask(env.service.waitForUpdateCheck());
    EXPECT_TRUE(waiter.done());
    env.service.completeUpdateCheck();
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    // Passing without a gate must not leave a timeout timer on the clock.
    EXPECT_EQ(env.clock.pendingTimers(), 0);
}

TEST(VersionService, CompletingTwiceLogsOnce)
{
    VersionEnv env;
    LogCapture log;
    env.service.beginUpdateCheck();
    env.service.completeUpdateCheck();
    // The gate is already complete, so this call changes nothing and adds no log line.
    env.service.completeUpdateCheck();
    EXPECT_EQ(log.count(kGateCompleted), 1);

    // A new check opens a new gate that waits again.
    env.service.beginUpdateCheck();
    auto waiter = startTask(env.service.waitForUpdateCheck());
    EXPECT_FALSE(waiter.done());
    env.service.completeUpdateCheck();
    EXPECT_TRUE(waiter.done());
    // The log was not cleared, so the count covers both gates, one line each.
    EXPECT_EQ(log.count(kGateCompleted), 2);
}

TEST(VersionUpdateCheck, HandsOnTheOfferAndTheGate)
{
    VersionEnv env("1.0.0", R"({"latestVersion": "1.0.1", "releaseNotes": "n",
                                "downloads": {"windows": "https://dl.example.com/a.exe"}})");
    // The wrapper works on the same service, so a gate opened through it holds a waiter that waits
    // on the service directly.
    VersionUpdateCheck check(env.service);
    LogCapture log;
    check.beginUpdateCheck();
    // The wait has to start after the gate is opened. Without a gate it would pass at once and the
    // check below would prove nothing.
    auto waiter = startTask(env.service.waitForUpdateCheck());
    const std::optional<UpdateOffer> offer = runSync(check.checkForUpdate());
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->latestVersion, "1.0.1");
    EXPECT_EQ(offer->releaseNotes, "n");
    EXPECT_FALSE(offer->isMandatory);
    EXPECT_EQ(offer->downloadUrl, "https://dl.example.com/a.exe");
    // The offer is already there, yet the waiter is still held until completeUpdateCheck is
    // called.
    EXPECT_FALSE(waiter.done());
    check.completeUpdateCheck();
    EXPECT_TRUE(waiter.done());
    EXPECT_EQ(log.count(kGateCompleted), 1);

    // A default configuration carries no update record, so the same wrapper now returns no offer.
    env.config.setConfig(AppConfig{});
    EXPECT_EQ(runSync(check.checkForUpdate()), std::nullopt);
}
