/*
 * Tests how user rules are compiled, fetched, cached, merged, hashed and persisted. Rule text goes
 * through compileRules, which fills in a default target and logs the lines it drops; the service
 * tests then send the same kind of text through a local HTTP server and an encrypted-store
 * fixture. Results are checked in three places: the return value, the service's state in memory
 * and the values in the store. Merged rules come out with the local ones first, then each remote
 * list in the order its URL was added. Most steps are tasks run to their end with runSync, but
 * updateHash is not awaited, so its write has to be polled for.
 */
#include "core/CustomRulesService.h"
#include "net/NetTestUtil.h"
#include "storage/StorageFixture.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Json.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace std::chrono_literals;
using testutil::HttpFixtureReply;
using testutil::HttpFixtureServer;
using testutil::runSync;

namespace {

// A made-up value that only the callback in make() supplies, so finding it in a request proves
// that the service asked the callback.
const QString kUserAgent = QStringLiteral("Tesmer/9.9.9 (Windows; Test)");

// A service over a secure store in a temporary folder, fetching from a local server.
struct RulesEnv {
    // Member order matters: make() runs as the initializer of service and uses store and http, so
    // both must be declared above it. Destruction runs in reverse, so the service goes before what
    // it was built over.
    ManualClock clock;
    HttpFixtureServer server;
    StorageFixture store;
    std::shared_ptr<HttpClient> http = HttpClient::create(clock, HttpRoute::direct(), {}, {});
    std::unique_ptr<CustomRulesService> service = make();

