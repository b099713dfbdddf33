/*
 * Runs RemoteConfigLoader against HTTP fixture servers in the test process: whole configurations
 * from web locations, DNS names, the local asset and the built-in default, then single fetches,
 * sections that name their own source, and the command-line tool. A test fills in a LoaderEnv,
 * calls make() to build the loader from its settings, and runs one task to its end or starts it
 * and steps it. Time-outs run on a ManualClock, so a test moves time by exact steps instead of
 * waiting. Much of the behaviour is checked through captured log lines, so changing a log text or
 * the order of lines breaks tests here.
 */
#include "ConfigTestUtil.h"

#include "config/ProtectedContent.h"
#include "config/RemoteConfigLoader.h"
#include "net/NetTestUtil.h"
#include "support/HttpFixtureServer.h"
#include "util/Log.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <map>

using namespace tamsel;
using namespace configtest;
using namespace std::chrono_literals;
using testutil::HttpFixtureServer;
using Reply = testutil::HttpFixtureReply;
using Request = testutil::HttpFixtureRequest;

namespace {

// Handed to the loader through a callback in LoaderEnv::make(); the tests then look for this exact
// value in the User-Agent header the servers received.
const QString kUserAgent = QStringLiteral("tesmer/test");
// Nothing listens there: connections are refused.
const QString kRefusedUrl = QStringLiteral("http://127.0.0.1:1/x");

// A configuration with a campus table and a custom header whose value must stay out of the log.
constexpr std::string_view kPlainConfig =
    R"({"apiSettings":{"urls":["https://plain.example.com/"]},"panelType":"xboard",)"
    R"("campusNetwork":[{"domain":"a.example.com","ip":"10.0.0.1"}],)"
    R"("customHeaders":[{"key":"X-Token","value":"s3cret-header-value"}],"i18n":[]})";
// Has a different address from kPlainConfig, so a test can tell from firstApiUrl() which body was
// read.
constexpr std::string_view kOtherConfig = R"({"apiSettings":{"urls":["https://other.example.com/"]}})";

QString text(std::string_view view)
{
    // The size is passed because a string_view need not end in a null byte.
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

// Seals with the primary pair unless told otherwise. A test that wants the loader's first attempt
// to fail and its second to work passes the fallback pair.
QString sealed(const QString &plain, const ContentKeyPair &keys = protectedcontent::primaryKeys())
{
    return protectedcontent::seal(plain, keys);
}

// Needed for string literals: a const char * converts equally well to QString and to
// std::string_view, so without this exact match a call such as sealed("[1]") would be ambiguous.
QString sealed(const char *plain)
{
    return sealed(QString::fromUtf8(plain));
}

QString sealed(std::string_view plain)
{
    return sealed(text(plain));
}

QString firstApiUrl(const AppConfig &config)
{
    // value(0) gives a default-constructed element for an empty list, so a configuration without
    // addresses fails the comparison in the test instead of stopping the program at an index
    // check.
    return config.apiSettings().urls.value(0);
}

// One TXT record the way a JSON resolver shows it: quoted character strings of
// at most 255 bytes, separated by blanks.
QString txtData(const QString &content)
{
    // Cuts the content every 200 characters, which stays under 255 bytes as long as the content is
    // ASCII: 450 characters become strings of 200, 200 and 50. Nothing is escaped, so content with
    // a quote or a backslash would give a malformed record. Empty content gives an empty text, not
    // a pair of quotes.
    QStringList strings;
    for (qsizetype at = 0; at < content.size(); at += 200)
        strings << QLatin1Char('"') + content.mid(at, 200) + QLatin1Char('"');
    return strings.join(QLatin1Char(' '));
}

// Type 16 is TXT. Tests pass 5 (CNAME) or 1 (A) to build records that the loader has to skip.
Json txtAnswer(const QStringList &records, int type = 16)
{
    // The data goes in as given. The caller supplies the quotes around character strings, which
    // also lets a test send unquoted data.
    Json answer = Json::array();
    for (const QString &data : records)
        answer.push_back({{"name", "x.example."}, {"type", type}, {"TTL", 300}, {"data", toStd(data)}});
    return answer;
}

Reply dohReply(const Json &body)
{
    // Replaces the content type with the one for DNS answers in JSON, so the loader is tested with
    // a type other than plain application/json.
    return Reply::json(QByteArray::fromStdString(dumpCompact(body))).withHeader("Content-Type", "application/dns-json");
}

// A resolver of the JSON kind that answers each name from a table; an unknown
// name gets an answer without records.
struct DohServer {
    HttpFixtureServer server;
    // Read at the time of each request, so a test may add or change names after the loader has
    // been made.
    std::map<QString, Json> answers;

    // The route handler keeps a pointer to this object. A DohServer must therefore stay where it
    // was built; a copied or moved one would answer from the table of the old object.
    DohServer()
    {
        server.route("GET", "/dns-query", [this](const Request &request) {
            const QUrlQuery query(QString::fromLatin1(request.query));
            // Looks at the name and ignores the requested type. A test that cares about the type
            // checks the recorded query instead.
            const auto it = answers.find(query.queryItemValue(QStringLiteral("name")));
            // Status 0 without an Answer member is the reply for an unknown name. The loader
            // treats it as a failed resolver and goes on to the next one.
            Json body = {{"Status", 0}};
            if (it != answers.end())
                body["Answer"] = it->second;
            return dohReply(body);
        });
    }
    QString url() const { return server.url("/dns-query").toString(); }
    qsizetype requests() const { return server.requestCount(); }
};

// Members are destroyed in reverse order, so the order of declaration matters: the loader comes
// last and goes first, before the clock it was given and the dns member its callback reads.
struct LoaderEnv {
    ManualClock clock;
    HttpFixtureServer host;
    DohServer doh1;
    DohServer doh2;
    QTemporaryDir dir;
    DnsConfig dns;
    RemoteConfigSettings settings;
    std::unique_ptr<RemoteConfigLoader> loader;

    LoaderEnv()
    {
        // The order counts: doh1 is asked before doh2, and several tests rely on that when they
        // break doh1 and expect the answer from doh2.
        settings.dohResolvers = {doh1.url(), doh2.url()};
        // No such file is ever written, so the asset step fails by default. A test that wants it
        // to work sets another path before make().
        settings.assetPath = dir.filePath(QStringLiteral("missing.dat"));
    }

    // Builds the loader from the settings as they are now, so tests change them first. Calling it
    // again destroys the earlier loader and leaves references to that one dangling.
    RemoteConfigLoader &make()
    {
        // The callback captures the environment and not a copy of dns, so the loader gets the
        // value that dns has when it asks.
        loader = std::make_unique<RemoteConfigLoader>(
            clock, settings, [this] { return dns; }, [] { return kUserAgent; });
        return *loader;
    }

    QString url(const QByteArray &path) const { return host.url(path).toString(); }
    // Some tests call this again for the same path to change the reply between two loads, so the
    // newer route has to win.
    void serve(const QByteArray &path, Reply reply) { host.route("GET", path, std::move(reply)); }
    // Only writes the file and returns its path. The caller still has to store the path in
    // settings.assetPath, before make().
    QString writeAsset(const QString &content)
    {
        const QString path = dir.filePath(QStringLiteral("c.dat"));
        testutil::writeFile(path, content.toUtf8());
        return path;
    }
};

// The position of the first line at or after `from` that contains the fragment, or -1.
qsizetype lineIndex(const QStringList &lines, const QString &fragment, qsizetype from = 0)
{
    // A start at or past the end skips the loop and gives -1, so callers can pass the index after
    // the last match without checking it.
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (lines[i].contains(fragment))
            return i;
    }
    return -1;
}

// The fragments appear on consecutive lines, in this order, starting somewhere.
void expectConsecutive(const QStringList &lines, const QStringList &fragments)
{
    // The run is anchored at the first line that contains the first fragment; later occurrences
    // are not tried. Pick a first fragment that does not show up earlier in the log, or the check
    // compares the wrong lines. The list must not be empty.
    const qsizetype start = lineIndex(lines, fragments.first());
    ASSERT_GE(start, 0) << fragments.first().toStdString() << "\nlog:\n" << lines.join('\n').toStdString();
    for (qsizetype i = 1; i < fragments.size(); ++i) {
        // Guards the index below. An ASSERT in a helper leaves only the helper, so the calling
        // test carries on after the failure is recorded.
        ASSERT_LT(start + i, lines.size());
        EXPECT_TRUE(lines[start + i].contains(fragments[i]))
            << "line " << start + i << ": " << lines[start + i].toStdString()
            << "\nexpected: " << fragments[i].toStdString();
    }
}

// The fragments appear in this order, other lines between them allowed.
void expectInOrder(const QStringList &lines, const QStringList &fragments)
{
    // Index of the first line still open to a match; it only moves forward, which is what enforces
    // the order.
    qsizetype at = 0;
    for (const QString &fragment : fragments) {
        at = lineIndex(lines, fragment, at);
        ASSERT_GE(at, 0) << "missing in order: " << fragment.toStdString() << "\nlog:\n"
                         << lines.join('\n').toStdString();
        // Steps past the matched line, so that one line cannot satisfy two fragments in a row.
        ++at;
    }
}

// No log line shows any 12 characters in a row of a key or IV text.
void expectNoKeyMaterial(const LogCapture &log)
{
    const QStringList lines = log.lines();
    for (const ContentKeyPair *keys : {&protectedcontent::primaryKeys(), &protectedcontent::fallbackKeys()}) {
        for (const QString &secret : {keys->key, keys->iv}) {
            // Slides a window of 12 characters over the text. A text of 16 characters gives five
            // pieces, starting at 0 to 4; one shorter than 12 gives none and would pass unchecked.
            for (qsizetype at = 0; at + 12 <= secret.size(); ++at) {
                const QString piece = secret.mid(at, 12);
                for (const QString &line : lines)
                    ASSERT_FALSE(line.contains(piece)) << "key material in the log: " << line.toStdString();
            }
        }
    }
}

}  // namespace

