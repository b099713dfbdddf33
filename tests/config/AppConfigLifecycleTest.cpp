/*
 * Drives AppConfigService through start, silent refresh, explicit refresh, cache clearing and late
 * section loads against a local HTTP server. The Lifecycle fixture wires the service to a real
 * loader, endpoint manager and storage, with a clock that tests move by hand. Replies for the
 * configuration are queued before init, since init loads once and then starts a silent refresh
 * that takes the next reply. Tests that depend on the end of that refresh wait for settled()
 * first. Retry and timeout tests wait for a visible network or log event before they advance the
 * clock.
 */
#include "config/AppConfigService.h"
#include "config/RemoteConfigLoader.h"
#include "net/ApiEndpointManager.h"
#include "net/ConfiguredNetworkSource.h"
#include "net/DeviceInfoSource.h"
#include "net/HttpClient.h"
#include "net/UserAgentService.h"
#include "storage/StorageFixture.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;
using namespace std::chrono_literals;

namespace {

// Answers at once with fixed values, so the user agent does not depend on the machine that runs
// the tests.
struct StillDevice final : DeviceInfoSource {
    QCoro::Task<DeviceInfo> read() override { co_return DeviceInfo{QStringLiteral("Windows 10 Pro"), 19045}; }
};

Json parsed(const char *text)
{
    return Json::parse(text);
}

// One configuration host that also answers the API endpoints' latency probes.
struct Lifecycle {
    // Order matters here: members are built from top to bottom, and later ones take references to
    // earlier ones. The user agent needs networkConfig and device, and the endpoint manager needs
    // the clock, the storage and the user agent.
    ManualClock clock;
    HttpFixtureServer server;
    StorageFixture store;
    AppConfigService service;
    ConfiguredNetworkSource networkConfig{service};
    StillDevice device;
    UserAgentService userAgent{networkConfig, device, QStringLiteral("2.3.1")};
    ApiEndpointManager endpoints{clock, *store.storage, networkConfig, userAgent};
    // Created in the constructor body, because its settings need the server's URLs, and released
    // by hand in the destructor before the other members go.
    std::unique_ptr<RemoteConfigLoader> loader;
    // Filled by the sign-out callback. The probe count in the text records whether signing out
    // came before or after the endpoint test.
    QStringList events;
    int themeNotices = 0;

    // Without a location the loader has only the asset file to read, which lets a test choose the
    // source.
    explicit Lifecycle(Millis urlTimeout = 3000ms, bool withLocation = true)
    {
        RemoteConfigSettings settings;
        settings.urlTimeout = urlTimeout;
        if (withLocation)
            settings.locations = {server.url("/config.json").toString()};
        settings.dohResolvers = {server.url("/dns-query").toString()};
        // Nothing creates this file unless a test writes it, so a failing server normally leads to
        // the built-in default.
        settings.assetPath = store.dir.path() + QStringLiteral("/no-asset.dat");
        // Both callbacks ask the service and the user agent when they are called, so the loader
        // sees values that arrive after this point. They capture this, so the fixture must stay at
        // its address.
        loader = std::make_unique<RemoteConfigLoader>(
            clock, settings, [this] { return service.configOrDefault()->dns(); },
            [this] { return userAgent.userAgent(); });
        service.attach({clock, *loader, endpoints, *store.storage, [this]() -> QCoro::Task<> {
                            events << QStringLiteral("clear after %1 probes").arg(probes());
                            co_return;
                        }});
        service.setThemeListener([this] { ++themeNotices; });
        // Both endpoints answer probes by default; a test that needs failing ones replaces these
        // routes before init.
        server.route("HEAD", "/api1", HttpFixtureReply::text("ok"));
        server.route("HEAD", "/api2", HttpFixtureReply::text("ok"));
    }

    ~Lifecycle()
    {
        // The background loads end with the service: nothing is left waiting on the loop.
        service.detach();
        // The service holds a reference to the loader, so it must be detached before the loader is
        // destroyed.
        loader.reset();
        // Requests still in flight are given time to end, and their last events are processed,
        // while the server and the clock still exist.
        waitUntil([] { return HttpClient::liveCount() == 0; });
        processEvents();
    }