    std::unique_ptr<CustomRulesService> make()
    {
        // store.storage is looked up on each call, so a service made after store.restart() is
        // built over the reopened store.
        return std::make_unique<CustomRulesService>(*store.storage, http, [] { return kUserAgent; });
    }
    QString url(const char *path) const { return server.url(path).toString(); }
    // Reads the store directly, past the service. An absent key gives nullopt, which lets a test
    // tell "never written" from any written value.
    std::optional<QString> stored(const QString &key) { return runSync(store.storage->read(key)); }
    void serveRules(const char *path, QByteArray body)
    {
        // Routing the same path again replaces the earlier reply, which is how the refresh test
        // changes a list between two fetches.
        server.route("GET", path, HttpFixtureReply::text(std::move(body)));
    }
};

QStringList lines(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

}  // namespace

TEST(CustomRulesCompile, EachLineFormCompilesAsTheEditorAndRuleFilesExpect)
{
    struct Case {
        const char *text;
        QStringList expected;
        const char *log;  // a fragment that must be logged, or nullptr for no log at all
    };
    // A line without a target gets Vorla, placed before a trailing no-resolve, which is also
    // lowercased. The second field is always the value, so MATCH,DIRECT still counts as lacking a
    // target and becomes MATCH,DIRECT,Vorla. Type names match in either case and keep their
    // spelling, but a space before the comma makes the type unknown. Outer blanks and CR are
    // trimmed, blanks between fields stay, and duplicate lines are kept.
    const Case cases[] = {
        {"DOMAIN-SUFFIX,example.com", lines({"DOMAIN-SUFFIX,example.com,Vorla"}), nullptr},
        {"IP-CIDR,10.0.0.0/8,no-resolve", lines({"IP-CIDR,10.0.0.0/8,Vorla,no-resolve"}), nullptr},
        {"IP-CIDR,10.0.0.0/8,NO-RESOLVE", lines({"IP-CIDR,10.0.0.0/8,Vorla,no-resolve"}), nullptr},
        {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", lines({"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"}), nullptr},
        {"DOMAIN,a.com,PROXY", lines({"DOMAIN,a.com,PROXY"}), nullptr},
        {"domain-suffix,a.com", lines({"domain-suffix,a.com,Vorla"}), nullptr},
        {"MATCH,DIRECT", lines({"MATCH,DIRECT,Vorla"}), nullptr},
        {"payload:\n  - DOMAIN-KEYWORD,ads\n  # note\n", lines({"DOMAIN-KEYWORD,ads,Vorla"}), nullptr},
        {"# only a comment\n\n   \npayload:", {}, nullptr},
        {"DOMAIN-SUFFIX ,a.com", {}, "[CustomRulesService] 忽略未知规则类型: DOMAIN-SUFFIX ,a.com"},
        {"PROCESS-NAME,x.exe,DIRECT", {}, "[CustomRulesService] 忽略未知规则类型: PROCESS-NAME,x.exe,DIRECT"},
        {"DOMAIN", {}, "[CustomRulesService] 忽略格式错误的规则: DOMAIN"},
        {"  DOMAIN,a.com , DIRECT \r\nGEOIP,CN\r\nDOMAIN,a.com , DIRECT",
         lines({"DOMAIN,a.com , DIRECT", "GEOIP,CN,Vorla", "DOMAIN,a.com , DIRECT"}), nullptr},
        {"bad\nDOMAIN,ok.com\nFOO,x", lines({"DOMAIN,ok.com,Vorla"}), "忽略"},
    };
    for (const Case &c : cases) {
        // A fresh capture for each case, since the cases without a fragment demand a completely
        // empty log.
        LogCapture log;
        EXPECT_EQ(CustomRulesService::compileRules(QString::fromUtf8(c.text)), c.expected) << c.text;
        if (c.log)
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << c.text;
        else
            EXPECT_TRUE(log.lines().isEmpty()) << c.text;
    }
}

TEST(CustomRulesService, AddingAUrlAnswersTheRuleCountOrMinusOneAndStoresOnlySuccesses)
{
    struct Case {
        const char *name;
        HttpFixtureReply reply;
        int expected;
        const char *log;
    };
    // An answer of 0 is still a success: the list was fetched, it merely held no usable rule, and
    // its URL is stored. Only a failed fetch gives -1.
    const Case cases[] = {
        {"rules", HttpFixtureReply::text("DOMAIN,a.com\nGEOIP,CN,DIRECT\n"), 2,
         "[CustomRulesService] 添加远程 URL 成功: "},
        {"no valid rule", HttpFixtureReply::text("# nothing\nPROCESS-NAME,a,DIRECT\n"), 0, "[CustomRulesService] 从 "},
        {"not found", HttpFixtureReply::notFound(), -1, "[CustomRulesService] HTTP 错误 404: "},
        {"server error", HttpFixtureReply::errorPage(502), -1, "[CustomRulesService] HTTP 错误 502: "},
    };
    for (const Case &c : cases) {
        RulesEnv env;
        env.server.route("GET", "/list.txt", c.reply);
        const QString url = env.url("/list.txt");
        LogCapture log;
        EXPECT_EQ(runSync(env.service->addRemoteUrl(url)), c.expected) << c.name;
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << c.name;
        EXPECT_EQ(env.server.lastRequest().header("User-Agent"), kUserAgent.toUtf8()) << c.name;
        if (c.expected >= 0) {
            EXPECT_EQ(env.service->remoteUrls(), QStringList{url}) << c.name;
            EXPECT_EQ(env.service->mergedRules().size(), c.expected) << c.name;
            EXPECT_EQ(env.stored(CustomRulesService::kRemoteUrlsKey), QStringLiteral("[\"%1\"]").arg(url)) << c.name;
        } else {
            EXPECT_TRUE(env.service->remoteUrls().isEmpty()) << c.name;
            // A failed add must leave the key absent, not written with an empty list.
            EXPECT_FALSE(env.stored(CustomRulesService::kRemoteUrlsKey)) << c.name;
            EXPECT_TRUE(log.contains(QStringLiteral("[CustomRulesService] 获取远程规则失败: ") + url)) << c.name;
        }
    }
}

TEST(CustomRulesService, TheSameUrlAfterTrimmingIsRefusedWithoutAnotherFetch)
{
    RulesEnv env;
    env.serveRules("/list.txt", "DOMAIN,a.com\n");
    const QString url = env.url("/list.txt");
    // The URL is stored trimmed, so the second add, padded differently, compares equal to it and
    // is turned down before any request is made.
    EXPECT_EQ(runSync(env.service->addRemoteUrl(QStringLiteral("  ") + url + QStringLiteral("\t"))), 1);
    LogCapture log;
    EXPECT_EQ(runSync(env.service->addRemoteUrl(url + QStringLiteral(" "))), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("[CustomRulesService] URL 已存在: ") + url));
    EXPECT_EQ(env.server.requestCount(), 1);
    // A URL of blanks only is empty after trimming and is refused in the same way as a duplicate.
    EXPECT_EQ(runSync(env.service->addRemoteUrl(QStringLiteral("   "))), -1);
    EXPECT_EQ(env.service->remoteUrls(), QStringList{url});
}

TEST(CustomRulesService, AServerSlowerThanTenSecondsFailsTheAdd)
{
    RulesEnv env;
    env.server.route("GET", "/slow.txt", HttpFixtureReply::silent());
    LogCapture log;
    auto pending = testnet::startTask(env.service->addRemoteUrl(env.url("/slow.txt")));
    // The clock may move only once the request is under way; otherwise the timeout would not be
    // measured from a running fetch.
    ASSERT_TRUE(env.server.waitForRequests(1));
    env.clock.advance(CustomRulesService::kFetchTimeout - 1ms);
    // Lets the event loop run, so a timer that fired one millisecond early would show up as a
    // finished task.
    testutil::processEvents(20ms);
    EXPECT_FALSE(pending.done());
    env.clock.advance(1ms);
    EXPECT_EQ(pending.result(), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("[CustomRulesService] 获取远程规则失败: ") + env.url("/slow.txt")
                             + QStringLiteral(", 错误: ")));
    EXPECT_TRUE(env.service->remoteUrls().isEmpty());
}