// --- The configuration ---

TEST(RemoteConfigLoader, EmptyLocationListGoesStraightToTheAsset)
{
    LoaderEnv env;
    env.settings.assetPath = env.writeAsset(sealed(kPlainConfig));
    auto &loader = env.make();
    LogCapture log;

    const AppConfig config = testutil::runSync(loader.loadConfig());

    // The configuration holds the address with a trailing "/"; reading drops it, which is why the
    // expected text has none.
    EXPECT_EQ(firstApiUrl(config), "https://plain.example.com");
    EXPECT_EQ(loader.lastOrigin(), RemoteConfigLoader::Origin::asset);
    EXPECT_TRUE(loader.lastLocation().isEmpty());
    EXPECT_EQ(log.lines().value(0), "[Config] 未配置 OSS URL，使用本地配置");
    EXPECT_TRUE(log.contains("[Config] 从本地文件加载: " + env.settings.assetPath));
    // Seals the text a second time just for its length, so this relies on equal input giving
    // sealed texts of equal length, not on equal sealed texts.
    EXPECT_TRUE(log.contains("[Config] 本地文件读取成功，长度: " + QString::number(sealed(kPlainConfig).size())));
    // Proves that no web location and no resolver was asked: the sum can be 0 only if all three
    // counts are.
    EXPECT_EQ(env.host.requestCount() + env.doh1.requests() + env.doh2.requests(), 0);
    expectNoKeyMaterial(log);
}