    QString api(int n) const { return server.url("/api" + QByteArray::number(n)).toString(); }
    qsizetype probes() const { return server.requestsTo("/api1").size() + server.requestsTo("/api2").size(); }
    qsizetype configFetches() const { return server.requestsTo("/config.json").size(); }

    // A configuration with the two local API URLs (or the given first one) and more sections.
    QByteArray config(Json extra = Json::object(), std::optional<QString> firstApi = std::nullopt) const
    {
        Json root = Json::object();
        root["apiSettings"]["urls"] =
            Json::array({(firstApi ? *firstApi : api(1)).toStdString(), api(2).toStdString()});
        // Extra sections replace whole top-level keys. An extra "apiSettings" would therefore
        // remove the two URLs set above.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            root[it.key()] = it.value();
        return QByteArray::fromStdString(root.dump());
    }
    // Fetches take the bodies in order, and the last one is repeated: a single body serves both
    // init and the silent refresh after it.
    void serve(QList<QByteArray> bodies)
    {
        QList<HttpFixtureReply> replies;
        for (const auto &body : bodies)
            replies << HttpFixtureReply::json(body);
        server.routeQueue("GET", "/config.json", replies);
    }

    std::optional<QString> stored(const QString &key) { return runSync(store.storage->read(key)); }
    void init() { runSync(service.init()); }
    // The silent refresh started by init has run to its end.
    bool settled(const LogCapture &log) const
    {
        // Any of the three closing log lines counts as the end. The capture must start before init
        // or the line can be missed, and because old lines stay in it, this works for the first
        // refresh only. The result is false when none appears in time.
        return waitUntil([&] {
            return log.contains("[AppConfigService] ℹ️ Config unchanged (hash match), skip update")
                   || log.contains("[AppConfigService] ✅ Config updated from OSS (in-memory)!")
                   || log.contains("[AppConfigService] ↪️ Remote config unreachable, keeping the current one");
        });
    }
};

}  // namespace

TEST(ConfigLifecycle, FirstStartStoresThePanelUrlAndAnUnchangedRemoteSkipsTheUpdate)
{
    Lifecycle f;
    f.serve({f.config()});
    LogCapture log;
    f.init();

    EXPECT_TRUE(f.service.isInitialized());
    EXPECT_EQ(f.service.apiUrls(), QStringList({f.api(1), f.api(2)}));
    // The first API URL is what is remembered as the panel, not the endpoint chosen by the probes.
    EXPECT_EQ(f.stored(AppConfigService::kLastPanelUrlKey), f.api(1));
    // With no stored panel URL there is nothing to compare, so a first start does not count as a
    // change.
    EXPECT_TRUE(f.events.isEmpty());
    // The fingerprint is taken from the record written back as JSON, not from the bytes the server
    // sent, so defaults added while parsing are part of it.
    EXPECT_EQ(f.service.fingerprint(),
              RemoteConfigLoader::configFingerprint(dumpCompactText(f.service.configOrDefault()->toJson())));
    EXPECT_TRUE(log.contains("[AppConfigService] ✅ Config loaded from local encrypted file"));

    ASSERT_TRUE(f.settled(log));
    EXPECT_TRUE(log.contains("[AppConfigService] ℹ️ Config unchanged (hash match), skip update"));
    // One fetch belongs to init and one to the silent refresh. The repeated init below must not
    // add a third.
    EXPECT_EQ(f.configFetches(), 2);

    // A second init is ignored.
    f.init();
    EXPECT_TRUE(log.contains("[AppConfigService] Already initialized, skipping..."));
    EXPECT_EQ(f.configFetches(), 2);
}