TEST(CustomRulesService, RemoteTextIsReadByItsCharsetElseAsUtf8WhenValidElseLatin1)
{
    struct Case {
        const char *name;
        QByteArray contentType;
        QByteArray body;
        QString rule;
    };
    // The byte E9 followed by a dot is not valid UTF-8, so that body falls back to Latin-1 and
    // gives é. C3 A9 is valid UTF-8 for é, but the named charset wins and turns it into two
    // characters.
    const Case cases[] = {
        {"UTF-8 without charset", "text/plain", "DOMAIN-SUFFIX,r1.com,🚀 节点选择\n",
         QStringLiteral("DOMAIN-SUFFIX,r1.com,🚀 节点选择")},
        {"UTF-8 without content type", {}, "DOMAIN,a.com,香港\n", QStringLiteral("DOMAIN,a.com,香港")},
        {"Latin-1 bytes without charset", "text/plain", "DOMAIN,caf\xe9.com,DIRECT\n",
         QStringLiteral("DOMAIN,café.com,DIRECT")},
        {"named charset", "text/plain; charset=iso-8859-1", "DOMAIN,\xc3\xa9.com,DIRECT\n",
         QStringLiteral("DOMAIN,Ã©.com,DIRECT")},
    };
    for (const Case &c : cases) {
        RulesEnv env;
        HttpFixtureReply reply = HttpFixtureReply::text(c.body);
        // Drops the Content-Type the fixture reply may already carry, so that the only one added
        // is the one the case names.
        reply.headers.removeIf([](const auto &h) { return h.first.toLower() == "content-type"; });
        if (!c.contentType.isEmpty())
            reply.withHeader("Content-Type", c.contentType);
        env.server.route("GET", "/list.txt", reply);
        EXPECT_EQ(runSync(env.service->addRemoteUrl(env.url("/list.txt"))), 1) << c.name;
        EXPECT_EQ(env.service->mergedRules(), QStringList{c.rule}) << c.name;
    }
}

