/*
 * Checks the parts of GeodataService around the downloads: validation of a database file,
 * installation from the shipped assets, the background timers, the test for a due update, mirror
 * order and the file description. Installation comes first in the flow, and its result decides
 * whether the first timed run updates at once or goes through the due test. That test works on two
 * stored times, the last check and the last update, which the timed runs share. Time comes from a
 * manual clock, so limits are tried to the millisecond.
 */
#include "GeodataTestEnv.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

using namespace tamsel;
using namespace geotest;
using namespace std::chrono_literals;

namespace {

// 1,048,576 bytes, the lower size limit, used to build files exactly on it and one byte under.
constexpr qint64 kMiB = GeodataService::kMinMmdbSize;
// Milliseconds, the unit of the stored times; the LL suffix keeps the products in 64 bits.
constexpr qint64 kHour = 60LL * 60 * 1000;

// The marker's place is counted from the start of the last 256 bytes, so -1 puts its first byte
// just outside that window.
struct ValidateCase {
    const char *name;
    qsizetype size;
    qsizetype markerAt;  // within the last 256 bytes
    QByteArray marker;
    bool valid;
};

TEST(GeodataValidateTest, AcceptsOnlyLargeFilesWithTheMarkerInTheTail)
{
    // As long as the real marker but with a wrong last letter, so a match on the beginning alone
    // would be caught.
    const QByteArray damaged = QByteArrayLiteral("\xAB\xCD\xEF"
                                                 "MaxMind.con");
    // The marker has 14 bytes, so a start at 242 makes it end with byte 256 of the window. That
    // start is refused and 241 is the last one counted. In a MaxMind database the metadata follows
    // the marker, so a marker at the very end has nothing after it.
    const ValidateCase cases[] = {
        {"one byte under 1 MiB", kMiB - 1, 0, kMarker, false},
        {"exactly 1 MiB", kMiB, 0, kMarker, true},
        {"marker at the window's last counted start", kMiB, 241, kMarker, true},
        {"marker ending at the last byte", kMiB, 242, kMarker, false},
        {"marker starting one byte before the window", kMiB, -1, kMarker, false},
        {"damaged marker", kMiB, 100, damaged, false},
        {"no marker", kMiB + 10, 300, kMarker, false},
    };
    QTemporaryDir dir;
    for (const ValidateCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + QStringLiteral("/db.mmdb");
        testutil::writeFile(path, mmdbBytes(c.size, c.markerAt, c.marker));
        // Created anew for each case, so a message from an earlier one cannot satisfy the check.
        LogCapture logs;
        EXPECT_EQ(GeodataService::validateMmdb(path), c.valid);
        // Only a large file without the marker says why.
        EXPECT_EQ(logs.contains(QStringLiteral("[GeodataService] MMDB 文件缺少有效标记")), !c.valid && c.size >= kMiB);
    }
}

TEST(GeodataValidateTest, MissingFileAndFolderAreInvalid)
{
    QTemporaryDir dir;
    LogCapture logs;
    EXPECT_FALSE(GeodataService::validateMmdb(dir.path() + QStringLiteral("/none")));
    // A folder has to be refused like a missing file, without the message about the marker, as
    // there was no content to search.
    EXPECT_FALSE(GeodataService::validateMmdb(dir.path()));
    EXPECT_FALSE(logs.contains(QStringLiteral("缺少有效标记")));
}

TEST(GeodataInitTest, FirstStartCopiesBothFilesFromTheAssets)
{
    GeodataEnv env;
    GeodataService &service = env.service();
    // The result of install says whether a network update is needed, so false is the good outcome
    // here.
    EXPECT_FALSE(service.install());
    EXPECT_EQ(testutil::readFile(env.mmdb()), goodMmdb('a'));
    EXPECT_EQ(testutil::readFile(env.geoSite()), QByteArray(600'000, 's'));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] MMDB 不存在，从 assets 复制...")));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] ✅ MMDB 复制并验证成功")));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] ✅ GeoSite 复制成功")));
    EXPECT_TRUE(env.leftovers().isEmpty());
}

TEST(GeodataInitTest, ValidDatabaseAndExistingSiteListStayAsTheyAre)
{
    GeodataEnv env;
    QDir().mkpath(env.home());
    testutil::writeFile(env.mmdb(), goodMmdb('k'));
    // Much smaller than the 512,000 bytes asked of a downloaded site list; an installed one is
    // tested for existence only, so it stays.
    testutil::writeFile(env.geoSite(), "tiny, never examined");
    EXPECT_FALSE(env.service().install());
    EXPECT_EQ(testutil::readFile(env.mmdb()), goodMmdb('k'));
    EXPECT_EQ(testutil::readFile(env.geoSite()), "tiny, never examined");
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] ✅ MMDB 验证通过")));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] GeoSite 已存在")));
}

