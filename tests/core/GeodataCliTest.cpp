// tesmer-cli geo, run as a real child process with its own profile and data folders.
#include "GeodataTestEnv.h"
#include "ProfileEnv.h"

#include "util/Json.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace tamsel;
using namespace geotest;

namespace {

// The smallest database size accepted, 1,048,576 bytes; one byte less serves as the rejected
// neighbour.
constexpr qint64 kMiB = GeodataService::kMinMmdbSize;

QString cli()
{
    // The tool is looked up beside the test executable, so both have to be built into the same
    // folder.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tesmer-cli"));
}

// Each test gets its own temporary folder. It is declared before profile and data because both
// take their paths from it, and it is removed after them.
struct GeoCli : ::testing::Test {
    testutil::CommandResult run(const QStringList &args)
    {
        return testutil::runCommand(cli(), QStringList{"geo"} + args);
    }
    // One JSON value a line.
    static std::vector<Json> lines(const QByteArray &out)
    {
        std::vector<Json> values;
        // Output ending in a newline splits into a last empty part, which is skipped because an
        // empty text is not valid JSON.
        for (const QByteArray &line : out.split('\n'))
            if (!line.isEmpty())
                values.push_back(Json::parse(line.toStdString()));
        return values;
    }
    // The path is only named here, not created; a test that needs the folder beforehand makes it
    // itself.
    QString home() const { return dir.path() + QStringLiteral("/core"); }

