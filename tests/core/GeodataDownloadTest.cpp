/*
 * Exercises the download side of GeodataService against local HTTP servers that misbehave on
 * request. The fixture installs old files, gives the second mirror good ones and lets each test
 * choose what the first one answers. Files are filled with a different letter per source, so their
 * content tells which one won. Time limits run on a manual clock: a test waits until the transfer
 * has reached a known point, moves the clock, and then lets the task finish. User updates and
 * background downloads are separate paths with their own log texts, so many failures are tried on
 * both.
 */
#include "GeodataTestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <vector>

using namespace tamsel;
using namespace geotest;
using namespace std::chrono_literals;

namespace {

// 1,048,576 bytes, the smallest accepted database, here also the unit for cut points and progress
// steps.
constexpr qint64 kMiB = GeodataService::kMinMmdbSize;

// The body in chunked transfer coding: no length is announced.
Reply withoutLength(const QByteArray &body)
{
    Reply reply;
    reply.withHeader("Transfer-Encoding", "chunked");
    // A body of 1,048,576 bytes becomes ten chunks of 100,000 (186a0 in hex) and a last one of
    // 48,576 (bdc0).
    for (qsizetype at = 0; at < body.size(); at += 100'000) {
        const QByteArray part = body.mid(at, 100'000);
        reply.body += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    // The chunk of size zero marks the end of the body; without it the client would take the
    // transfer as incomplete.
    reply.body += "0\r\n\r\n";
    return reply;
}

// Two mirrors: the first answers as the case says, the second has a good file.
struct DownloadFixture : ::testing::Test {
    // Also called directly by the looping tests to put the old files back, so it has to stay
    // repeatable.
    void SetUp() override
    {
        QDir().mkpath(env.home());
        testutil::writeFile(env.mmdb(), goodMmdb('o'));
        testutil::writeFile(env.geoSite(), QByteArray(600'000, 'o'));
        second.route("GET", "/geoip.metadb", Reply::text(goodMmdb('n')));
        second.route("GET", "/geosite.dat", Reply::text(QByteArray(700'000, 'n')));
    }
    // Both mirrors are on the loopback address, a host the region ordering does not know, so they
    // are tried in the order given.
    GeodataService &service() { return env.service({first.url("/").toString(), second.url("/").toString()}); }
    // Downloads grow under this name beside the target, so its size shows how much has reached the
    // disk while the old database stays readable.
    QString temporary() const { return env.mmdb() + QStringLiteral(".tmp"); }

    GeodataEnv env;
    testutil::HttpFixtureServer first;
    testutil::HttpFixtureServer second;
};

// One way for the first mirror to fail. An empty drive means the failure comes without moving the
// clock, and a null backgroundLog means the background path has no log text to check.
struct FailureCase {
    const char *name;
    Reply reply;
    // Moves the clock once the first mirror is under way.
    std::function<void(DownloadFixture &)> drive;
    const char *userLog;
    const char *backgroundLog;
};

std::vector<FailureCase> failureCases()
{
    const QByteArray good = goodMmdb('f');
    // Lets the transfer stall after it began: the stall limit counts from the last data received,
    // so the data has to be in before the clock jumps.
    const auto waitForBytes = [](DownloadFixture &f) {
        // All of the sent part in, bar what may sit in the file's buffer.
        ASSERT_TRUE(testutil::waitUntil([&] { return QFileInfo(f.temporary()).size() >= 600'000 - 65'536; }));
        // Gives the rest of the sent bytes time to be read; bytes still arriving after the jump
        // would count as fresh data.
        testutil::processEvents(100ms);
        f.env.clock.advance(GeodataService::kStallTimeout);
    };
    // The request must have reached the server first, so that the jump of 60 s falls into the wait
    // for the response head.
    const auto waitForRequest = [](DownloadFixture &f) {
        ASSERT_TRUE(f.first.waitForRequests(1));
        f.env.clock.advance(GeodataService::kHeadTimeout);
    };
    // The cases fail at different stages: status, size, validation, early close, and the two time
    // limits. The invalid file has the full size, but its marker starts at 250 in the last 256
    // bytes, past 241, the last start accepted.
    return {
        {"404", Reply::notFound(), {}, "[GeodataService] HTTP 404", nullptr},
        {"too small",
         Reply::text(mmdbBytes(kMiB - 1)),
         {},
         "[GeodataService] 文件太小，跳过",
         "[GeodataService] ⚠️ 文件太小 (1048575B)，跳过"},
        {"invalid",
         Reply::text(mmdbBytes(kMiB, 250)),
         {},
         "[GeodataService] MMDB 文件无效，保留旧文件",
         "[GeodataService] ⚠️ 下载的 MMDB 文件无效，保留旧文件"},
        {"truncated",
         Reply::text(good).cutAfter(good.size() - 1000),
         {},
         "[GeodataService] ❌ 下载失败: ",
         "[GeodataService] 下载异常: "},
        {"stalled body", Reply::text(good).stallingBody(600'000), waitForBytes,
         "[GeodataService] ❌ 下载失败: no data for 30 s", "[GeodataService] 下载异常: no data for 30 s"},
        {"no answer", Reply::silent(), waitForRequest, "[GeodataService] ❌ 下载失败: no response head within 60 s",
         "[GeodataService] 下载异常: no response head within 60 s"},
    };
}

TEST_F(DownloadFixture, UserUpdateTakesTheNextMirrorAfterABadOne)
{
    for (const FailureCase &c : failureCases()) {
        SCOPED_TRACE(c.name);
        SetUp();
        first.clearRoutes();
        // Requests from the round before would satisfy waitForRequests(1) at once, and the clock
        // would move too early.
        first.clearRequests();
        first.setDefaultReply(c.reply);
        // Removed so that the time found afterwards must come from this round.
        env.preferences.remove(GeodataService::kLastUpdateKey);
        env.logs.clear();
        GeodataService &s = service();
        // The task is kept while drive runs, because drive waits for requests and bytes which the
        // task has to produce before runSync takes it over.
        auto task = s.updateGeoIp();
        if (c.drive)
            c.drive(*this);
        EXPECT_TRUE(testutil::runSync(std::move(task)));
        EXPECT_TRUE(env.logs.contains(QString::fromUtf8(c.userLog)));
        EXPECT_EQ(testutil::readFile(env.mmdb()), goodMmdb('n'));
        // The manual clock stands still after the download, so the stored time can be compared
        // exactly.
        EXPECT_EQ(env.preferences.getInt(GeodataService::kLastUpdateKey), env.clock.nowMs());
        // Updates asked for by the user leave the check time alone; it belongs to the background
        // test for release age.
        EXPECT_FALSE(env.preferences.value(GeodataService::kLastCheckKey));
        EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] ✅ MMDB 更新成功 (1.00 MB)")));
        EXPECT_TRUE(env.leftovers().isEmpty());
        EXPECT_FALSE(s.isUpdating());
        // Silent and stalled replies keep their connections open, so they are dropped before the
        // next round.
        first.closeConnections();
    }
}

TEST_F(DownloadFixture, BackgroundDownloadTakesTheNextMirrorAfterABadOne)
{
    for (const FailureCase &c : failureCases()) {
        SCOPED_TRACE(c.name);
        SetUp();
        first.clearRoutes();
        first.setDefaultReply(c.reply);
        first.clearRequests();
        env.logs.clear();
        GeodataService &s = service();
        // Same mirrors and failures as for the user update, but through the background path, which
        // has its own messages.
        auto task = s.downloadGeoIp();
        if (c.drive)
            c.drive(*this);
        EXPECT_TRUE(testutil::runSync(std::move(task)));
        if (c.backgroundLog) {
            EXPECT_TRUE(env.logs.contains(QString::fromUtf8(c.backgroundLog)));
        }
        EXPECT_EQ(testutil::readFile(env.mmdb()), goodMmdb('n'));
        EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] ✅ GeoIP 更新成功 (1.00 MB)")));
        EXPECT_TRUE(env.leftovers().isEmpty());
        first.closeConnections();
    }
}

TEST_F(DownloadFixture, AllMirrorsFailingKeepTheOldFile)
{
    first.setDefaultReply(Reply::text(mmdbBytes(kMiB, 250)));
    second.clearRoutes();
    // The first mirror delivers a complete file that fails validation and the second breaks off in
    // the body, so neither kind of failure may touch the old file.
    second.setDefaultReply(Reply::text(goodMmdb()).cutAfter(kMiB));
    GeodataService &s = service();
    EXPECT_FALSE(testutil::runSync(s.updateGeoIp()));
    EXPECT_FALSE(testutil::runSync(s.downloadGeoIp()));
    // One line from each of the two calls, written after the last mirror has failed.
    EXPECT_EQ(env.logs.count(QStringLiteral("[GeodataService] ❌ 所有镜像都失败")), 2);
    EXPECT_EQ(testutil::readFile(env.mmdb()), goodMmdb('o'));
    EXPECT_FALSE(env.preferences.value(GeodataService::kLastUpdateKey));
    EXPECT_TRUE(env.leftovers().isEmpty());
    EXPECT_FALSE(s.isUpdating());
}

TEST_F(DownloadFixture, ProgressFollowsTheAnnouncedLength)
{
    first.setDefaultReply(Reply::text(goodMmdb('p')));
    std::vector<double> fractions;
    GeodataService::Progress progress = [&](double f) { fractions.push_back(f); };
    EXPECT_TRUE(testutil::runSync(service().updateGeoIp(progress)));
    ASSERT_FALSE(fractions.empty());
    // The end must be reported as exactly 1, the values may not go backwards, and no report of 0
    // comes before the first data.
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions.front(), 0.0);
    EXPECT_TRUE(second.requests().isEmpty());
}

TEST_F(DownloadFixture, WithoutALengthThereIsNoProgressButTheDownloadWorks)
{
    first.setDefaultReply(withoutLength(goodMmdb('c')));
    int calls = 0;
    GeodataService::Progress progress = [&](double) { ++calls; };
    EXPECT_TRUE(testutil::runSync(service().updateGeoIp(progress)));
    // The fraction needs the announced length as its divisor; with none, the callback is not
    // called at all.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(testutil::readFile(env.mmdb()), goodMmdb('c'));
}

TEST_F(DownloadFixture, BackgroundProgressIsLoggedAtEachMebibyte)
{
    // Two and a half mebibytes, 2,621,440 bytes, pass the marks at 1 and 2 MiB, so at most two
    // progress lines can appear.
    const QByteArray big = mmdbBytes(kMiB * 5 / 2);
    struct Case {
        const char *name;
        Reply reply;
        int logs;
    };
    const Case cases[] = {{"with a length", Reply::text(big), 2}, {"without a length", withoutLength(big), 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        first.setDefaultReply(c.reply);
        env.logs.clear();
        const QString target = env.home() + QStringLiteral("/plain.bin");
        EXPECT_TRUE(testutil::runSync(service().downloadToFile(first.url("/x").toString(), target)));
        EXPECT_EQ(testutil::readFile(target), big);
        // One line per mebibyte passed, as far as the chunks split them.
        const int logged = env.logs.count(QStringLiteral("[GeodataService] 下载进度: "));
        // This is an upper bound because one large read may pass both marks at once; the next
        // check still demands at least one line when the length is known.
        EXPECT_LE(logged, c.logs);
        EXPECT_EQ(logged > 0, c.logs > 0);
    }
}

TEST_F(DownloadFixture, FailedDownloadToFileRemovesItsTarget)
{
    first.setDefaultReply(Reply::text(goodMmdb()).cutAfter(kMiB / 2));
    const QString target = env.home() + QStringLiteral("/part.bin");
    // This call writes straight to the path it is given, so after a break at 524,288 bytes it has
    // to delete the partial file itself.
    EXPECT_FALSE(testutil::runSync(service().downloadToFile(first.url("/x").toString(), target)));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(DownloadFixture, ReplaceStepFailingLeavesWhatWasThere)
{
    QFile::remove(env.mmdb());
    // A folder with something in it takes the database's place, so moving the finished download
    // there must fail.
    QDir().mkpath(env.mmdb() + QStringLiteral("/in-the-way"));
    first.setDefaultReply(Reply::text(goodMmdb('f')));
    GeodataService &s = service();
    EXPECT_FALSE(testutil::runSync(s.downloadGeoIp()));
    // Two lines, one per mirror: a failed replacement counts as a failed mirror, and the next one
    // is tried.
    EXPECT_EQ(env.logs.count(QStringLiteral("[GeodataService] ❌ 文件替换失败: ")), 2);
    EXPECT_FALSE(testutil::runSync(s.updateGeoIp()));
    EXPECT_TRUE(QFileInfo(env.mmdb() + QStringLiteral("/in-the-way")).isDir());
    EXPECT_TRUE(env.leftovers().isEmpty());
    EXPECT_FALSE(env.preferences.value(GeodataService::kLastUpdateKey));
}

TEST_F(DownloadFixture, SiteListLimitIsFiveHundredTwelveThousandBytes)
{
    struct Case {
        qsizetype size;
        bool accepted;
    };
    // The limit is inclusive: 511,999 bytes is refused and 512,000 is accepted.
    for (const Case &c : {Case{511'999, false}, Case{512'000, true}}) {
        SCOPED_TRACE(c.size);
        // Takes the good site list away from the second mirror, so a refused file has no
        // replacement and the old one must remain.
        second.clearRoutes();
        first.setDefaultReply(Reply::text(QByteArray(c.size, 'g')));
        testutil::writeFile(env.geoSite(), "old");
        env.logs.clear();
        EXPECT_EQ(testutil::runSync(service().downloadGeoSite()), c.accepted);
        EXPECT_EQ(testutil::readFile(env.geoSite()), c.accepted ? QByteArray(c.size, 'g') : QByteArray("old"));
        EXPECT_EQ(env.logs.contains(QStringLiteral("[GeodataService] ⚠️ 文件太小 (511999B)，跳过")),
                  !c.accepted);
        EXPECT_TRUE(env.leftovers().isEmpty());
    }
}

TEST_F(DownloadFixture, UpdateAllWritesTheUpdateTimeOnlyWhenBothSucceed)
{
    first.setDefaultReply(Reply::notFound());
    // Replaces the good database route set up by the fixture. The site list is still served, so
    // one half of the update fails and the other succeeds.
    second.route("GET", "/geoip.metadb", Reply::notFound());
    GeodataService &s = service();
    EXPECT_FALSE(testutil::runSync(s.updateAll()));
    EXPECT_FALSE(env.preferences.value(GeodataService::kLastUpdateKey));
    // The half that succeeded is kept although the update as a whole reports failure.
    EXPECT_EQ(testutil::readFile(env.geoSite()), QByteArray(700'000, 'n'));

    second.route("GET", "/geoip.metadb", Reply::text(goodMmdb('n')));
    EXPECT_TRUE(testutil::runSync(s.updateAll()));
    EXPECT_EQ(env.preferences.getInt(GeodataService::kLastUpdateKey), env.clock.nowMs());
    EXPECT_EQ(testutil::readFile(env.mmdb()), goodMmdb('n'));
}

TEST_F(DownloadFixture, OneUpdateAtATimeAcrossBothKinds)
{
    first.setDefaultReply(Reply::silent());
    second.clearRoutes();
    second.setDefaultReply(Reply::silent());
    GeodataService &s = service();
    {
        auto background = s.updateAll();
        ASSERT_TRUE(first.waitForRequests(1));
        EXPECT_TRUE(s.isUpdating());
        // While an update runs, a second one of either kind returns false straight away, without
        // waiting for the first.
        EXPECT_FALSE(testutil::runSync(s.updateGeoIp()));
        EXPECT_FALSE(testutil::runSync(s.updateAll()));
        EXPECT_EQ(env.logs.count(QStringLiteral("[GeodataService] 已在更新中，跳过")), 2);
        // Every silent mirror costs its 60 s.
        for (int i = 1; i <= 4; ++i) {
            testutil::HttpFixtureServer &server = i % 2 ? first : second;
            ASSERT_TRUE(server.waitForRequests((i + 1) / 2));
            env.clock.advance(GeodataService::kHeadTimeout);
        }
        EXPECT_FALSE(testutil::runSync(std::move(background)));
    }
    // The busy flag has to be cleared after a failed run too, or no later update could start.
    EXPECT_FALSE(s.isUpdating());
    env.logs.clear();
    {
        auto user = s.updateGeoIp();
        // The first server has already seen two requests from updateAll, so the third is the one
        // from this update.
        ASSERT_TRUE(first.waitForRequests(3));
        EXPECT_FALSE(testutil::runSync(s.updateAll()));
        EXPECT_TRUE(env.logs.contains(QStringLiteral("[GeodataService] 已在更新中，跳过")));
        env.clock.advance(GeodataService::kHeadTimeout);
        ASSERT_TRUE(second.waitForRequests(3));
        env.clock.advance(GeodataService::kHeadTimeout);
        EXPECT_FALSE(testutil::runSync(std::move(user)));
    }
    EXPECT_FALSE(s.isUpdating());
    EXPECT_TRUE(env.leftovers().isEmpty());
}

// Sends a body in three parts when told, so the clock can move between them.
class PacedServer : public QObject {
public:
    // Listens on port 0, so the system picks a free port, which prefix reads back. One connection
    // is served, and its request is gathered until the head is complete.
    explicit PacedServer(QByteArray body) : m_body(std::move(body))
    {
        m_listener.listen(QHostAddress::LocalHost, 0);
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            m_socket = m_listener.nextPendingConnection();
            connect(m_socket, &QTcpSocket::readyRead, this, [this] {
                m_request += m_socket->readAll();
                // The head may arrive in several reads, so the text is collected until its blank
                // line; the check on m_sent keeps further data from causing a second answer.
                if (m_request.contains("\r\n\r\n") && m_sent == 0) {
                    m_socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_body.size())
                                    + "\r\n\r\n");
                    sendNext();
                }
            });
        });
    }
    QString prefix() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_listener.serverPort()); }
    // Needs a connected client, since m_socket is null before that. The first part goes out with
    // the head, and the test sends the others.
    void sendNext()
    {
        // Rounding up makes three parts enough: 1,048,576 bytes go out as 349,526, 349,526 and
        // 349,524, as mid stops at the end of the body.
        const qsizetype part = m_body.size() / 3 + 1;
        const QByteArray piece = m_body.mid(m_sent, part);
        m_sent += piece.size();
        m_socket->write(piece);
    }
    qsizetype sent() const { return m_sent; }

private:
    QTcpServer m_listener;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_request;
    QByteArray m_body;
    qsizetype m_sent = 0;
};

TEST_F(DownloadFixture, SlowBodyThatKeepsComingIsNotCutOff)
{
    const QByteArray body = goodMmdb('s');
    PacedServer paced(body);
    GeodataService &s = env.service({paced.prefix()});
    double fraction = 0;
    GeodataService::Progress progress = [&](double f) { fraction = f; };
    auto task = s.updateGeoIp(progress);
    for (int part = 1; part <= 2; ++part) {
        // Waits until the reported fraction covers everything sent, so the client has taken in the
        // latest part before the clock moves.
        ASSERT_TRUE(testutil::waitUntil(
            [&] { return paced.sent() > 0 && fraction * double(body.size()) >= double(paced.sent()); }));
        // Longer than the head limit in all, but never 30 s without data.
        env.clock.advance(GeodataService::kStallTimeout - 1ms);
        // The new part arrives 1 ms before the stall limit and has to start a new wait, or the
        // second pause would end the download.
        paced.sendNext();
    }
    EXPECT_TRUE(testutil::runSync(std::move(task)));
    EXPECT_EQ(testutil::readFile(env.mmdb()), body);
}

TEST_F(DownloadFixture, ServiceGoneMidDownloadEndsQuietly)
{
    first.setDefaultReply(Reply::silent());
    GeodataService &s = service();
    auto task = s.updateGeoIp();
    ASSERT_TRUE(first.waitForRequests(1));
    // Destroys the service while its task waits for an answer. From here on s refers to a dead
    // object, and only the task may be used; it must end with false and remove its temporary file.
    env.geodata.reset();
    EXPECT_FALSE(testutil::runSync(std::move(task)));
    EXPECT_TRUE(env.leftovers().isEmpty());
}

}  // namespace