TEST(GeodataInitTest, InvalidDatabaseIsRestoredOrLeftForTheNetwork)
{
    struct Case {
        const char *name;
        QByteArray asset;
        bool needsUpdate;
        const char *log;
    };
    // In both cases the asset replaces the broken file. The result depends on validating it again
    // after the copy: an asset without a usable marker still leaves an update to be done.
    const Case cases[] = {
        {"valid asset", goodMmdb('a'), false, "[GeodataService] ✅ MMDB 从 assets 恢复成功"},
        {"invalid asset", mmdbBytes(kMiB, 300), true,
         "[GeodataService] ⚠️ assets 恢复后仍无效，将通过网络更新"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GeodataEnv env;
        // The asset is exchanged before install runs, since that is when it is read.
        testutil::writeFile(env.assets() + QStringLiteral("/geoip.metadb"), c.asset);
        QDir().mkpath(env.home());
        testutil::writeFile(env.mmdb(), "broken");
        EXPECT_EQ(env.service().install(), c.needsUpdate);
        EXPECT_TRUE(
            env.logs.contains(QStringLiteral("[GeodataService] ⚠️ MMDB 无效，尝试从 assets 恢复...")));
        EXPECT_TRUE(env.logs.contains(QString::fromUtf8(c.log)));
        EXPECT_EQ(testutil::readFile(env.mmdb()), c.asset);
        EXPECT_TRUE(env.leftovers().isEmpty());
    }
}

TEST(GeodataInitTest, MissingAssetFailsTheInstallationAndAsksForAnUpdate)
{
    GeodataEnv env;
    QFile::remove(env.assets() + QStringLiteral("/geoip.metadb"));
    // A failed copy does not throw out of install; it is logged and turned into a request for an
    // update.
    EXPECT_TRUE(env.service().install());
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] Copy geoip.metadb failed: ")));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] 初始化失败: ")));
    EXPECT_FALSE(QFileInfo::exists(env.mmdb()));
    EXPECT_TRUE(env.leftovers().isEmpty());
}

TEST(GeodataInitTest, AssetCopyThatCannotReplaceLeavesTheOldFile)
{
    GeodataEnv env;
    // The folder at the target path is not empty, so the copied file cannot be moved over it. The
    // folder must survive and the temporary copy must go.
    QDir().mkpath(env.mmdb() + QStringLiteral("/in-the-way"));
    EXPECT_TRUE(env.service().install());
    EXPECT_TRUE(QFileInfo(env.mmdb() + QStringLiteral("/in-the-way")).isDir());
    EXPECT_TRUE(env.leftovers().isEmpty());
}

// The 30 s start and the 12 h ticks, against a mirror that has nothing.
struct TimerFixture : ::testing::Test {
    void SetUp() override
    {
        // An immediate 404 ends every run through the failure path without waiting for a time
        // limit.
        server.setDefaultReply(Reply::notFound());
        // Ends in a slash because the remote file names are appended directly.
        prefix = server.url("/").toString();
    }
    testutil::HttpFixtureServer server;
    QString prefix;
};