TEST(CustomRulesService, RefreshKeepsTheCacheOfAFailingListAndRebuildsInListOrder)
{
    RulesEnv env;
    env.serveRules("/one.txt", "DOMAIN,one.com\n");
    env.serveRules("/two.txt", "DOMAIN,two.com\n");
    runSync(env.service->addStructuredRule(QStringLiteral("DOMAIN-SUFFIX"), QStringLiteral("local.com"),
                                           QStringLiteral("DIRECT")));
    ASSERT_EQ(runSync(env.service->addRemoteUrl(env.url("/one.txt"))), 1);
    ASSERT_EQ(runSync(env.service->addRemoteUrl(env.url("/two.txt"))), 1);

    // One list now fails and the other has changed, so a single refresh shows both paths: one.com
    // must survive from the cache while two.com is replaced by two rules.
    env.server.route("GET", "/one.txt", HttpFixtureReply::errorPage(503));
    env.serveRules("/two.txt", "DOMAIN,two-new.com\nDOMAIN,two-more.com,DIRECT\n");
    LogCapture log;
    runSync(env.service->refreshRemoteRules());
    EXPECT_EQ(log.count("[CustomRulesService] 拉取失败"), 1);
    EXPECT_TRUE(log.contains("[CustomRulesService] 拉取成功: 2 条规则"));
    const QStringList expected = lines({"DOMAIN-SUFFIX,local.com,DIRECT", "DOMAIN,one.com,Vorla",
                                        "DOMAIN,two-new.com,Vorla", "DOMAIN,two-more.com,DIRECT"});
    EXPECT_EQ(env.service->mergedRules(), expected);
    // The merged list is persisted as well, as a JSON array in the same order; index 1 is the
    // cached rule, right after the local one.
    const Json stored = parseJson(*env.stored(CustomRulesService::kMergedKey));
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[1], "DOMAIN,one.com,Vorla");

    // Offline: every list fails, the cached rules stay.
    env.server.close();
    // Without this the failure line of the first refresh would be counted too, giving 3 instead of
    // 2.
    log.clear();
    runSync(env.service->refreshRemoteRules());
    EXPECT_EQ(log.count("[CustomRulesService] 拉取失败"), 2);
    EXPECT_EQ(env.service->mergedRules(), expected);

    // The server is closed, so the removal has to rebuild the merged list from the cache alone,
    // dropping the rules of that URL.
    runSync(env.service->removeRemoteUrl(env.url("/one.txt")));
    EXPECT_EQ(env.service->mergedRules(),
              lines({"DOMAIN-SUFFIX,local.com,DIRECT", "DOMAIN,two-new.com,Vorla", "DOMAIN,two-more.com,DIRECT"}));
}