// Puts three locations that fail in different ways (HTTP status, unreadable body, JSON with a
// wrong type) before a good one, then checks the result, the requests and the log of that one
// load.
TEST(RemoteConfigLoader, TriesLocationsInOrderUntilOneParses)
{
    LoaderEnv env;
    env.serve("/down", Reply::errorPage(503));
    // This body has 26 characters, and its first 20 are "neither JSON nor pro". Both appear in the
    // expected log lines below, so a change here has to be made there too.
    env.serve("/garbage", Reply::text("neither JSON nor protected"));
    // Valid JSON with a usable address, but 5 is no boolean. The whole location has to be given
    // up; its address must not reach the result.
    env.serve("/checkin", Reply::json(R"({"apiSettings":{"urls":["https://bad.example.com/"]},"enableCheckin":5})"));
    // Blanks, a tab and line breaks around the JSON must not keep it from being recognised as
    // plain text.
    env.serve("/plain",
              Reply::json("\n\t  " + QByteArray(kPlainConfig.data(), qsizetype(kPlainConfig.size())) + "  \n"));
    const QStringList locations = {env.url("/down"), env.url("/garbage"), env.url("/checkin"), env.url("/plain")};
    env.settings.locations = locations;
    auto &loader = env.make();
    LogCapture log;

    const AppConfig config = testutil::runSync(loader.loadConfig());

    EXPECT_EQ(firstApiUrl(config), "https://plain.example.com");
    EXPECT_EQ(config.panelType(), PanelType::xboard);
    EXPECT_EQ(loader.lastOrigin(), RemoteConfigLoader::Origin::location);
    EXPECT_EQ(loader.lastLocation(), locations[3]);
    ASSERT_TRUE(loader.rawMap());
    // The raw map is the JSON as received, including the i18n section that could not be read, and
    // not a rewritten form of the parsed configuration.
    EXPECT_EQ(written(*loader.rawMap()), written(json(kPlainConfig)));
    // kPlainConfig gives i18n as a list, which the loader reports as a failed section. Unlike the
    // wrong enableCheckin above, this does not reject the configuration.
    EXPECT_EQ(loader.failedSectionKeys(), QStringList{"i18n"});
    EXPECT_EQ(loader.failedCount(), 1);

    // Four requests for four locations: a failed one is not tried twice. It is an ASSERT because
    // the loop below indexes the requests.
    ASSERT_EQ(env.host.requestCount(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        EXPECT_EQ(env.host.requests()[i].target, QUrl(locations[i]).path().toUtf8());
        EXPECT_EQ(env.host.requests()[i].header("User-Agent"), kUserAgent.toUtf8());
    }
    const QStringList lines = log.lines();
    // The first location gets 3 s and the later ones 2 s. The time-out test further down checks
    // the same two numbers against the clock.
    EXPECT_EQ(lines.value(0), "[Config] 尝试从 OSS 加载: " + locations[0] + " (超时: 3s)");
    for (qsizetype i = 1; i < 4; ++i)
        EXPECT_GE(lineIndex(lines, "[Config] 尝试从 OSS 加载: " + locations[i] + " (超时: 2s)"), 0);
    EXPECT_GE(lineIndex(lines, "[Config] ❌ OSS 加载失败 (" + locations[0] + "): HTTP 503"), 0);
    // Neither JSON nor protected: both key pairs are tried, then the next location.
    expectConsecutive(lines,
                      {"[Config] 尝试从 OSS 加载: " + locations[1], "[Config] 开始解析配置，内容长度: 26",
                       "[Config] 内容前20字符: neither JSON nor pro...", "[Config] 检测为处理后的格式，开始还原...",
                       "[Config] 🔐 开始处理受保护的配置内容...",
                       "[Config] ⚠️ 解密尝试失败: ", "[Config] 🔄 自定义 key 解密失败，回退尝试默认 key...",
                       "[Config] ⚠️ 解密尝试失败: ", "[Config] ❌ 默认 key/iv 也无法解密",
                       "[Config] ❌ 所有 key/iv 都无法解密，将降级到本地配置", "[Config] ✗ 配置解析失败",
                       "[Config] ❌ OSS 加载失败 (" + locations[1] + "): Failed to parse config content"});
    // A reading error of plain JSON: the restore is tried on the same text.
    expectInOrder(lines, {"[Config] 尝试从 OSS 加载: " + locations[2],
                          "[Config] JSON keys: [apiSettings, enableCheckin]", "[Config] campusNetwork 存在: false",
                          "[Config] JSON 解析失败: enableCheckin must be a boolean, got int，尝试处理...",
                          "[Config] 检测为处理后的格式，开始还原...", "[Config] ✗ 配置解析失败"});
    EXPECT_GE(lineIndex(lines, "[Config] ❌ OSS 加载失败 (" + locations[2] + "): Failed to parse config content"), 0);
    // The good one, with its summary lines; the header value stays hidden.
    expectInOrder(lines, {"[Config] 尝试从 OSS 加载: " + locations[3], "[Config] ✓ 解析为明文 JSON 成功",
                          "[Config] JSON keys: [apiSettings, panelType, campusNetwork, customHeaders, i18n]",
                          "[Config] campusNetwork 存在: true",
                          "[Config] campusNetwork 值: [{domain: a.example.com, ip: 10.0.0.1}]"});
    EXPECT_TRUE(log.contains("[Config] 📋 自定义请求头: 1 个"));
    EXPECT_TRUE(log.contains("[Config]   - X-Token: [REDACTED] (scope: all)"));
    // Searches the whole log, because the raw configuration also contains the header value and
    // could leak it through a line other than the header summary.
    EXPECT_FALSE(log.contains("s3cret-header-value"));
    EXPECT_TRUE(log.contains("[Config] ⚠️ 解析失败字段数: 1"));
    EXPECT_TRUE(log.contains("[Config] ⚠️ 失败字段: [i18n]"));
    // Success is the last line, so nothing more is attempted after the first location that parses.
    EXPECT_EQ(lines.last(), "[Config] ✅ OSS 加载成功: " + locations[3]);
    EXPECT_FALSE(log.contains("所有 OSS 都失败"));
    expectNoKeyMaterial(log);
}

TEST(RemoteConfigLoader, ProtectedContentOpensWithEitherKeyPair)
{
    LoaderEnv env;
    auto &loader = env.make();
    // One row for each key pair: what to seal with, the success line to expect, and how many
    // attempts fail before it.
    struct Case {
        const char *name;
        const ContentKeyPair &keys;
        QString success;
        int failedAttempts;
    };
    // The primary pair is tried first. Content sealed with it opens with 0 failed attempts, while
    // content sealed with the fallback pair costs exactly 1.
    const Case cases[] = {
        {"build key pair", protectedcontent::primaryKeys(), "[Config] ✅ 解密成功！原始: ", 0},
        {"fallback key pair", protectedcontent::fallbackKeys(), "[Config] ✅ 使用默认 key/iv 解密成功！原始: ", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const QString content = sealed(text(kPlainConfig), c.keys);
        // Adds two characters on each side. The length and the 20-character preview checked below
        // are those of the bare content, so the loader has to trim before it measures, logs and
        // opens the text.
        const AppConfig config = loader.parseConfigContent("\n " + content + " \n");
        EXPECT_EQ(firstApiUrl(config), "https://plain.example.com");
        const QString lengths = QString::number(content.size()) + " → 解密后: " + QString::number(kPlainConfig.size());
        EXPECT_TRUE(log.contains(c.success + lengths)) << log.lines().join('\n').toStdString();
        EXPECT_EQ(log.count("[Config] ⚠️ 解密尝试失败: "), c.failedAttempts);
        EXPECT_TRUE(log.contains("[Config] 内容前20字符: " + content.left(20) + "..."));
        EXPECT_TRUE(log.contains("[Config] ✓ JSON 解析成功"));
        EXPECT_TRUE(log.contains("[Config] campusNetwork 值: "));
        // Restored content logs no custom-header lines.
        EXPECT_FALSE(log.contains("自定义请求头"));
        EXPECT_EQ(loader.failedSectionKeys(), QStringList{"i18n"});
        expectNoKeyMaterial(log);
    }
}

TEST(RemoteConfigLoader, ContentThatCannotBeReadRaisesAndKeepsTheLastParse)
{
    LoaderEnv env;
    auto &loader = env.make();
    // Sets the state that the failing parses below must leave alone: the raw map and the failed
    // section of kPlainConfig.
    loader.parseConfigContent(text(kPlainConfig));
    struct Case {
        const char *name;
        QString content;
        QString error;  // a fragment
    };
    // JSON five hundred levels deep and more is refused before any reader sees it.
    const QString deep = QString("{\"a\":").repeated(100000) + "1" + QString("}").repeated(100000);
    // The first three rows never become a JSON value, so they raise the general message. The last
    // two open correctly and fail afterwards; their own reading error comes through, which tells a
    // maintainer that the keys were right and the content was wrong.
    const Case cases[] = {
        {"garbage", "%%%", "Failed to parse config content"},
        {"whitespace only", " \n ", "Failed to parse config content"},
        {"deeply nested", deep, "Failed to parse config content"},
        {"restored list", sealed("[1, 2]"), "expected a JSON object"},
        {"restored with a reading error", sealed(R"({"enableCoupon":"true"})"), "enableCoupon"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        try {
            loader.parseConfigContent(c.content);
            // Reached only if nothing was thrown. Without it a parse that wrongly succeeds would
            // pass the test unnoticed.
            ADD_FAILURE() << "expected an error";
        } catch (const std::exception &e) {
            EXPECT_TRUE(errorText(e).contains(c.error)) << e.what();
        }
        ASSERT_TRUE(loader.rawMap());
        // Checked after every row, so a failing parse that overwrites the stored state shows up
        // under the row that did it.
        EXPECT_EQ(written(*loader.rawMap()), written(json(kPlainConfig)));
        EXPECT_EQ(loader.failedSectionKeys(), QStringList{"i18n"});
    }
}

// Steps the manual clock to one millisecond before each limit and then onto it, so a limit that is
// too short or too long fails the test.
TEST(RemoteConfigLoader, LocationTimeOutsAreThreeSecondsThenTwo)
{
    LoaderEnv env;
    env.serve("/silent1", Reply::silent());
    env.serve("/silent2", Reply::silent());
    env.serve("/plain", Reply::json(QByteArray(kOtherConfig.data(), qsizetype(kOtherConfig.size()))));
    env.settings.locations = {env.url("/silent1"), env.url("/silent2"), env.url("/plain")};
    auto &loader = env.make();
    LogCapture log;

    auto pending = testnet::startTask(loader.loadConfig());
    // Waits until the load is under way before time moves, because the steps below are counted
    // from the start of the first request.
    ASSERT_TRUE(env.host.waitForRequests(1));
    env.clock.advance(2999ms);
    // Gives the event loop 50 ms of real time, so a second request sent too early would arrive and
    // be counted by the next check.
    testutil::processEvents(50ms);
    EXPECT_EQ(env.host.requestCount(), 1);
    // 2999 + 1 = 3000 ms: the first location ends here and the second request must follow.
    env.clock.advance(1ms);
    ASSERT_TRUE(env.host.waitForRequests(2));
    // The second limit counts from the second request: 1999 ms leave it pending, and the 1 ms
    // further down completes its 2000.
    env.clock.advance(1999ms);
    testutil::processEvents(50ms);
    EXPECT_EQ(env.host.requestCount(), 2);
    env.clock.advance(1ms);

    EXPECT_EQ(firstApiUrl(pending.result()), "https://other.example.com");
    // Two failures for the two silent locations; the third one answers without the clock moving
    // again.
    EXPECT_EQ(log.count("[Config] ❌ OSS 加载失败 ("), 2);
}

TEST(RemoteConfigLoader, DnsNameLocationReadsTxtRecordsUnderTheResolversOwnTimeOut)
{
    LoaderEnv env;
    // Has no scheme, which is what makes the loader treat a location as a DNS name and look up its
    // TXT record.
    const QString name = QStringLiteral("config.tamsel.test");
    // Removes the answering route that DohServer set up, so that the silent one takes the
    // requests.
    env.doh1.server.clearRoutes();
    env.doh1.server.route("GET", "/dns-query", Reply::silent());
    const QString content = sealed(kPlainConfig);
    ASSERT_GT(content.size(), 255);  // several character strings in the record
    env.doh2.answers[name] = txtAnswer({txtData(content)});
    env.settings.locations = {name};
    auto &loader = env.make();
    LogCapture log;

    auto pending = testnet::startTask(loader.loadConfig());
    ASSERT_TRUE(env.doh1.server.waitForRequests(1));
    // The location's 3 s do not bound a lookup; each resolver has 5 s of its own.
    env.clock.advance(3000ms);
    testutil::processEvents(50ms);
    EXPECT_FALSE(pending.done());
    // The resolvers are asked one after the other: the second hears nothing while the first is
    // still pending.
    EXPECT_EQ(env.doh2.requests(), 0);
    // 3000 + 2000 = 5000 ms, the limit of the first resolver. Only now does the lookup move on to
    // the second.
    env.clock.advance(2000ms);

    const AppConfig config = pending.result();
    EXPECT_EQ(firstApiUrl(config), "https://plain.example.com");
    EXPECT_EQ(loader.lastOrigin(), RemoteConfigLoader::Origin::location);
    EXPECT_EQ(loader.lastLocation(), name);
    ASSERT_EQ(env.doh2.requests(), 1);
    const Request request = env.doh2.server.lastRequest();
    EXPECT_EQ(request.path, "/dns-query");
    EXPECT_EQ(request.query, "name=config.tamsel.test&type=TXT");
    EXPECT_EQ(request.header("Accept"), "application/dns-json");
    EXPECT_EQ(request.header("User-Agent"), kUserAgent.toUtf8());
    // The name was looked up and never fetched as a web address.
    EXPECT_EQ(env.host.requestCount(), 0);
    expectConsecutive(log.lines(), {"[Config] 🔍 检测到 DNS TXT 记录格式: " + name,
                                    "[Config] 🔎 DoH 查询 TXT(" + name + "): hardcoded(2) [DnsConfig.enabled=false]",
                                    "[Config] 🌐 尝试 DoH 服务: " + env.doh1.url(),
                                    "[Config] ❌ DoH 查询失败 (" + env.doh1.url() + "): ",
                                    "[Config] 🌐 尝试 DoH 服务: " + env.doh2.url(),
                                    "[Config] ✅ DNS TXT 记录获取成功，长度: " + QString::number(content.size())});
}

TEST(RemoteConfigLoader, TxtRecordsAreJoinedInAnswerOrder)
{
    LoaderEnv env;
    struct Case {
        const char *name;
        QString dnsName;
        Json answer;
        QString expected;
    };
    // Builds an answer of three records: a CNAME, a proper TXT record, and a TXT record whose data
    // is a number. Only the middle one may contribute, so the result is "x".
    Json mixed = txtAnswer({"cname.example."}, 5);
    // Index 0 takes the record out of its list; pushing the list itself would nest an array inside
    // the answer.
    mixed.push_back(txtAnswer({"\"x\""})[0]);
    mixed.push_back({{"type", 16}, {"data", 7}});
    // Quotes and the blanks between strings disappear and nothing is put between records: "abc"
    // "def" gives abcdef, and the records "one" and "two" give onetwo. Long content split over
    // strings depends on this to be restored intact.
    const Case cases[] = {
        {"two strings in one record", "a.example", txtAnswer({"\"abc\" \"def\""}), "abcdef"},
        {"two records", "b.example", txtAnswer({"\"one\"", "\"two\""}), "onetwo"},
        {"unquoted", "c.example", txtAnswer({"plain"}), "plain"},
        {"other types and data skipped", "d.example", mixed, "x"},
    };
    auto &loader = env.make();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        env.doh1.answers[c.dnsName] = c.answer;
        EXPECT_EQ(testutil::runSync(loader.fetchDnsTxt(c.dnsName)), c.expected);
    }
    // The first resolver's answer settles each lookup, so the second is never asked.
    EXPECT_EQ(env.doh2.requests(), 0);
}

// First breaks doh1 in six ways and expects the answer of doh2 each time, then lets both resolvers
// fail and checks the error.
TEST(RemoteConfigLoader, FailingResolversAreSkippedAndTheLastFailureRaises)
{
    struct Case {
        const char *name;
        Reply reply;
        QString logged;  // empty: nothing logged for it
    };
    // A reply without an Answer member logs the same line as an empty list, whereas an answer that
    // holds only other record types has a line of its own. Status 500 is passed over without a
    // line.
    const Case cases[] = {
        {"status 500", Reply::json("{}", 500), {}},
        {"empty answer", dohReply({{"Status", 0}, {"Answer", Json::array()}}), "[Config] ⚠️ DNS TXT 记录为空"},
        {"no answer", dohReply({{"Status", 3}}), "[Config] ⚠️ DNS TXT 记录为空"},
        {"no TXT record", dohReply({{"Answer", txtAnswer({"1.2.3.4"}, 1)}}),
         "[Config] ⚠️ 未找到 TXT 类型记录"},
        {"not JSON", Reply::html("<html>oops</html>"), "[Config] ❌ DoH 查询失败 ("},
        {"answer no list", dohReply({{"Answer", "x"}}), "[Config] ❌ DoH 查询失败 ("},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new environment for each row keeps the replaced route of one case away from the next.
        LoaderEnv env;
        env.doh1.server.clearRoutes();
        env.doh1.server.route("GET", "/dns-query", c.reply);
        env.doh2.answers["n.example"] = txtAnswer({"\"good\""});
        auto &loader = env.make();
        LogCapture log;
        EXPECT_EQ(testutil::runSync(loader.fetchDnsTxt("n.example")), "good");
        const QStringList lines = log.lines();
        const qsizetype first = lineIndex(lines, "[Config] 🌐 尝试 DoH 服务: " + env.doh1.url());
        const qsizetype second = lineIndex(lines, "[Config] 🌐 尝试 DoH 服务: " + env.doh2.url());
        ASSERT_GE(first, 0);
        ASSERT_GT(second, first);
        // The distance between the two attempt lines shows how much was logged for the first
        // resolver: 1 means nothing lies between them, 2 means exactly one line, which must be the
        // expected one.
        if (c.logged.isEmpty()) {
            EXPECT_EQ(second, first + 1) << lines.join('\n').toStdString();
        } else {
            EXPECT_EQ(second, first + 2) << lines.join('\n').toStdString();
            EXPECT_TRUE(lines[first + 1].startsWith(c.logged)) << lines[first + 1].toStdString();
        }
    }

    LoaderEnv env;
    // One resolver refuses the connection and the other answers without records, so two different
    // kinds of failure end in the same error.
    env.settings.dohResolvers = {kRefusedUrl, env.doh1.url()};
    auto &loader = env.make();
    LogCapture log;
    try {
        testutil::runSync(loader.fetchDnsTxt("none.example"));
        ADD_FAILURE() << "expected an error";
    } catch (const std::exception &e) {
        // The error names the record that was wanted, not a resolver. What went wrong with each
        // resolver is found in the log lines checked below.
        EXPECT_EQ(errorText(e), "所有 DoH 服务均失败，无法获取 DNS TXT 记录: none.example");
    }
    EXPECT_TRUE(log.contains("[Config] ❌ DoH 查询失败 (" + kRefusedUrl + "): "));
    EXPECT_TRUE(log.contains("[Config] ⚠️ DNS TXT 记录为空"));
}

TEST(RemoteConfigLoader, CustomResolversOnlyWhenDnsIsEnabledAndTheyUseHttps)
{
    // Nothing answers there: a lookup that picks it fails.
    const QString custom = QStringLiteral("https://127.0.0.1:1/dns-query");
    // Names the same unreachable port over plain HTTP. If such an entry were picked by mistake,
    // the lookup would fail instead of getting the built-in answer.
    const QString plainHttp = QStringLiteral("http://127.0.0.1:1/dns-query");
    struct Case {
        const char *name;
        bool enabled;
        QStringList entries;
        QString choice;
        QStringList tried;  // empty: the built-in resolvers
    };
    // The number in "custom(1)" counts the usable entries, not the configured ones: of the three
    // in the first row only the https address remains. When DNS is not enabled the line says so;
    // when it is enabled but no entry is usable, the built-in choice appears without that remark.
    const Case cases[] = {
        {"enabled with an https entry", true, {plainHttp, custom, "8.8.8.8"}, "custom(1)", {custom}},
        {"scheme in capitals",
         true,
         {QStringLiteral("HTTPS://127.0.0.1:1/dns-query")},
         "custom(1)",
         {QStringLiteral("HTTPS://127.0.0.1:1/dns-query")}},
        {"not enabled", false, {custom}, "hardcoded(2) [DnsConfig.enabled=false]", {}},
        {"http entries only", true, {plainHttp, "8.8.8.8"}, "hardcoded(2)", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoaderEnv env;
        env.doh1.answers["c.example"] = txtAnswer({"\"from built-in\""});
        env.dns.enabled = c.enabled;
        env.dns.appBootstrapDns = c.entries;
        auto &loader = env.make();
        LogCapture log;
        // Stays empty when the lookup throws, so the checks after the try block can tell a failed
        // lookup from an answered one.
        std::optional<QString> answer;
        try {
            answer = testutil::runSync(loader.fetchDnsTxt("c.example"));
        } catch (const std::exception &e) {
            EXPECT_EQ(errorText(e), "所有 DoH 服务均失败，无法获取 DNS TXT 记录: c.example");
        }
        const QStringList lines = log.lines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), "[Config] 🔎 DoH 查询 TXT(c.example): " + c.choice);
        if (c.tried.isEmpty()) {
            EXPECT_EQ(answer, "from built-in");
        } else {
            EXPECT_FALSE(answer);
            // Once custom resolvers are chosen, their failure does not lead back to the built-in
            // ones, although doh1 would have had an answer.
            EXPECT_EQ(env.doh1.requests() + env.doh2.requests(), 0);
            // Collects the addresses from the attempt lines by cutting off the fixed prefix. The
            // capital scheme has to come out as it was entered: the check for https ignores case
            // but does not rewrite the address.
            QStringList tried;
            for (const QString &line : lines) {
                if (line.startsWith("[Config] 🌐 尝试 DoH 服务: "))
                    tried << line.mid(QStringLiteral("[Config] 🌐 尝试 DoH 服务: ").size());
            }
            EXPECT_EQ(tried, c.tried);
        }
    }
}

TEST(RemoteConfigLoader, ConfigFingerprint)
{
    // The expected values are the length n followed by the code units at positions 0, n/4, n/2,
    // 3n/4 and n-1, rounded down. For "abcdefgh" these are 0, 2, 4, 6 and 7, so a, c, e, g, h give
    // 97, 99, 101, 103, 104. For "abc" they are 0, 0, 1, 2 and 2. Empty input gives an empty text
    // without a length.
    const std::pair<QString, QString> cases[] = {
        {"abc", "3_97_97_98_99_99"},
        {"x", "1_120_120_120_120_120"},
        {"", ""},
        {"abcdefgh", "8_97_99_101_103_104"},
        // UTF-16 code units, not characters.
        {QString::fromUtf8("😀"), "2_55357_55357_56832_56832_56832"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(RemoteConfigLoader::configFingerprint(input), expected) << input.toStdString();
}

TEST(RemoteConfigLoader, EverythingFailingGivesTheDefaultAndKeepsTheLastParse)
{
    LoaderEnv env;
    env.serve("/first", Reply::json(QByteArray(kPlainConfig.data(), qsizetype(kPlainConfig.size()))));
    env.serve("/checkin", Reply::json(R"({"enableCheckin":5})"));
    env.settings.locations = {env.url("/first"), env.url("/checkin"), kRefusedUrl};
    auto &loader = env.make();
    // The first load succeeds and stores a parse, which the second load must keep when everything
    // fails.
    testutil::runSync(loader.loadConfig());
    ASSERT_EQ(loader.lastOrigin(), RemoteConfigLoader::Origin::location);

    // Now every location fails, one of them after reading its JSON, and the asset is missing.
    env.serve("/first", Reply::errorPage(503));
    LogCapture log;
    const AppConfig config = testutil::runSync(loader.loadConfig());

    // The returned configuration is the built-in one, not the last good one: the kept parse is not
    // used as a fallback.
    EXPECT_EQ(written(config.toJson()), written(AppConfig::builtInDefault()->toJson()));
    EXPECT_EQ(loader.lastOrigin(), RemoteConfigLoader::Origin::builtInDefault);
    EXPECT_TRUE(loader.lastLocation().isEmpty());
    ASSERT_TRUE(loader.rawMap());
    // After a failed load the raw map and failed sections still describe the earlier parse, while
    // the origin already says built-in default. Code that reads both must not assume they belong
    // together.
    EXPECT_EQ(written(*loader.rawMap()), written(json(kPlainConfig)));
    EXPECT_EQ(loader.failedSectionKeys(), QStringList{"i18n"});
    EXPECT_EQ(loader.failedCount(), 1);
    // One line each for the 503, the wrong type in enableCheckin and the refused connection.
    EXPECT_EQ(log.count("[Config] ❌ OSS 加载失败 ("), 3);
    expectConsecutive(log.lines(),
                      {"[Config] 所有 OSS 都失败，降级到本地配置", "[Config] 从本地文件加载: " + env.settings.assetPath,
                       "[AppConfigService] Local config also failed: Unable to load asset: ",
                       "[AppConfigService] Using default config as final fallback"});

    // A loader that never parsed has nothing to keep.
    RemoteConfigLoader fresh(env.clock, env.settings, {}, {});
    // This loader was given empty callbacks for the DNS configuration and the user agent, and its
    // load must still finish without raising.
    testutil::runSync(fresh.loadConfig());
    EXPECT_FALSE(fresh.rawMap());
    EXPECT_TRUE(fresh.failedSectionKeys().isEmpty());
}

TEST(RemoteConfigLoader, ShippedAssetHoldsItsSourceSealed)
{
    LoaderEnv env;
    // Takes the path from default settings, so the test reads the asset that a normal loader would
    // use instead of a temporary file.
    env.settings.assetPath = RemoteConfigSettings{}.assetPath;
    auto &loader = env.make();
    LogCapture log;

    // Goes directly to the asset and leaves out the locations.
    const AppConfig config = testutil::runSync(loader.loadLocalOrDefault());

    EXPECT_EQ(loader.lastOrigin(), RemoteConfigLoader::Origin::asset);
    EXPECT_TRUE(log.contains("[Config] 从本地文件加载: assets/data/c.dat"));
    EXPECT_TRUE(log.contains("[Config] ✅ 解密成功！"));
    // The build supplies the path of the readable source. If that source is edited and the asset
    // is not sealed again, the comparison below fails.
    const Json source = parseJson(testutil::readFile(QStringLiteral(TAMSEL_CONFIG_ASSET_SOURCE)));
    // Both sides pass through AppConfig, so defaults and normalised addresses are the same on both
    // and only real differences in content count.
    EXPECT_EQ(written(config.toJson()), written(AppConfig::fromJson(source).config.toJson()));
    // The placeholder the built-in default uses (read back without its trailing "/").
    EXPECT_EQ(firstApiUrl(config) + "/", AppConfig::placeholderApiUrl());
    EXPECT_EQ(loader.failedCount(), 0);
    const AppConfig &shipped = config;
    // The four getters return different pointer types; the casts bring them to their common base
    // so they fit in one list.
    for (const SourceAddress *source : {static_cast<const SourceAddress *>(shipped.themeSource()),
                                        static_cast<const SourceAddress *>(shipped.updateInfoSource()),
                                        static_cast<const SourceAddress *>(shipped.sspanelMetronConfigSource()),
                                        static_cast<const SourceAddress *>(shipped.campusNetworkSource())}) {
        // A section may be absent. One that is present must not point to a remote source, so the
        // shipped configuration needs no further fetch for these four.
        EXPECT_TRUE(!source || !source->isRemote());
    }
    expectNoKeyMaterial(log);
}

TEST(RemoteConfigLoader, BodiesAreDecodedByTheirDeclaredCharset)
{
    LoaderEnv env;
    // Two bytes, C3 A9. Read as UTF-8 they are one character; read as Latin-1 they are the two
    // characters "Ã©", so a wrong decoding is visible in the result.
    const QByteArray utf8 = QStringLiteral("é").toUtf8();
    struct Case {
        const char *name;
        QByteArray contentType;
        QString expected;
    };
    // A declared charset wins, even Latin-1 on JSON. Without one, JSON is read as UTF-8 and other
    // text as Latin-1.
    const Case cases[] = {
        {"JSON without charset", "application/json", QStringLiteral("é")},
        {"text without charset", "text/plain", QString::fromLatin1(utf8)},
        {"declared UTF-8", "text/plain; charset=utf-8", QStringLiteral("é")},
        {"declared Latin-1 on JSON", "application/json; charset=ISO-8859-1", QString::fromLatin1(utf8)},
    };
    auto &loader = env.make();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        env.serve("/body", Reply::text(utf8).withHeader("Content-Type", c.contentType));
        EXPECT_EQ(testutil::runSync(loader.fetchText(env.url("/body"))), c.expected);
    }
}

// A status outside success and a refused connection both give an empty optional instead of an
// exception. Only the log tells them apart: one line carries the status, the other reports an
// exception.
TEST(RemoteConfigLoader, FetchUrlAnswersNothingOnAnyFailure)
{
    LoaderEnv env;
    env.serve("/ok", Reply::text("hello"));
    env.serve("/gone", Reply::notFound());
    auto &loader = env.make();
    LogCapture log;
    EXPECT_EQ(testutil::runSync(loader.fetchUrl(env.url("/ok"))), "hello");
    EXPECT_EQ(testutil::runSync(loader.fetchUrl(env.url("/gone"))), std::nullopt);
    EXPECT_EQ(testutil::runSync(loader.fetchUrl(kRefusedUrl)), std::nullopt);
    expectConsecutive(log.lines(),
                      {"[RemoteConfigLoader] ✓ URL 请求成功，长度: 5", "[RemoteConfigLoader] ✗ URL 请求失败: HTTP 404",
                       "[RemoteConfigLoader] ✗ URL 请求异常: "});
    EXPECT_EQ(env.host.requests()[0].header("User-Agent"), kUserAgent.toUtf8());
}

// httpHead() is called on the class, without a loader, so the headers come entirely from the
// caller, including the user agent.
TEST(RemoteConfigLoader, HttpHeadSendsTheGivenHeadersAndReturnsAnyStatus)
{
    ManualClock clock;
    HttpFixtureServer server;
    // A 404 is an answer like any other here: it has to come back with its headers and must not be
    // raised.
    server.route("HEAD", "/probe", Reply::notFound().withHeader("X-Served", "yes"));
    const HeaderMap headers{{"X-Probe", "1"}, {"User-Agent", "probe/1"}};
    const HttpResponse response =
        testutil::runSync(RemoteConfigLoader::httpHead(clock, server.url("/probe").toString(), headers, Millis(3000)));
    EXPECT_EQ(response.statusCode, 404);
    // Asks in lower case for a header sent as X-Served: header names are matched without regard to
    // case.
    EXPECT_EQ(response.header("x-served"), "yes");
    EXPECT_EQ(server.lastRequest().method, "HEAD");
    EXPECT_EQ(server.lastRequest().header("X-Probe"), "1");
    EXPECT_EQ(server.lastRequest().header("User-Agent"), "probe/1");
    // Having no response at all is different from a bad status and does raise.
    EXPECT_THROW(testutil::runSync(RemoteConfigLoader::httpHead(clock, kRefusedUrl, {}, Millis(3000))), std::exception);
}

TEST(RemoteConfigLoader, DestroyedWhileFetchingEndsTheLoadWithoutTouchingIt)
{
    LoaderEnv env;
    env.serve("/silent", Reply::silent());
    env.settings.locations = {env.url("/silent")};
    auto &loader = env.make();
    auto pending = testnet::startTask(loader.loadConfig());
    // Makes sure the load is suspended in its request, so the destruction below hits it in the
    // middle.
    ASSERT_TRUE(env.host.waitForRequests(1));
    // From here on the reference loader dangles; only the task may still be used.
    env.loader.reset();
    // The task has to finish with an error. If it kept waiting for the silent server, the caller
    // would never be resumed.
    EXPECT_TRUE(pending.error());
}

// --- Sections that name their source ---

TEST(RemoteConfigLoader, QuickLinksAndCampusTableComeFromTheirUrlOrDnsName)
{
    // Runs eight quick-link sources through one loader, then uses the campus table to show that a
    // URL error is passed on and which JSON shapes are accepted.
    LoaderEnv env;
    // The middle entry has no url and is dropped, so three entries give two links and the one at
    // index 1 is the last.
    const QByteArray links = R"([{"name":"官网","url":"https://a.example.com"},{"name":"x"},)"
                             R"({"name":"帮助","url":"https://b.example.com"}])";
    env.serve("/links", Reply::json(links));
    // Quick links must be a bare list; wrapping them in an object gives no result. The campus
    // table is more lenient and accepts an object with mappings.
    env.serve("/links-object", Reply::json(R"({"items":[{"name":"a","url":"https://a.example.com"}]})"));
    env.serve("/links-protected", Reply::text(sealed(QString::fromUtf8(links)).toLatin1()));
    env.serve("/garbage", Reply::text("%%% nothing"));
    env.serve("/sealed-text", Reply::text(sealed("not json").toLatin1()));
    env.serve("/empty", Reply::text(""));
    env.serve("/down", Reply::errorPage(503));
    env.doh1.answers["links.example"] = txtAnswer({txtData(sealed(QString::fromUtf8(links)))});
    auto &loader = env.make();

    struct Case {
        const char *name;
        SourceAddress source;
        std::optional<int> links;  // absent: no result
        QStringList logged;        // the section's lines after the fetch line, in order
    };
    // Sealed and unreadable bodies log the same first line, since both are non-JSON text that the
    // loader tries to open. Only the row that opens to something other than JSON adds a second
    // line.
    const Case cases[] = {
        {"list", {env.url("/links"), std::nullopt}, 2, {}},
        {"object, not a list", {env.url("/links-object"), std::nullopt}, std::nullopt, {}},
        {"protected list", {env.url("/links-protected"), std::nullopt}, 2, {"[QuickLinks] 内容非 JSON，尝试解密..."}},
        {"neither", {env.url("/garbage"), std::nullopt}, std::nullopt, {"[QuickLinks] 内容非 JSON，尝试解密..."}},
        {"restored, not JSON",
         {env.url("/sealed-text"), std::nullopt},
         std::nullopt,
         {"[QuickLinks] 内容非 JSON，尝试解密...", "[QuickLinks] 解密后仍非有效 JSON: "}},
        {"empty body",
         {env.url("/empty"), std::nullopt},
         std::nullopt,
         {"[QuickLinks] ⚠️ 无法获取远程内容"}},
        {"DNS name", {std::nullopt, "links.example"}, 2, {"[QuickLinks] 内容非 JSON，尝试解密..."}},
        {"no source", {}, std::nullopt, {"[QuickLinks] ⚠️ 无法获取远程内容"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const auto result = testutil::runSync(loader.loadQuickLinks(c.source));
        EXPECT_EQ(result.has_value(), c.links.has_value());
        if (result && c.links) {
            EXPECT_EQ(result->size(), *c.links);
            EXPECT_EQ(result->value(1).name, "帮助");
        }
        // Keeps the section's own lines and leaves out the fetch lines, which contain the changing
        // address, as well as the lines other parts log while opening sealed text.
        QStringList own;
        for (const QString &line : log.lines()) {
            if (line.startsWith("[QuickLinks]") && !line.contains(" 从 URL 加载: ")
                && !line.contains(" 从 DNS TXT 加载: "))
                own << line;
        }
        // Requires the exact number of lines, so an extra message fails too, and protects the
        // indexing below.
        ASSERT_EQ(own.size(), c.logged.size()) << own.join('\n').toStdString();
        for (qsizetype i = 0; i < own.size(); ++i)
            EXPECT_TRUE(own[i].startsWith(c.logged[i])) << own[i].toStdString();
    }

    // A failed URL raises and is never retried by its DNS name.
    const qsizetype lookups = env.doh1.requests();
    SourceAddress both{env.url("/down"), "links.example"};
    try {
        testutil::runSync(loader.loadCampusNetwork(both));
        ADD_FAILURE() << "expected an error";
    } catch (const std::exception &e) {
        EXPECT_EQ(errorText(e), "HTTP 503");
    }
    // The count of lookups has not moved, although the DNS name given alongside has a valid
    // answer.
    EXPECT_EQ(env.doh1.requests(), lookups);

    // A protected campus table restores to a list of mappings, or an object holding them.
    const QString table = R"([{"domain":"a.example.com","ip":"10.0.0.1"},{"domain":"b.example.com","ip":""}])";
    env.serve("/campus", Reply::text(sealed(table).toLatin1()));
    env.serve("/campus-object", Reply::json(R"({"mappings":[{"domain":"c.example.com","ip":"10.0.0.3"}]})"));
    // Valid JSON that is neither a list nor an object: the result is empty, without an error.
    env.serve("/campus-number", Reply::json("42"));
    const auto campus = testutil::runSync(loader.loadCampusNetwork({env.url("/campus"), std::nullopt}));
    ASSERT_TRUE(campus);
    // The table has two mappings, but the second has an empty ip and is dropped.
    ASSERT_EQ(campus->mappings.size(), 1);
    EXPECT_EQ(campus->mappings[0].ip, "10.0.0.1");
    const auto object = testutil::runSync(loader.loadCampusNetwork({env.url("/campus-object"), std::nullopt}));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->mappings.value(0).domain, "c.example.com");
    EXPECT_FALSE(testutil::runSync(loader.loadCampusNetwork({env.url("/campus-number"), std::nullopt})));
}

TEST(RemoteConfigLoader, ThemeSSPanelAndUpdateFallBackFromTheirUrlToTheirDnsName)
{
    LoaderEnv env;
    const QString theme = R"({"primary":"#123456","mode":"simple"})";
    env.serve("/theme", Reply::notFound());
    env.doh1.answers["theme.example"] = txtAnswer({txtData(sealed(theme))});
    env.serve("/update", Reply::json("  {\"latestVersion\":\"2.0.0\",\"isMandatory\":true}\n"));
    env.serve("/update-empty", Reply::text(""));
    // The data starts with a brace and not with a quote, so it is taken as unquoted text. The
    // quotes inside belong to the JSON and have to survive.
    env.doh1.answers["update.example"] = txtAnswer({R"({"latestVersion":"3.0.0"})"});
    // Begins like an object, so it is first read as JSON. When that fails it is also tried as
    // sealed content before the loader gives up.
    env.serve("/broken", Reply::json("{ not json"));
    // Opens correctly but holds a list, while these sections need an object.
    env.serve("/sealed-list", Reply::text(sealed("[1]").toLatin1()));
    auto &loader = env.make();

    {
        LogCapture log;
        const auto result = testutil::runSync(loader.loadThemeConfig({env.url("/theme"), "theme.example"}));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->primary, "#123456");
        expectConsecutive(log.lines(), {"[ThemeConfig] 从 URL 加载: " + env.url("/theme"),
                                        "[RemoteConfigLoader] ✗ URL 请求失败: HTTP 404",
                                        "[ThemeConfig] 从 DNS TXT 加载: theme.example"});
        EXPECT_TRUE(log.contains("[ThemeConfig] 🔐 检测到加密内容，开始解密..."));
        // Sealed text is not even tried as JSON, so no parse error is logged for it.
        EXPECT_FALSE(log.contains("[ThemeConfig] JSON 解析失败"));
    }
    {
        LogCapture log;
        const auto result = testutil::runSync(loader.loadUpdateInfo({env.url("/update"), std::nullopt}));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->latestVersion, "2.0.0");
        EXPECT_TRUE(result->isMandatory);
        EXPECT_TRUE(log.contains("[UpdateInfo] ✓ 检测到明文 JSON，直接解析"));
        // Plain JSON must not come near the restoring step; the word for decrypting appears in no
        // line of the log.
        EXPECT_FALSE(log.contains("解密"));
    }
    {
        // An empty body counts as no text: the DNS name is tried.
        const auto result = testutil::runSync(loader.loadUpdateInfo({env.url("/update-empty"), "update.example"}));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->latestVersion, "3.0.0");
    }
    struct Case {
        const char *name;
        SourceAddress source;
        QStringList logged;  // consecutive lines
    };
    // None of these rows raises: the section is empty and the reason is in the log. That differs
    // from quick links and the campus table, where a failed URL raises.
    const Case failures[] = {
        {"refused, no DNS name",
         {kRefusedUrl, std::nullopt},
         {"[RemoteConfigLoader] ✗ URL 请求异常: ", "[SSPanelConfig] ⚠️ 获取内容为空"}},
        {"broken JSON",
         {env.url("/broken"), std::nullopt},
         {"[SSPanelConfig] JSON 解析失败: ", "[SSPanelConfig] 🔐 检测到加密内容，开始解密...",
          "[Config] 🔐 开始处理受保护的配置内容..."}},
        {"restored list", {env.url("/sealed-list"), std::nullopt}, {"[SSPanelConfig] ❌ JSON 解析失败: "}},
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(testutil::runSync(loader.loadSSPanelConfig(c.source)));
        expectConsecutive(log.lines(), c.logged);
    }
    // Repeats the broken JSON case to look at its last line, which the check of consecutive lines
    // above does not reach.
    LogCapture log;
    EXPECT_FALSE(testutil::runSync(loader.loadSSPanelConfig({env.url("/broken"), std::nullopt})));
    EXPECT_TRUE(log.lines().last().startsWith("[SSPanelConfig] ❌ 解密失败"));
    // Every resolver failing raises from a DNS-only source.
    EXPECT_THROW(testutil::runSync(loader.loadThemeConfig({std::nullopt, "missing.example"})), std::exception);
}

// --- The command-line tool ---

TEST(RemoteConfigLoader, CliLoadNamesTheLocationItUsed)
{
    HttpFixtureServer host;
    host.route("GET", "/c.json", Reply::json(QByteArray(kOtherConfig.data(), qsizetype(kOtherConfig.size()))));
    const QString url = host.url("/c.json").toString();
    QProcess cli;
    // Expects the tool next to the test program. The refused address comes first, so the tool has
    // to move on to the second location to succeed.
    cli.start(QCoreApplication::applicationDirPath() + "/tesmer-cli",
              {"config", "load", "--locations", kRefusedUrl, url});
    ASSERT_TRUE(cli.waitForStarted(10000));
    // The server answers on this thread's loop, so the wait must keep it turning.
    ASSERT_TRUE(testutil::waitUntil([&] { return cli.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(cli.exitCode(), 0);
    // Standard output carries the source on its first line and the JSON on its second. Log lines
    // go to standard error, which keeps the output fit for other programs to read.
    const QList<QByteArray> lines = cli.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "source: location " + url.toUtf8());
    const Json out = parseJson(lines[1]);
    EXPECT_EQ(out["failedCount"], 0);
    // The input gives the address as a plain string with a trailing "/"; the output writes it as
    // an object with a url member and without the slash.
    EXPECT_EQ(out["config"]["apiSettings"]["urls"][0]["url"], "https://other.example.com");
    const QByteArray log = cli.readAllStandardError();
    EXPECT_TRUE(log.contains("[Config] ❌ OSS 加载失败 (" + kRefusedUrl.toUtf8() + ")"));
}