TEST_F(TimerFixture, ValidInstallationRunsTheDueTestAfterThirtySeconds)
{
    GeodataEnv env;
    GeodataService &service = env.service({prefix});
    // Installs the files and starts the timers on the manual clock, so nothing timed happens until
    // the test advances it.
    testutil::runSync(service.init());
    EXPECT_TRUE(service.isInitialised());
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] ✅ 后台自动更新已启用")));
    // One millisecond short of the 30 s delay, so the due test may not have run yet; the next
    // advance completes it.
    env.clock.advance(29'999ms);
    EXPECT_FALSE(env.logs.contains(QStringLiteral("检查 Geodata 更新")));
    env.clock.advance(1ms);
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] 🔍 检查 Geodata 更新...")));
    // The timer fires inside advance, but the requests need the event loop, so the end of the run
    // is awaited.
    EXPECT_TRUE(testutil::waitUntil([&] { return env.logs.contains(QStringLiteral("后台更新失败，12 小时后重试")); }));
    // Never downloaded: both files were asked for; the failure leaves no times behind.
    EXPECT_EQ(server.requestsTo("/geoip.metadb").size(), 1);
    EXPECT_EQ(server.requestsTo("/geosite.dat").size(), 1);
    // The due test stores the check time when it runs, so its absence shows that a failed run
    // takes it back. If it stayed, the tick 12 h later would fall within the one-day limit and be
    // skipped.
    EXPECT_FALSE(env.preferences.value(GeodataService::kLastCheckKey));
    EXPECT_FALSE(env.preferences.value(GeodataService::kLastUpdateKey));
    EXPECT_EQ(server.lastRequest().header("User-Agent"), "tesmer/9.9.9 (test)");

    // The next 12 h tick tests again.
    env.clock.advance(Millis(12 * kHour));
    EXPECT_TRUE(testutil::waitUntil([&] { return env.logs.count(QStringLiteral("后台更新失败")) == 2; }));
    // One more request for the database shows that the tick led to a real attempt and not just to
    // a log line.
    EXPECT_EQ(server.requestsTo("/geoip.metadb").size(), 2);

    // A second init does nothing.
    env.logs.clear();
    // A second start would double the timers, so the call must return without installing or
    // logging anything.
    testutil::runSync(service.init());
    EXPECT_TRUE(env.logs.lines().isEmpty());
}

TEST_F(TimerFixture, InvalidInstallationUpdatesWithoutTheDueTest)
{
    GeodataEnv env;
    // Without its asset the database cannot be installed, so install asks for an update and the
    // first timed run takes the direct path.
    QFile::remove(env.assets() + QStringLiteral("/geoip.metadb"));
    // A recent check would stop the due test; the first run must not care.
    env.preferences.setValue(GeodataService::kLastCheckKey, env.clock.nowMs());
    GeodataService &service = env.service({prefix});
    testutil::runSync(service.init());
    env.clock.advance(30s);
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] 🔄 检测到无效文件，立即触发静默更新")));
    EXPECT_FALSE(env.logs.contains(QStringLiteral("检查 Geodata 更新")));
    // Reaching the site list shows that a failed database does not end the run; after that the
    // test waits for the busy flag to clear.
    EXPECT_TRUE(testutil::waitUntil([&] { return env.logs.contains(QStringLiteral("📥 开始下载 GeoSite...")); }));
    EXPECT_TRUE(testutil::waitUntil([&] { return !service.isUpdating(); }));
    // There is one mirror, so a single request means that the file is not tried twice within a
    // run.
    EXPECT_EQ(server.requestsTo("/geoip.metadb").size(), 1);
}