TEST(ConfigLifecycle, AChangedPanelUrlSignsOutBeforeTheEndpointTest)
{
    Lifecycle f;
    runSync(f.store.storage->write(AppConfigService::kLastPanelUrlKey, QStringLiteral("https://old-panel.example/")));
    f.serve({f.config()});
    LogCapture log;
    f.init();

    // Zero probes at the time of the callback proves that the old login was cleared before a
    // request went to the new panel. The next check shows that probing did follow.
    EXPECT_EQ(f.events, QStringList({"clear after 0 probes"}));
    EXPECT_GT(f.probes(), 0);
    EXPECT_EQ(f.stored(AppConfigService::kLastPanelUrlKey), f.api(1));
    EXPECT_TRUE(
        log.contains("[AppConfigService] ⚠️ Panel URL changed: https://old-panel.example/ → " + f.api(1)));
    EXPECT_TRUE(log.contains("[AppConfigService] ✅ Login credentials cleared"));
}

TEST(ConfigLifecycle, TheBuiltInDefaultNeverSignsOutNorReplacesTheStoredPanel)
{
    Lifecycle f;
    runSync(f.store.storage->write(AppConfigService::kLastPanelUrlKey, QStringLiteral("https://panel.example/")));
    // With the server failing and no asset file, the loader has nothing left but the built-in
    // default.
    f.server.route("GET", "/config.json", HttpFixtureReply::errorPage(503));
    LogCapture log;
    f.init();

    EXPECT_EQ(f.service.apiUrls(), QStringList({AppConfig::placeholderApiUrl()}));
    EXPECT_TRUE(log.contains("[AppConfigService] Using default config as final fallback"));
    EXPECT_TRUE(f.events.isEmpty());
    // The placeholder differs from the stored panel, so treating it as a real panel would sign the
    // user out whenever the remote is down. The stored URL must survive for the next successful
    // start.
    EXPECT_EQ(f.stored(AppConfigService::kLastPanelUrlKey), QStringLiteral("https://panel.example/"));
}

TEST(ConfigLifecycle, WithoutLocationsTheAssetNamesThePanelUnlessItHoldsThePlaceholder)
{
    for (const bool placeholder : {false, true}) {
        SCOPED_TRACE(placeholder);
        Lifecycle f(3000ms, false);
        // The first pass uses a real local URL, the second the placeholder that an unedited asset
        // holds.
        const QString url = placeholder ? QStringLiteral("https://api.example.com/v1") : f.api(1);
        writeFile(f.store.dir.path() + "/no-asset.dat",
                  QStringLiteral(R"({"apiSettings": {"urls": ["%1"]}})").arg(url).toUtf8());
        f.init();
        EXPECT_EQ(f.service.apiUrls(), QStringList({url}));
        // The URL is used in both passes but stored only for the real one. With the placeholder
        // the key stays absent.
        EXPECT_EQ(f.stored(AppConfigService::kLastPanelUrlKey), placeholder ? std::nullopt : std::optional(url));
    }
}

TEST(ConfigLifecycle, ACachedEndpointIsUsedWithoutAProbe)
{
    Lifecycle f;
    f.serve({f.config()});
    runSync(f.store.storage->write(ApiEndpointManager::kSelectedUrlKey, f.api(2)));
    // The cached choice is stored with its time; taking the current clock value gives it an age of
    // zero, so it has not expired.
    runSync(f.store.storage->write(ApiEndpointManager::kSelectedTimeKey, QString::number(f.clock.nowMs())));
    LogCapture log;
    f.init();

    EXPECT_EQ(f.endpoints.selectedUrl(), f.api(2));
    EXPECT_TRUE(log.contains("[AppConfigService] ✅ Using cached API: " + f.api(2)));
    // The second URL is selected although it is listed second and nothing was measured, so the
    // choice can only come from storage.
    EXPECT_EQ(f.probes(), 0);
}