TEST(CustomRulesService, TheHashIsTheMd5OfTheMergedLinesAndIsStoredOnlyByUpdateHash)
{
    RulesEnv env;
    runSync(env.service->init());
    // This is the MD5 of empty input, so with no rules the service still reports a full digest and
    // not an empty string.
    EXPECT_EQ(env.service->hash(), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    env.serveRules("/zh.txt", "DOMAIN-SUFFIX,r1.com,🚀 节点选择\n");
    runSync(env.service->addStructuredRule(QStringLiteral("DOMAIN"), QStringLiteral("a.com"), QStringLiteral("Vorla")));
    runSync(env.service->addStructuredRule(QStringLiteral("GEOIP"), QStringLiteral("CN"), QStringLiteral("DIRECT")));
    ASSERT_EQ(runSync(env.service->addRemoteUrl(env.url("/zh.txt"))), 1);
    EXPECT_EQ(env.service->computeHash(), QStringLiteral("fe79232605588f537f0244ec61ac55f0"));
    // computeHash only calculates; nothing reaches the store until updateHash is called.
    EXPECT_FALSE(env.stored(CustomRulesService::kHashKey));
    env.service->updateHash();
    // updateHash hands back no task to wait on, so the test polls until its write has arrived.
    EXPECT_TRUE(testutil::waitUntil([&] { return env.stored(CustomRulesService::kHashKey).has_value(); }));
    EXPECT_EQ(env.stored(CustomRulesService::kHashKey), QStringLiteral("fe79232605588f537f0244ec61ac55f0"));
}

TEST(CustomRulesService, RemovingLocalRuleZeroDropsCommentsAndASecondInstanceReadsTheSameStore)
{
    RulesEnv env;
    runSync(env.store.storage->write(CustomRulesService::kLocalKey, QStringLiteral("# mine\n\n  DOMAIN,a.com  ")));
    runSync(env.service->init());
    EXPECT_EQ(env.service->localRuleLines(), QStringList{QStringLiteral("DOMAIN,a.com")});
    // An index past the end changes nothing; even the comment and the odd blanks of the text stay
    // as they were.
    runSync(env.service->removeLocalRule(5));
    EXPECT_EQ(env.service->localRules(), QStringLiteral("# mine\n\n  DOMAIN,a.com  "));
    LogCapture log;
    // The index counts rule lines, not text lines, so 0 means DOMAIN,a.com on the third line. The
    // removal writes the text anew from the remaining rules, which is why the comment goes too.
    runSync(env.service->removeLocalRule(0));
    EXPECT_TRUE(log.contains("[CustomRulesService] 移除本地规则 #0，剩余 0 条"));
    EXPECT_EQ(env.service->localRules(), QString());
    EXPECT_EQ(env.stored(CustomRulesService::kLocalKey), QString());

    env.serveRules("/list.txt", "DOMAIN,r.com\n");
    runSync(env.service->addStructuredRule(QStringLiteral("DOMAIN-SUFFIX"), QStringLiteral("b.com"),
                                           QStringLiteral("PROXY")));
    ASSERT_EQ(runSync(env.service->addRemoteUrl(env.url("/list.txt"))), 1);
    env.service->updateHash();
    // The hash must be in the store before the restart below, or the second service would have
    // none to load.
    EXPECT_TRUE(testutil::waitUntil([&] { return env.stored(CustomRulesService::kHashKey).has_value(); }));

    // The next start: a new store and service over the same folder, offline.
    env.server.close();
    env.store.restart();
    // The first service stays alive beside the second, so its state in memory supplies the
    // expected values.
    auto second = env.make();
    runSync(second->init());
    EXPECT_EQ(second->remoteUrls(), env.service->remoteUrls());
    EXPECT_EQ(second->mergedRules(), lines({"DOMAIN-SUFFIX,b.com,PROXY", "DOMAIN,r.com,Vorla"}));
    EXPECT_EQ(second->localRules(), QStringLiteral("DOMAIN-SUFFIX,b.com,PROXY"));
    EXPECT_EQ(second->hash(), env.service->computeHash());
    runSync(second->clearLocalRules());
    EXPECT_EQ(second->mergedRules(), QStringList{QStringLiteral("DOMAIN,r.com,Vorla")});
}

TEST(CustomRulesService, UnreadableStoredValuesAreLoggedAndLeftEmpty)
{
    RulesEnv env;
    runSync(env.store.storage->write(CustomRulesService::kRemoteUrlsKey, QStringLiteral("{bad")));
    // The entry u1 is well formed and u2 holds a number where a list belongs, so parsing fails
    // halfway through the object.
    runSync(env.store.storage->write(CustomRulesService::kRemoteCacheKey,
                                     QStringLiteral("{\"u1\":[\"DOMAIN,a.com,Vorla\"],\"u2\":7}")));
    runSync(env.store.storage->write(CustomRulesService::kMergedKey, QStringLiteral("[1,2]")));
    LogCapture log;
    runSync(env.service->init());
    EXPECT_TRUE(log.contains("[CustomRulesService] 解析远程 URL 列表失败: "));
    EXPECT_TRUE(log.contains("[CustomRulesService] 解析远程规则缓存失败: "));
    EXPECT_TRUE(log.contains("[CustomRulesService] 解析缓存规则失败: "));
    // Three unreadable values do not stop init: it logs each one and still reports that it has
    // finished.
    EXPECT_TRUE(log.contains("[CustomRulesService] 初始化完成: 0 个远程 URL, 本地规则 0 字符, 缓存 0 条规则"));
    EXPECT_TRUE(env.service->remoteUrls().isEmpty());
    EXPECT_TRUE(env.service->mergedRules().isEmpty());
    // The entry read before the failure stays: a URL added back finds it.
    runSync(env.store.storage->write(CustomRulesService::kRemoteUrlsKey, QStringLiteral("[\"u1\"]")));
    runSync(env.service->init());
    // Rebuilds the merged list from the URLs and the cache. No request could help here, as u1 is
    // not an address that can be fetched.
    runSync(env.service->mergeRules());
    EXPECT_EQ(env.service->mergedRules(), QStringList{QStringLiteral("DOMAIN,a.com,Vorla")});
}