// Each case sets the age of the stored times, where nullopt leaves the key unset. One day and
// seven days are the two limits tried.
TEST(GeodataDueTest, LimitsOfADayAndAWeek)
{
    struct Case {
        const char *name;
        std::optional<qint64> lastCheckAgo;
        std::optional<qint64> lastUpdateAgo;
        bool due;
        bool checkRewritten;
        const char *log;
    };
    const qint64 day = 24 * kHour;
    // A check 24 h old no longer blocks, while an update must be older than 7 days: 604,800,000 ms
    // is not yet due and 604,800,001 is. The negative age puts the last case far into the future,
    // beyond the range accepted for a time; that is logged and counts as not due.
    const Case cases[] = {
        {"checked 23 h ago", 23 * kHour, std::nullopt, false, false, "距离上次检查不足 1 天，跳过"},
        {"checked 24 h ago, never updated", day, std::nullopt, true, true, "从未下载过 Geodata，需要更新"},
        {"updated exactly 7 days ago", std::nullopt, 7 * day, false, true, nullptr},
        {"updated 7 days and 1 ms ago", std::nullopt, 7 * day + 1, true, true, "，已超过 7 天"},
        {"update time out of range", std::nullopt, -9'000'000'000'000'000, false, true, "检查更新状态失败: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GeodataEnv env;
        GeodataService &service = env.service();
        const qint64 now = env.clock.nowMs();
        // Without a stored check this equals now, but it is compared only in the case that sets
        // one.
        const qint64 oldCheck = now - c.lastCheckAgo.value_or(0);
        if (c.lastCheckAgo)
            env.preferences.setValue(GeodataService::kLastCheckKey, oldCheck);
        if (c.lastUpdateAgo)
            env.preferences.setValue(GeodataService::kLastUpdateKey, now - *c.lastUpdateAgo);
        // The call also writes: once the one-day limit is passed it stores the current time as the
        // last check, whatever it then answers.
        EXPECT_EQ(service.isUpdateDue(), c.due);
        const std::optional<qint64> check = env.preferences.getInt(GeodataService::kLastCheckKey);
        if (c.checkRewritten)
            EXPECT_EQ(check, now);
        else
            EXPECT_EQ(check, oldCheck);
        if (c.log) {
            EXPECT_TRUE(env.logs.contains(QString::fromUtf8(c.log)));
        }
    }
}

TEST(GeodataDueTest, UpdateAgeIsLoggedInLocalTime)
{
    GeodataEnv env;
    GeodataService &service = env.service();
    // Eight days, safely past the limit of seven, so the branch that logs the date is taken.
    const qint64 last = env.clock.nowMs() - 8LL * 24 * kHour;
    env.preferences.setValue(GeodataService::kLastUpdateKey, last);
    EXPECT_TRUE(service.isUpdateDue());
    // The expected text is built in the zone of the machine running the test, so the result does
    // not depend on where it runs.
    const QString text =
        QDateTime::fromMSecsSinceEpoch(last).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    EXPECT_TRUE(
        env.logs.contains(QStringLiteral("[GeodataService] 上次更新: ") + text + QStringLiteral("，已超过 7 天")));
}

TEST(GeodataMirrorTest, OrderFollowsTheRegion)
{
    GeodataEnv env;
    // Two CDN hosts, the release host and one host of no known kind, so a single list shows where
    // each kind ends up.
    GeodataService &service = env.service({QStringLiteral("https://github.com/o/r/releases/download/latest/"),
                                           QStringLiteral("https://cdn.jsdelivr.net/gh/o/r@release/"),
                                           QStringLiteral("https://fastly.jsdelivr.net/gh/o/r@release/"),
                                           QStringLiteral("http://127.0.0.1:9/")});
    const QStringList urls = service.mirrorUrls(QStringLiteral("geosite.dat"));
    ASSERT_EQ(urls.size(), 4);
    EXPECT_EQ(urls[0], QStringLiteral("https://github.com/o/r/releases/download/latest/geosite.dat"));

    env.region.china = true;
    // For China the two CDN hosts come first in reverse order, then the release host, and the
    // unknown host stays last: indices 2, 1, 0, 3.
    EXPECT_EQ(service.orderMirrors(urls), (QStringList{urls[2], urls[1], urls[0], urls[3]}));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] 🇨🇳 中国地区，优先使用 jsDelivr 镜像")));
    env.region.china = false;
    // Outside China the given order already has the direct release link first and is kept.
    EXPECT_EQ(service.orderMirrors(urls), urls);
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] 🌍 海外地区，优先使用 GitHub 直链")));
    // Unknown hosts keep their given order in both regions.
    const QStringList local{QStringLiteral("http://127.0.0.1:1/a"), QStringLiteral("http://127.0.0.1:2/b")};
    // Hosts of equal rank must not change places, or the order of custom mirrors would be lost.
    EXPECT_EQ(service.orderMirrors(local), local);
    env.region.china = true;
    EXPECT_EQ(service.orderMirrors(local), local);
}

TEST(GeodataMirrorTest, BuiltInPrefixesAreTheReleaseAndTheCdnsTwoHosts)
{
    const GeodataSettings settings = GeodataSettings::builtIn();
    ASSERT_EQ(settings.mirrorPrefixes.size(), 3);
    // The host names used for sorting are kept apart from the prefixes, so this check stops the
    // two from drifting apart.
    EXPECT_EQ(settings.hostingHost, QUrl(settings.mirrorPrefixes[0]).host());
    EXPECT_EQ(settings.cdnHosts.size(), 2);
    for (const QString &prefix : settings.mirrorPrefixes)
        EXPECT_EQ(QUrl(prefix).scheme(), QStringLiteral("https"));
}