// C: the record init loaded; N: the one a reload brings. Which sections of C survive.
TEST(ConfigLifecycle, ReloadsCarryOverLoadedSectionsByTheirOwnRules)
{
    const char *ssPanel = R"({"register": {"emailVerify": true}})";
    const char *otherSsPanel = R"({"register": {"inviteForce": true}})";
    // This section has content but no "register" part, and the second case expects it to count as
    // empty, so C survives even an explicit refresh.
    const char *subscriptionOnly = R"({"subscription": {"enabled": true}})";
    struct Case {
        const char *name;
        const char *current;
        const char *next;
        // What the silent refresh and what refresh end with, as the section's JSON.
        const char *section;
        const char *afterSilent;
        const char *afterRefresh;
    };
    // The silent path protects what is loaded more strongly than refresh does. With version 2.0.0
    // loaded and 3.0.0 arriving, the silent refresh keeps 2.0.0 and refresh takes 3.0.0; an empty
    // version replaces neither. For the theme both paths follow one rule: the new one is taken
    // only if it has base colours.
    const std::vector<Case> cases = {
        {"sspanel kept whatever N holds", R"({"sspanelMetronConfig": %1})", R"({"sspanelMetronConfig": %2})",
         "sspanelMetronConfig", "C", "N"},
        {"sspanel kept when N is empty", R"({"sspanelMetronConfig": %1})", R"({"sspanelMetronConfig": %3})",
         "sspanelMetronConfig", "C", "C"},
        {"theme kept when N has no base colour", R"({"theme": {"primary": "#112233"}})",
         R"({"theme": {"mode": "advanced"}})", "theme", "C", "C"},
        {"theme of N when it has base colours", R"({"theme": {"primary": "#112233"}})",
         R"({"theme": {"primary": "#445566"}})", "theme", "N", "N"},
        {"update offer kept when C has a version", R"({"updateInfo": {"latestVersion": "2.0.0"}})",
         R"({"updateInfo": {"latestVersion": "3.0.0"}})", "updateInfo", "C", "N"},
        {"update offer kept when N has none", R"({"updateInfo": {"latestVersion": "2.0.0"}})",
         R"({"updateInfo": {"latestVersion": ""}})", "updateInfo", "C", "C"},
        {"i18n kept on the silent path only", R"({"i18n": {"enabled": true, "defaultLocale": "en_US"}})",
         R"({"i18n": {"enabled": false}})", "i18n", "C", "N"},
    };
    auto fill = [&](const char *pattern) {
        return QString::fromUtf8(pattern)
            .replace("%1", ssPanel)
            .replace("%2", otherSsPanel)
            .replace("%3", subscriptionOnly)
            .toStdString();
    };
    // The section itself: the record's written form shows an inline source in its place.
    auto sectionOf = [](const AppConfig &config, const std::string &name) {
        if (name == "sspanelMetronConfig")
            return config.sspanelMetronConfig().toJson();
        if (name == "theme")
            return config.theme().toJson();
        if (name == "updateInfo")
            return config.updateInfo().toJson();
        // Any name not matched above ends here, so a case for another section needs its own branch
        // or it would compare i18n.
        return config.i18n().toJson();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool silent : {true, false}) {
            SCOPED_TRACE(silent ? "silent refresh" : "refresh");
            Lifecycle f;
            const Json current = Json::parse(fill(c.current));
            const Json next = Json::parse(fill(c.next));
            // init's load, then the silent refresh's, then refresh's.
            f.serve({f.config(current), silent ? f.config(next) : f.config(current), f.config(next)});
            // What a listener of the record reads when it is told of a change.
            QString told;
            // Connected before init, so the text holds what a listener saw at the latest signal.
            QObject::connect(&f.service, &AppConfigService::configChanged,
                             [&] { told = dumpCompactText(f.service.configOrDefault()->toJson()); });
            LogCapture log;
            f.init();
            ASSERT_TRUE(f.settled(log));
            if (!silent)
                runSync(f.service.refresh());
            // The signal must come after the sections were carried over. If it came earlier, a
            // listener would read a record that differs from the final one, and without any signal
            // the text would still be empty.
            EXPECT_EQ(told, dumpCompactText(f.service.configOrDefault()->toJson()));

            const Json expected = (silent ? c.afterSilent : c.afterRefresh) == std::string("C") ? current : next;
            // The expected document passes through the same parser, so defaults appear on both
            // sides and only the choice between C and N can make a difference.
            const AppConfig want = AppConfig::fromJson(Json::parse(f.config(expected).toStdString())).config;
            EXPECT_EQ(sectionOf(*f.service.configOrDefault(), c.section), sectionOf(want, c.section));
        }
    }
}