    QTemporaryDir dir;
    coretest::ProfileEnv profile{dir.path() + QStringLiteral("/profile")};
    coretest::EnvValue data{"TAMSEL_DATA_DIR", dir.path() + QStringLiteral("/data")};
};

TEST_F(GeoCli, CheckAnswersValidity)
{
    const QString good = dir.path() + QStringLiteral("/good");
    const QString bad = dir.path() + QStringLiteral("/bad");
    testutil::writeFile(good, goodMmdb());
    testutil::writeFile(bad, mmdbBytes(kMiB - 1));
    // An invalid or absent file is an answer, not an error: the exit code stays 0 and only the
    // valid field changes.
    for (const auto &[file, valid] : {std::pair{good, true}, {bad, false}, {dir.path() + "/none", false}}) {
        const auto result = run({QStringLiteral("check"), file});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(lines(result.out).at(0), (Json{{"valid", valid}}));
    }
}

TEST_F(GeoCli, InitInstallsTheShippedFilesAndInfoDescribesThem)
{
    // Asked before anything is installed, info still succeeds. The comparison covers the whole
    // object, so a lastUpdate key would fail it as well.
    auto result = run({QStringLiteral("info"), QStringLiteral("--home"), home()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const Json missing = {
        {"exists", false}, {"size", 0}, {"sizeDisplay", "-"}, {"modified", nullptr}, {"modifiedDisplay", "-"}};
    EXPECT_EQ(lines(result.out).at(0), (Json{{"mmdb", missing}, {"geosite", missing}}));

    result = run({QStringLiteral("init"), QStringLiteral("--home"), home()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const Json out = lines(result.out).at(0);
    EXPECT_EQ(out["mmdbValid"], true);
    const Json &mmdb = out["info"]["mmdb"];
    EXPECT_EQ(mmdb["exists"], true);
    EXPECT_GE(mmdb["size"].get<qint64>(), kMiB);
    EXPECT_EQ(out["info"]["geosite"]["size"].get<qint64>(), QFileInfo(home() + "/GeoSite.dat").size());
    EXPECT_GE(out["info"]["geosite"]["size"].get<qint64>(), GeodataService::kMinGeoSiteSize);
    const QString modified = QString::fromStdString(mmdb["modified"].get<std::string>());
    // The text is parsed back and compared with the file's own time, which shows that the
    // milliseconds survive the trip through JSON.
    EXPECT_EQ(QDateTime::fromString(modified, Qt::ISODateWithMs), QFileInfo(home() + "/geoip.metadb").lastModified());
    // The first ten characters of the ISO text are its date, as in 2026-03-04 from
    // 2026-03-04T05:06:07.000.
    EXPECT_EQ(QString::fromStdString(mmdb["modifiedDisplay"].get<std::string>()), modified.left(10));
    // Copying the shipped files does not count as an update, so no update time may appear.
    EXPECT_FALSE(out["info"].contains("lastUpdate"));
    // Log lines go to the error stream, which keeps standard output parseable as JSON.
    EXPECT_TRUE(result.err.contains("[GeodataService] ✅ MMDB 复制并验证成功"));
}

TEST_F(GeoCli, MirrorsFollowTheRegion)
{
    const auto china = run({QStringLiteral("mirrors"), QStringLiteral("--region"), QStringLiteral("china")});
    const auto overseas = run({QStringLiteral("mirrors"), QStringLiteral("--region"), QStringLiteral("overseas")});
    ASSERT_EQ(china.exitCode, 0);
    const Json c = lines(china.out).at(0);
    const Json o = lines(overseas.out).at(0);
    const GeodataSettings built = GeodataSettings::builtIn();
    // Each pair holds the local file name, used as the key, and the remote name put after the
    // prefix; they differ in case for the site list.
    for (const auto &[key, name] : {std::pair{"geoip.metadb", "geoip.metadb"}, {"GeoSite.dat", "geosite.dat"}}) {
        Json expected = Json::array();
        for (const QString &prefix : built.mirrorPrefixes)
            expected.push_back((prefix + QString::fromUtf8(name)).toStdString());
        EXPECT_EQ(o[key], expected);
        // With the three built-in prefixes the order for China is exactly the overseas order
        // backwards, so one expected list serves both checks.
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(c[key], expected);
    }
}

TEST_F(GeoCli, UpdateReportsProgressAndTheResult)
{
    testutil::HttpFixtureServer bad;
    testutil::HttpFixtureServer good;
    // The first mirror answers 404 to everything, so success requires the tool to move on to the
    // second.
    bad.setDefaultReply(Reply::notFound());
    good.route("GET", "/geoip.metadb", Reply::text(goodMmdb('u')));
    // 520,000 bytes lies just above the 512,000 byte minimum for the site list.
    good.route("GET", "/geosite.dat", Reply::text(QByteArray(520'000, 'g')));
    QDir().mkpath(home());
    // The child answers while this loop serves its requests.
    struct Case {
        bool all;
        int progressLines;
    };
    // Updating the database alone reports progress events before the result, while --all prints
    // the result and nothing else; progressLines tells the two apart.
    for (const Case &c : {Case{false, 1}, Case{true, 0}}) {
        SCOPED_TRACE(c.all);
        QStringList args{QStringLiteral("update"),   QStringLiteral("--home"), home(),
                         QStringLiteral("--mirror"), bad.url("/").toString(),  QStringLiteral("--mirror"),
                         good.url("/").toString()};
        if (c.all)
            args << QStringLiteral("--all");
        const auto result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        const std::vector<Json> out = lines(result.out);
        ASSERT_GE(out.size(), 1u);
        // The bound i + 1 leaves out the last line, which has to be the result.
        for (size_t i = 0; i + 1 < out.size(); ++i)
            EXPECT_EQ(out[i]["event"], "progress");
        // The event right before the result must report the full fraction, so a reader sees the
        // download complete before it sees the outcome.
        if (c.progressLines)
            EXPECT_EQ(out[out.size() - 2]["fraction"], 1.0);
        else
            EXPECT_EQ(out.size(), 1u);
        const Json &last = out.back();
        EXPECT_EQ(last["event"], "result");
        EXPECT_EQ(last["ok"], true);
        EXPECT_TRUE(last["lastUpdateTime"].is_number_integer());
        // Only the background kind tests the release age.
        EXPECT_EQ(last["lastCheckTime"].is_null(), true);
        EXPECT_EQ(last["info"]["mmdb"]["size"], goodMmdb().size());
        EXPECT_TRUE(last["info"].contains("lastUpdateDisplay"));
        EXPECT_EQ(testutil::readFile(home() + "/geoip.metadb"), goodMmdb('u'));
        // Proves that the failing mirror was really asked, and not passed over in favour of the
        // good one.
        EXPECT_EQ(bad.requestsTo("/geoip.metadb").isEmpty(), false);
    }
    // By now the --all run has finished, so the site list from the second mirror must be in place
    // under its local name.
    EXPECT_EQ(testutil::readFile(home() + "/GeoSite.dat"), QByteArray(520'000, 'g'));
}

TEST_F(GeoCli, FailedUpdateExitsOne)
{
    testutil::HttpFixtureServer bad;
    bad.setDefaultReply(Reply::notFound());
    const auto result = run({QStringLiteral("update"), QStringLiteral("--home"), home(), QStringLiteral("--mirror"),
                             bad.url("/").toString()});
    // A failed download exits with 1 and still prints a result object, unlike bad input, which
    // exits with 2 and prints nothing to standard output.
    EXPECT_EQ(result.exitCode, 1);
    const Json last = lines(result.out).back();
    EXPECT_EQ(last["ok"], false);
    EXPECT_TRUE(last["lastUpdateTime"].is_null());
    // Home was not created beforehand, and a failed update must not leave a database there.
    EXPECT_EQ(last["info"]["mmdb"]["exists"], false);
}

TEST_F(GeoCli, BadInputExitsTwoWithOneLine)
{
    const QString file = dir.path() + QStringLiteral("/file");
    testutil::writeFile(file, "x");
    // Covers a missing argument, an unknown option, an unknown region, a scheme other than HTTP, a
    // malformed address, a home that cannot be created because its parent is a regular file, and a
    // surplus argument.
    const QList<QStringList> cases = {
        {QStringLiteral("check")},
        {QStringLiteral("info"), QStringLiteral("--bogus")},
        {QStringLiteral("mirrors"), QStringLiteral("--region"), QStringLiteral("mars")},
        {QStringLiteral("update"), QStringLiteral("--mirror"), QStringLiteral("ftp://example.com/")},
        {QStringLiteral("update"), QStringLiteral("--mirror"), QStringLiteral("not a url")},
        {QStringLiteral("init"), QStringLiteral("--home"), file + QStringLiteral("/below")},
        {QStringLiteral("update"), QStringLiteral("--all"), QStringLiteral("extra")},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const auto result = run(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.out.isEmpty());
        // Exactly one newline means one message line, without a usage text after it.
        EXPECT_EQ(result.err.count('\n'), 1) << result.err.toStdString();
    }
}

}  // namespace