TEST(GeodataInfoTest, DescribesMissingAndPresentFiles)
{
    GeodataEnv env;
    GeodataService &service = env.service();
    QVariantMap info = testutil::runSync(service.fileInfo());
    for (const QString &key : {QStringLiteral("mmdb"), QStringLiteral("geosite")}) {
        const QVariantMap d = info.value(key).toMap();
        EXPECT_FALSE(d.value(QStringLiteral("exists")).toBool());
        EXPECT_EQ(d.value(QStringLiteral("size")).toLongLong(), 0);
        EXPECT_EQ(d.value(QStringLiteral("sizeDisplay")).toString(), QStringLiteral("-"));
        // A missing file still has the modified key, with a null value; testing the key by itself
        // tells that from an absent one.
        EXPECT_TRUE(d.contains(QStringLiteral("modified")));
        EXPECT_TRUE(d.value(QStringLiteral("modified")).isNull());
        EXPECT_EQ(d.value(QStringLiteral("modifiedDisplay")).toString(), QStringLiteral("-"));
    }
    // This key appears only once an update time is stored, as the second half of the test shows.
    EXPECT_FALSE(info.contains(QStringLiteral("lastUpdate")));

    service.install();
    // Built in local time, so the date shown is 2026-03-04 in whichever zone the test runs.
    const QDateTime updated(QDate(2026, 3, 4), QTime(5, 6, 7));
    env.preferences.setValue(GeodataService::kLastUpdateKey, updated.toMSecsSinceEpoch());
    info = testutil::runSync(service.fileInfo());
    const QVariantMap mmdb = info.value(QStringLiteral("mmdb")).toMap();
    EXPECT_TRUE(mmdb.value(QStringLiteral("exists")).toBool());
    EXPECT_EQ(mmdb.value(QStringLiteral("size")).toLongLong(), goodMmdb().size());
    EXPECT_EQ(mmdb.value(QStringLiteral("sizeDisplay")).toString(), QStringLiteral("1.00 MB"));
    // The file was written during the test, so its date is not fixed and is compared through the
    // service's own formatter.
    EXPECT_EQ(mmdb.value(QStringLiteral("modifiedDisplay")).toString(),
              GeodataService::formatDate(QFileInfo(env.mmdb()).lastModified()));
    // 600,000 bytes divided by 1,048,576 gives 0.572, shown with two decimals.
    EXPECT_EQ(info.value(QStringLiteral("geosite")).toMap().value(QStringLiteral("sizeDisplay")).toString(),
              QStringLiteral("0.57 MB"));
    EXPECT_EQ(info.value(QStringLiteral("lastUpdate")).toDateTime(), updated);
    EXPECT_EQ(info.value(QStringLiteral("lastUpdateDisplay")).toString(), QStringLiteral("2026-03-04"));
}

TEST(GeodataInfoTest, UnusableHomeReportsBothMissing)
{
    GeodataEnv env;
    // A regular file occupies the path of the home folder, so looking up the files there fails as
    // a whole.
    testutil::writeFile(env.home(), "a file where the folder should be");
    const QVariantMap info = testutil::runSync(env.service().fileInfo());
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] 获取文件信息失败: ")));
    // After such a failure each map holds nothing but exists; a file that is merely missing also
    // has the size and date keys.
    EXPECT_EQ(info.value(QStringLiteral("mmdb")).toMap(), (QVariantMap{{QStringLiteral("exists"), false}}));
    EXPECT_EQ(info.value(QStringLiteral("geosite")).toMap(), (QVariantMap{{QStringLiteral("exists"), false}}));
}

TEST(GeodataInfoTest, DateTextPadsMonthAndDayButNotTheYear)
{
    // Month 1 and day 9 get a leading zero, but the year 987 stays at three digits, which a plain
    // yyyy pattern would pad to 0987.
    EXPECT_EQ(GeodataService::formatDate(QDateTime(QDate(2026, 1, 9), QTime(23, 59))), QStringLiteral("2026-01-09"));
    EXPECT_EQ(GeodataService::formatDate(QDateTime(QDate(987, 11, 30), QTime(0, 0))), QStringLiteral("987-11-30"));
}

}  // namespace