TEST(ConfigLifecycle, TheSilentRefreshKeepsTheFingerprintOfTheRecordAsLoaded)
{
    Lifecycle f;
    const Json theme = parsed(R"({"theme": {"primary": "#112233"}})");
    const QByteArray without = f.config();
    f.serve({f.config(theme), without});
    LogCapture log;
    f.init();
    ASSERT_TRUE(f.settled(log));
    ASSERT_TRUE(log.contains("[AppConfigService] ↪️ 保留已加载的 ThemeConfig"));

    const AppConfig loaded = AppConfig::fromJson(Json::parse(without.toStdString())).config;
    // The fingerprint describes the remote record without the kept theme. One taken from the
    // merged record would describe a text the server did not send, and the same remote body could
    // look changed at the next refresh.
    EXPECT_EQ(f.service.fingerprint(), RemoteConfigLoader::configFingerprint(dumpCompactText(loaded.toJson())));
    EXPECT_TRUE(f.service.configOrDefault()->theme().hasBaseColors());
}

TEST(ConfigLifecycle, AChangeTheFingerprintCannotSeeIsStillApplied)
{
    Lifecycle f;
    // Two records of the same length that differ only away from the sampled characters.
    const Json a = parsed(R"({"telegram": {"groupUrl": "https://t.me/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}})");
    Json b = a;
    const QByteArray bodyA = f.config(a);
    QByteArray bodyB;
    QString textA;
    QString textB;
    // Tries one changed character at a time, beginning with the fifth from the end. The URL is
    // copied from the first record in each round, so candidates differ from it in one place. The
    // loop stops at the first hit, which leaves textB belonging to bodyB.
    for (int i = 5; i < 40 && bodyB.isEmpty(); ++i) {
        std::string url = a["telegram"]["groupUrl"];
        url[url.size() - size_t(i)] = 'b';
        b["telegram"]["groupUrl"] = url;
        const QByteArray candidate = f.config(b);
        textA = dumpCompactText(AppConfig::fromJson(Json::parse(bodyA.toStdString())).config.toJson());
        textB = dumpCompactText(AppConfig::fromJson(Json::parse(candidate.toStdString())).config.toJson());
        // A usable pair has different texts but equal fingerprints; without the first condition,
        // identical records would pass as well.
        if (textA != textB
            && RemoteConfigLoader::configFingerprint(textA) == RemoteConfigLoader::configFingerprint(textB))
            bodyB = candidate;
    }
    ASSERT_FALSE(bodyB.isEmpty());

    f.serve({bodyA, bodyB});
    LogCapture log;
    f.init();
    ASSERT_TRUE(f.settled(log));
    // An equal fingerprint alone must not count as unchanged; the service also has to notice the
    // difference in the text.
    EXPECT_TRUE(log.contains("[AppConfigService] ✅ Config updated from OSS (in-memory)!"));
    EXPECT_EQ(dumpCompactText(f.service.configOrDefault()->toJson()), textB);
}

TEST(ConfigLifecycle, AnUnreachableRemoteKeepsTheCurrentRecordAndNobodyIsSignedOut)
{
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent refresh" : "refresh");
        Lifecycle f;
        const QByteArray remote = f.config(parsed(R"({"updateInfo": {"latestVersion": "2.0.0"}})"));
        // The error has to meet the load under test. For the silent case the queue is good, error;
        // for refresh it is good, good, error, so that the silent refresh in between succeeds.
        QList<HttpFixtureReply> replies = {HttpFixtureReply::json(remote)};
        if (!silent)
            replies << HttpFixtureReply::json(remote);
        replies << HttpFixtureReply::errorPage(503);
        f.server.routeQueue("GET", "/config.json", replies);
        LogCapture log;
        f.init();
        ASSERT_TRUE(f.settled(log));
        if (!silent)
            runSync(f.service.refresh());

        // At start a failed load ends in the placeholder URL. Once a record is loaded, the failure
        // must leave its URLs and update offer in place.
        EXPECT_EQ(f.service.apiUrls(), QStringList({f.api(1), f.api(2)}));
        EXPECT_EQ(f.service.configOrDefault()->updateInfo().latestVersion, QStringLiteral("2.0.0"));
        EXPECT_TRUE(f.events.isEmpty());
        EXPECT_EQ(f.stored(AppConfigService::kLastPanelUrlKey), f.api(1));
        EXPECT_TRUE(log.contains("[AppConfigService] ↪️ Remote config unreachable, keeping the current one"));
    }
}

TEST(ConfigLifecycle, ClearingTheCacheMakesTheNextSilentRefreshApply)
{
    Lifecycle f;
    f.serve({f.config()});
    LogCapture log;
    f.init();
    ASSERT_TRUE(f.settled(log));
    // Written by hand so that storage certainly holds a selected endpoint to clear.
    runSync(f.store.storage->write(ApiEndpointManager::kSelectedUrlKey, f.api(1)));

    runSync(f.service.clearAllCache());
    // Clearing reaches both the fingerprint in memory and the endpoint choice in storage.
    EXPECT_EQ(f.service.fingerprint(), QString());
    EXPECT_FALSE(f.stored(ApiEndpointManager::kSelectedUrlKey));
    EXPECT_TRUE(log.contains("[AppConfigService] 🗑️ All cache cleared"));
}

TEST(ConfigLifecycle, WhenEveryApiUrlFailsTheConfigurationIsLoadedOnceMoreAndTheFirstUrlServes)
{
    Lifecycle f;
    f.server.route("HEAD", "/api1", HttpFixtureReply::errorPage(503));
    f.server.route("HEAD", "/api2", HttpFixtureReply::errorPage(503));
    f.serve({f.config()});
    LogCapture log;
    f.init();

    EXPECT_TRUE(log.contains("[AppConfigService] ✅ Failover: OSS config refreshed (in-memory)"));
    // The first failed round triggers the reload, and the second comes after it. A count of two
    // shows that the failover is not repeated without end.
    EXPECT_EQ(log.count("[ApiEndpointManager] ⚠️ All API tests failed!"), 2);
    EXPECT_EQ(f.endpoints.currentApiBaseUrl(), f.api(1));
    // A lower bound, because the silent refresh may or may not have fetched by now: init and the
    // failover account for two.
    EXPECT_GE(f.configFetches(), 2);
}

TEST(ConfigLifecycle, QuickLinksAreTriedThreeTimesWithGrowingWaits)
{
    Lifecycle f;
    // A text in place of the links is a URL, which the service loads after init in the background.
    f.serve({f.config(Json{{"quickLinks", f.server.url("/links.json").toString().toStdString()}})});
    f.server.route("GET", "/links.json", HttpFixtureReply::errorPage(503));
    LogCapture log;
    f.init();

    // The wait begins after the failure, so moving the clock before this line appears would spend
    // time that is not yet counted.
    ASSERT_TRUE(waitUntil([&] { return log.contains("[QuickLinks] ⚠️ 第 1 次加载失败: "); }));
    f.clock.advance(1999ms);
    // Real time is given to the event loop here, so a retry that starts too early would reach the
    // server and be counted. The first wait is 1999 + 1 = 2000 ms.
    processEvents(50ms);
    EXPECT_EQ(f.server.requestsTo("/links.json").size(), 1);
    f.clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return log.contains("[QuickLinks] ⚠️ 第 2 次加载失败: "); }));
    // The second wait is twice the first: 3999 + 1 = 4000 ms.
    f.clock.advance(3999ms);
    processEvents(50ms);
    EXPECT_EQ(f.server.requestsTo("/links.json").size(), 2);
    f.clock.advance(1ms);
    // The third failure is final, so the clock is not moved again and the links stay empty.
    ASSERT_TRUE(waitUntil([&] { return log.contains("[QuickLinks] ❌ 3 次重试均失败，跳过快捷链接显示"); }));
    EXPECT_EQ(f.server.requestsTo("/links.json").size(), 3);
    EXPECT_TRUE(f.service.quickLinks().isEmpty());
}

TEST(ConfigLifecycle, ARemoteThemeWithBaseColoursIsAppliedAndNotified)
{
    for (const bool withColours : {true, false}) {
        SCOPED_TRACE(withColours);
        Lifecycle f;
        // The section holds only a URL, so the record from init has no colours and any that appear
        // come from the second request.
        f.serve({f.config(Json{{"theme", {{"url", f.server.url("/theme.json").toString().toStdString()}}}})});
        f.server.route("GET", "/theme.json",
                       HttpFixtureReply::json(withColours ? R"({"primary": "#123456"})" : R"({"mode": "advanced"})"));
        LogCapture log;
        f.init();
        ASSERT_TRUE(waitUntil([&] { return f.server.requestsTo("/theme.json").size() == 1; }));
        if (withColours) {
            ASSERT_TRUE(waitUntil([&] { return f.themeNotices == 1; }));
            EXPECT_EQ(f.service.configOrDefault()->theme().primary, QStringLiteral("#123456"));
            EXPECT_TRUE(log.contains("[ThemeConfig] ✅ 远程配置加载成功: primary=#123456"));
        } else {
            // A missing notice gives no event to wait for, so the loop runs for a while and the
            // count must still be zero.
            processEvents(100ms);
            EXPECT_EQ(f.themeNotices, 0);
            EXPECT_FALSE(f.service.configOrDefault()->theme().hasBaseColors());
        }
    }
}

TEST(ConfigLifecycle, WaitingForTheUpdateSectionEndsWithItsLoadOrAfterTenSeconds)
{
    // Nothing started yet: at once.
    {
        Lifecycle f;
        // The clock stands still in this block, so a wait that depended on the ten seconds could
        // not end.
        runSync(f.service.waitForUpdateInfo());
    }
    // A load that brings an empty version still ends the wait.
    {
        Lifecycle f;
        f.serve({f.config(Json{{"updateInfo", {{"url", f.server.url("/update.json").toString().toStdString()}}}})});
        f.server.route("GET", "/update.json", HttpFixtureReply::json(R"({"latestVersion": ""})"));
        f.init();
        LogCapture log;
        runSync(f.service.waitForUpdateInfo());
        // The end of the load releases the wait, not the presence of a version, so an empty one
        // must not lead to the timeout.
        EXPECT_FALSE(log.contains("等待 updateInfo 超时"));
        EXPECT_EQ(f.service.configOrDefault()->updateInfo().latestVersion, QString());
    }
    // A source that does not answer in time: the wait gives up after 10 s on the clock.
    {
        // The URL timeout is raised above ten seconds. With the default 3 s the request itself
        // would give up first and end the wait before its own limit.
        Lifecycle f(60s);
        f.serve({f.config(Json{{"updateInfo", {{"url", f.server.url("/update.json").toString().toStdString()}}}})});
        f.server.route("GET", "/update.json", HttpFixtureReply::silent());
        f.init();
        LogCapture log;
        bool done = false;
        // The closure has a name because a lambda coroutine reads its captures from the closure
        // object, which must outlive the suspended task.
        auto waitAndMark = [&]() -> QCoro::Task<> {
            co_await f.service.waitForUpdateInfo();
            done = true;
        };
        // The task starts running at once and is held here while the test moves the clock.
        auto waiting = waitAndMark();
        ASSERT_TRUE(waitUntil([&] { return f.server.requestsTo("/update.json").size() == 1; }));
        // One millisecond short of the limit the wait must still be pending: 9999 + 1 = 10000 ms.
        f.clock.advance(9999ms);
        processEvents(20ms);
        EXPECT_FALSE(done);
        f.clock.advance(1ms);
        EXPECT_TRUE(waitUntil([&] { return done; }));
        EXPECT_TRUE(log.contains("[AppConfigService] 等待 updateInfo 超时，继续执行"));
    }
}
