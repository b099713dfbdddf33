// The proxy settings, the custom rules editor with its preview and the
// more-options page, over the application's connection service on the
// stand-in core, a temporary store, tesmer-fakepanel and a local rules server.
#include "connection/RulesReloadScheduler.h"
#include "l10n/LookupS.h"
#include "l10n/S.h"
#include "platform/RecordingClipboard.h"
#include "platform/WebCookies.h"
#include "screens/UserEnv.h"
#include "screens/account/options/CustomRulesScreenState.h"
#include "screens/account/options/MoreOptionsState.h"
#include "screens/account/options/RulesPreviewState.h"
#include "screens/account/options/SettingsScreenState.h"
#include "shell/Navigator.h"
#include "shell/RecordingUiHost.h"
#include "shell/Toasts.h"
#include "support/HttpFixtureServer.h"
#include "theme/ThemeProvider.h"
#include "theme/VorlaTheme.h"
#include "ui/ProxyServiceEnv.h"
#include "ui/ViewFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace std::chrono_literals;
using testutil::HttpFixtureReply;
using testutil::HttpFixtureServer;
using testutil::runSync;
using testutil::waitUntil;

namespace {

// Each OptionsEnv serves this v2board panel and this one account. A test varies only the config it
// passes beside it, so a case whose config names v3board still talks to a v2board panel.
Json panelScenario()
{
    return parseJson(std::string_view(R"({"family": "v2board", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "tok-demo",
                      "authData": "Bearer demo-auth"}],
        "user": {"id": 7, "email": "demo@example.com", "transfer_enable": 1000, "u": 0, "d": 0, "plan_id": 2,
                 "expired_at": 4102444800, "balance": 0, "banned": 0}})"));
}

// Counts the attempt before it may throw, so a failing clear still shows up in cleared. The
// exception leaves through the task and reaches whoever awaits it, not the caller of clearAll().
struct FakeCookies final : WebCookies {
    int cleared = 0;
    bool fails = false;
    QCoro::Task<> clearAll() override
    {
        ++cleared;
        if (fails)
            throw std::runtime_error("no profile");
        // Also what makes this function a coroutine: without it the throw above would escape at
        // the call itself instead of at the await.
        co_return;
    }
};

// Signs nobody out; it only counts. A test that finds the user still signed in must therefore
// check calls as well.
struct CountingSignOut final : SignOutService {
    int calls = 0;
    QCoro::Task<> logout() override
    {
        ++calls;
        co_return;
    }
};

// The pages' context over the real services; the reload scheduler on a manual
// clock whose "running" a test may decide.
struct OptionsEnv {
    // Hands the context references to this object's own members, except that a shown navigator or
    // UI host replaces the recording one. Tests with a ViewFixture pass both, so pushes and toasts
    // reach the real window; then navigator and ui here see none of the context's traffic.
    explicit OptionsEnv(Json config = Json::object(), Navigator *shownNavigator = nullptr, UiHost *shownUi = nullptr)
        : user(panelScenario(), std::move(config)), theme(*user.store.storage, vorla),
          reloads({manual, [this] { return runningOverride.value_or(proxy.service->isRunning()); },
                   [this]() -> QCoro::Task<bool> {
                       // Counted before the outcome is known, so a reconnect that fails is counted
                       // too.
                       ++reconnects;
                       // Tests whether the optional holds a value, not the value itself: an
                       // override of false also skips the real service and reports success.
                       if (runningOverride)
                           co_return true;
                       co_return co_await proxy.service->reconnect();
                   }}),
          context(OptionsScreenContext::Services{manual, *proxy.service, proxy.portService, proxy.customRules, reloads,
                                                 proxy.flags, *proxy.core.storage.storage, user.config, theme,
                                                 user.user(), signOut, shownNavigator ? *shownNavigator : navigator,
                                                 shownUi ? *shownUi : static_cast<UiHost &>(ui), clipboard, cookies,
                                                 [this]() -> QCoro::Task<> {
                                                     // Raised before the throw, so a test can wait for
                                                     // the count even when the reload is set to fail.
                                                     ++configReloads;
                                                     if (reloadFails)
                                                         throw std::runtime_error("config host down");
                                                     co_return;
                                                 },
                                                 [this]() -> const S & { return *user.texts; }})
    {
        // Only the env's own navigator is marked here; one passed in is left as its owner set it
        // up.
        navigator.setAttached(true);
    }

    const S &s() const { return *user.texts; }
    // Reads the same store the context was given. An empty optional means the key has no stored
    // value, which differs from a stored empty string; the checks that nothing was written rely on
    // that.
    std::optional<QString> stored(const QString &key) { return runSync(proxy.core.storage.storage->read(key)); }
    // A recorded line is the toast's kind, a colon and its text, such as "error: ...". With no
    // toast the result is an empty string, so a comparison fails cleanly instead of indexing an
    // empty list.
    QString lastToast() const { return ui.toastLines().isEmpty() ? QString() : ui.toastLines().last(); }

    // Members are built in this order, whatever the initializer list says, and destroyed in
    // reverse. The proxy and user environments must come before theme, reloads and context, which
    // are built from them; context stays last because it refers to nearly everything above it.
    uitest::ProxyServiceEnv proxy;
    testscreens::UserEnv user;
    VorlaTheme vorla;
    ThemeProvider theme;
    // Moves only when a test advances it. The reload scheduler and the pages wait on it, while the
    // connection service has its own clock in proxy.
    ManualClock manual;
    // Empty, the scheduler asks the real service whether it runs. Set, this value answers instead
    // and reconnects are merely counted, so no core has to be started.
    std::optional<bool> runningOverride;
    // Counts only reconnects asked for by the scheduler; one made on proxy.service directly does
    // not show here.
    int reconnects = 0;
    RulesReloadScheduler reloads;
    CountingSignOut signOut;
    Navigator navigator{nullptr};
    RecordingUiHost ui;
    RecordingClipboard clipboard;
    FakeCookies cookies;
    int configReloads = 0;
    bool reloadFails = false;
    OptionsScreenContext context;
};

// Builds a page state and starts it on the env's context, as a page would be. The env must outlive
// the result, so tests declare env first and the state after it.
template<typename State>
std::unique_ptr<State> started(OptionsEnv &env)
{
    auto state = std::make_unique<State>();
    state->start(env.context);
    return state;
}

// The smallest subscription connect() can be given: one node. The tests look only at whether the
// service runs, never at traffic through the node.
Subscription oneNode()
{
    ProxyNode n;
    n.name = QStringLiteral("Plain");
    n.type = QStringLiteral("ss");
    n.server = QStringLiteral("10.20.30.40");
    n.port = 8388;
    n.uuid = QStringLiteral("secret-pass");
    n.cipher = QStringLiteral("aes-128-gcm");
    return Subscription::real({n}, QDateTime::currentDateTimeUtc(), QString(), {});
}

}  // namespace

// --- settings ---

TEST(SettingsScreenState, PortTextsOutsideTheRangeKeepTheDialogOpenAndStoreNothing)
{
    OptionsEnv env;
    auto page = started<SettingsScreenState>(env);
    const int before = page->port();
    // 1023 and 65536 lie one step outside the accepted 1024 to 65535. "12a" starts with digits but
    // is no number, and "-2000" would be in range if its sign were dropped.
    for (const char *text : {"1023", "65536", "", "12a", "-2000"}) {
        SCOPED_TRACE(text);
        // Earlier rounds expect the same error text, so a leftover toast would let a round pass
        // that showed none.
        env.ui.clear();
        page->editProxyPort();
        page->setPortText(QString::fromLatin1(text));
        // portText() holds a value exactly while the dialog is open, so the empty text in the list
        // is an open dialog with an empty field, not a closed one.
        runSync(page->changeProxyPort(page->portText().value()));
        EXPECT_EQ(env.lastToast(), "error: " + env.s().invalidPort());
        EXPECT_TRUE(page->portText().has_value()) << "the dialog stays open";
        EXPECT_EQ(page->portText(), QString::fromLatin1(text));
        EXPECT_EQ(page->port(), before);
        EXPECT_FALSE(env.stored(ProxyPortService::kStorageKey).has_value());
    }
    // The range's own ends are taken while stopped, when free.
    for (int port : {1024, 65535}) {
        SCOPED_TRACE(port);
        // Another program on the machine may hold this port, and then a refusal would be correct;
        // the round is skipped rather than failed.
        if (!ProxyPortService::isPortAvailable(port))
            continue;
        env.ui.clear();
        runSync(page->changeProxyPort(QString::number(port)));
        EXPECT_EQ(env.ui.toastLines(), QStringList{"success: " + env.s().saved()}) << "no loading toast while stopped";
        EXPECT_FALSE(page->portText().has_value()) << "the dialog closed";
        EXPECT_EQ(page->port(), port);
        EXPECT_EQ(page->address(), "127.0.0.1:" + QString::number(port));
        EXPECT_EQ(env.stored(ProxyPortService::kStorageKey), QString::number(port));
        // The successful change closed the dialog, so it is opened again for the next port. The
        // first round needs no such call because the refused texts above left it open.
        page->editProxyPort();
    }
    EXPECT_EQ(env.reconnects, 0);
}

TEST(SettingsScreenState, APortHeldByAnotherProgramIsRefusedAndTheCurrentPortClosesAsSaved)
{
    OptionsEnv env;
    auto page = started<SettingsScreenState>(env);
    QTcpServer holder;
    // Without a port number the system picks a free one, and it stays occupied for as long as
    // holder lives.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost));
    const int taken = holder.serverPort();
    page->editProxyPort();
    runSync(page->changeProxyPort(QString::number(taken)));
    EXPECT_EQ(env.lastToast(), QStringLiteral("error: 端口 %1 已被其他程序占用，请更换端口").arg(taken));
    // The dialog is still open after the refusal, so the next change below goes through without
    // another editProxyPort().
    EXPECT_TRUE(page->portText().has_value());
    EXPECT_NE(page->port(), taken);

    // The port in use: closed with the saved toast, nothing written.
    env.ui.clear();
    // The unchanged port is a success without a write: the key stays absent because the port in
    // use is a default that was never stored.
    runSync(page->changeProxyPort(QString::number(page->port())));
    EXPECT_EQ(env.ui.toastLines(), QStringList{"success: " + env.s().saved()});
    EXPECT_FALSE(page->portText().has_value());
    EXPECT_FALSE(env.stored(ProxyPortService::kStorageKey).has_value());
}

TEST(SettingsScreenState, APortChangeWhileConnectedReconnectsAndAFailedReconnectSaysSo)
{
    OptionsEnv env;
    // Only with the service running does a new port need a reconnect and its loading toast; the
    // earlier tests stay stopped and get the saved toast alone.
    ASSERT_TRUE(runSync(env.proxy.service->connect(oneNode()), 60s));
    ASSERT_TRUE(env.proxy.service->isRunning());
    auto page = started<SettingsScreenState>(env);

    // The current port while our own core holds it.
    page->editProxyPort();
    // The running core occupies this port itself, so a plain availability test would call it
    // taken. The page has to recognise its own port first, and then neither reconnects nor shows a
    // loading toast.
    runSync(page->changeProxyPort(QString::number(page->port())));
    EXPECT_EQ(env.ui.toastLines(), QStringList{"success: " + env.s().saved()});

    env.ui.clear();
    const int next = int(standintest::freePort());
    page->editProxyPort();
    // The task runs up to its first suspension before the call returns, so busy() can be read in
    // the middle of the change; runSync then carries it to the end.
    auto change = page->changeProxyPort(QString::number(next));
    EXPECT_TRUE(page->busy());
    runSync(std::move(change), 60s);
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(env.ui.toastLines(),
              QStringList({"loading: " + env.s().reconnectingStatus(), "success: " + env.s().applied()}));
    // Toast 0 is the loading one. The list keeps dismissed toasts, so its line alone does not show
    // that it went away.
    EXPECT_TRUE(env.ui.toasts()[0].dismissed);
    EXPECT_TRUE(env.proxy.service->isRunning());
    EXPECT_EQ(page->port(), next);

    // A reconnect whose configuration the core refuses.
    env.ui.clear();
    // The unclosed bracket makes the generated configuration invalid YAML. The port is already
    // saved when the reconnect fails, hence a message that tells both.
    env.proxy.source.yaml = QStringLiteral("proxies: [unterminated");
    page->editProxyPort();
    runSync(page->changeProxyPort(QString::number(standintest::freePort())), 60s);
    ASSERT_EQ(env.ui.toastLines().size(), 2);
    EXPECT_EQ(env.ui.toastLines().last(), "error: " + env.s().portSavedReconnectFailed());
    // The failure path has to release busy too, or the page would stay blocked after one bad
    // reconnect.
    EXPECT_FALSE(page->busy());
}

TEST(SettingsScreenState, ReturnTwiceInThePortDialogDuringAHeldReconnectChangesThePortOnce)
{
    // Comes before env, whose context takes references to this fixture's navigator and UI host.
    ViewFixture view;
    OptionsEnv env(Json::object(), &view.shell.navigator, &view.shell.ui);
    // Set before load(), so the engine has the options context by the time the settings page asks
    // for it.
    view.provideMore = [&env](QQmlEngine &engine) { OptionsScreenContext::provide(engine, env.context); };
    ASSERT_TRUE(runSync(env.proxy.service->connect(oneNode()), 60s));
    ASSERT_TRUE(view.load());
    QSignalSpy toasts(&view.shell.toasts, &Toasts::showRequested);
    ASSERT_GE(view.shell.navigator.pushRoute(QStringLiteral("/settings")), 0);
    view.settle();
    view.click(view.find(QStringLiteral("settings.portRow")));
    ASSERT_NE(view.find(QStringLiteral("settings.portField")), nullptr);

    // Holds the configuration source, and with it the first change's reconnect, until open().
    // Otherwise that change could finish and close the dialog early, and the second Return would
    // prove nothing.
    auto gate = std::make_shared<OneShotGate>(env.proxy.clock);
    env.proxy.source.hold = gate;
    // connect() above has already generated a configuration, so the checks count from here instead
    // of from zero.
    const int generated = env.proxy.source.generated;
    const int next = int(standintest::freePort());
    view.clearField();
    view.type(QString::number(next));
    QTest::keyClick(view.window, Qt::Key_Return);
    // Arrives while the first change is still pending and must be dropped; otherwise a second
    // reconnect and a second pair of toasts would follow.
    QTest::keyClick(view.window, Qt::Key_Return);
    // The first change has stored the port and waits in its reconnect.
    ASSERT_TRUE(waitUntil([&] { return env.proxy.source.generated == generated + 1; }, 60s));
    // Gives the second key press time to take effect, if it had any, before the state is checked.
    view.settle();
    EXPECT_EQ(env.stored(ProxyPortService::kStorageKey), QString::number(next));
    gate->open();
    // Waits for at least two toasts and then settles, so that an extra one is still caught by the
    // exact list below.
    ASSERT_TRUE(waitUntil([&] { return toasts.size() >= 2; }, 60s));
    view.settle();
    QStringList shown;
    // The signal carries the text as argument 0 and the kind as argument 2; joined this way they
    // match the form of the recording host's lines.
    for (const QList<QVariant> &t : toasts)
        shown << t.at(2).toString() + ": " + t.at(0).toString();
    EXPECT_EQ(shown, QStringList({"loading: " + env.s().reconnectingStatus(), "success: " + env.s().applied()}));
    EXPECT_EQ(env.proxy.source.generated, generated + 1) << "one reconnect";
    EXPECT_EQ(env.proxy.portService.currentPort(), next);
    EXPECT_TRUE(env.proxy.service->isRunning());
    EXPECT_EQ(view.find(QStringLiteral("settings.portField")), nullptr) << "the dialog closed";
    EXPECT_TRUE(view.messages().isEmpty()) << view.messages().join(u'\n').toStdString();
}

TEST(SettingsScreenState, TheSwitchesStoreTheirKeysAndIpv6FollowsTheService)
{
    OptionsEnv env;
    auto page = started<SettingsScreenState>(env);
    QSignalSpy changed(page.get(), &SettingsScreenState::changed);

    page->toggleFetchViaProxy(true);
    EXPECT_TRUE(page->fetchViaProxy()) << "shown at once";
    page->toggleRememberLastNode(false);
    EXPECT_FALSE(page->rememberLastNode());
    page->toggleIpv6(true);
    EXPECT_TRUE(page->ipv6());
    // Waits only for the key toggled last. The two toggled before it are expected to be stored by
    // then and are read without a wait.
    ASSERT_TRUE(waitUntil([&] { return env.stored(QStringLiteral("proxy_ipv6_enabled")) == QStringLiteral("true"); }));
    EXPECT_EQ(env.stored(QStringLiteral("proxy_update_subscription")), QStringLiteral("true"));
    EXPECT_EQ(env.stored(QStringLiteral("remember_last_node")), QStringLiteral("false"));
    EXPECT_TRUE(env.proxy.service->ipv6Enabled());
    EXPECT_TRUE(page->ipv6());

    // Changed elsewhere, the service moves the switch.
    changed.clear();
    // Goes past the page straight to the service, so the page can learn of it only through the
    // service's own notification.
    runSync(env.proxy.service->setIpv6Enabled(false), 60s);
    EXPECT_FALSE(page->ipv6());
    EXPECT_FALSE(changed.isEmpty());

    page->copyProxyAddress();
    EXPECT_EQ(env.clipboard.current(), "127.0.0.1:" + QString::number(env.proxy.portService.currentPort()));
    EXPECT_EQ(env.lastToast(), "success: " + env.s().copied());

    // While connected the switch restarts the connection.
    ASSERT_TRUE(runSync(env.proxy.service->connect(oneNode()), 60s));
    // The service was switched off just above, so this is a real change. It is awaited, unlike the
    // toggles, so the checks below see the state after the restart.
    runSync(page->setIpv6(true), 60s);
    EXPECT_TRUE(page->ipv6());
    EXPECT_TRUE(env.proxy.service->ipv6Enabled());
    EXPECT_TRUE(env.proxy.service->isRunning());
    EXPECT_EQ(env.stored(QStringLiteral("proxy_ipv6_enabled")), QStringLiteral("true"));
}

TEST(SettingsScreenState, TheRulesSummaryCountsMergedRulesAndRemoteSources)
{
    // A fixed locale, because the expected texts below are written out in Chinese.
    const S &s = lookupS(u"zh", u"CN");
    // With no merged rules the two sources are not mentioned: the rule count decides before the
    // source count does.
    EXPECT_EQ(SettingsScreenState::summaryOf(s, 0, 2), s.notConfigured());
    EXPECT_EQ(SettingsScreenState::summaryOf(s, 5, 2), QStringLiteral("已配置 5 条规则（2 个远程源）"));
    EXPECT_EQ(SettingsScreenState::summaryOf(s, 5, 0), QStringLiteral("已配置 5 条规则"));
    EXPECT_EQ(SettingsScreenState::addressOf(7890), "127.0.0.1:7890");
}

// --- the rules editor ---

TEST(CustomRulesScreenState, ParseRuleLineShowsLinesOfEveryForm)
{
    const S &s = lookupS(u"zh", u"CN");
    // Fields are split at commas and trimmed; a fourth, such as no-resolve, is dropped. A line
    // without a comma becomes type UNKNOWN with the whole line as its value. The policy keeps its
    // spelling, yet "direct" gets the same colour as "DIRECT", and an empty policy gets the
    // default green.
    const struct {
        const char *line, *type, *value, *policy, *color;
    } cases[] = {
        {"IP-CIDR,10.0.0.0/8,DIRECT", "IP-CIDR", "10.0.0.0/8", "DIRECT", "#2196F3"},
        {"example.com", "UNKNOWN", "example.com", "", "#4CAF50"},
        {"DOMAIN,x", "DOMAIN", "x", "", "#4CAF50"},
        {" GEOIP , CN , direct ,no-resolve", "GEOIP", "CN", "direct", "#2196F3"},
        {"DOMAIN-KEYWORD,ads,REJECT", "DOMAIN-KEYWORD", "ads", "REJECT", "#F44336"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const auto rule = CustomRulesScreenState::parseRuleLine(QString::fromUtf8(c.line));
        EXPECT_EQ(rule, (CustomRulesScreenState::ParsedRule{c.type, c.value, c.policy}));
        EXPECT_EQ(CustomRulesScreenState::policyOf(s, rule.policy).color, c.color);
    }
    EXPECT_EQ(CustomRulesScreenState::typeLabelOf(s, "IP-CIDR"), s.ipv4Cidr());
    // A type without a label of its own is shown as it is, and hostOf likewise returns text that
    // is no URL unchanged.
    EXPECT_EQ(CustomRulesScreenState::typeLabelOf(s, "UNKNOWN"), "UNKNOWN");
    EXPECT_EQ(CustomRulesScreenState::hostOf("https://rules.example.org/a.yaml"), "rules.example.org");
    EXPECT_EQ(CustomRulesScreenState::hostOf("not a url"), "not a url");
}

TEST(CustomRulesScreenState, LocalRulesAreAddedRemovedAndClearedAsStored)
{
    OptionsEnv env;
    auto page = started<CustomRulesScreenState>(env);
    // Checks the model's signals against its contents on each change and aborts on a mismatch,
    // such as a row inserted without notice. It covers the adds, the removal and the clear below.
    QAbstractItemModelTester tester(page->local(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Blanks count as no value: the text is trimmed before the check, and nothing is added.
    page->setValue(QStringLiteral("   "));
    runSync(page->addStructuredRule());
    EXPECT_EQ(page->valueError(), env.s().pleaseEnterMatchValue());
    EXPECT_EQ(page->local()->count(), 0);
    page->setValue(QStringLiteral("1"));
    EXPECT_TRUE(page->valueError().isEmpty()) << "typing clears the error";

    page->selectType(QStringLiteral("IP-CIDR"));
    page->selectPolicy(QStringLiteral("DIRECT"));
    page->setValue(QStringLiteral(" 10.0.0.0/8 "));
    runSync(page->addStructuredRule());
    EXPECT_EQ(env.stored(CustomRulesService::kLocalKey), QStringLiteral("IP-CIDR,10.0.0.0/8,DIRECT"));
    ASSERT_EQ(page->local()->count(), 1);
    const QVariantMap row = page->local()->rows()[0];
    EXPECT_EQ(row.value("typeLabel"), env.s().ipv4Cidr());
    EXPECT_EQ(row.value("typeIcon"), "network");
    EXPECT_EQ(row.value("color"), "#2196F3");
    EXPECT_EQ(row.value("policyLabel"), env.s().direct());
    EXPECT_TRUE(page->value().isEmpty());
    EXPECT_EQ(page->selectedType(), "IP-CIDR") << "the choice stays for the next rule";
    EXPECT_EQ(page->selectedPolicy(), "DIRECT");
    EXPECT_EQ(env.lastToast(), "success: " + env.s().added());

    page->setValue(QStringLiteral("CN"));
    page->selectType(QStringLiteral("GEOIP"));
    // The policy is not chosen again: DIRECT carries over from the first rule, which gives
    // GEOIP,CN,DIRECT.
    runSync(page->addStructuredRule());
    // Row 0 is the older IP-CIDR rule, so the GEOIP rule stays, and the stored text is rewritten
    // to match.
    runSync(page->removeLocalRule(0));
    EXPECT_EQ(env.stored(CustomRulesService::kLocalKey), QStringLiteral("GEOIP,CN,DIRECT"));
    runSync(page->clearLocalRules());
    EXPECT_EQ(page->local()->count(), 0);
    EXPECT_EQ(env.lastToast(), "success: " + env.s().cleared());
    env.ui.clear();
    runSync(page->clearLocalRules());
    EXPECT_TRUE(env.ui.toastLines().isEmpty()) << "nothing to clear";
    // Four changes: two adds, one removal and one clear. The refused blank value and the second
    // clear changed nothing and leave no entry.
    EXPECT_EQ(page->toJson()["changedAt"].size(), 4u);
    EXPECT_EQ(env.manual.pendingTimers(), 0) << "no reload while stopped";
    EXPECT_EQ(env.reconnects, 0);
}

TEST(CustomRulesScreenState, RemoteListsCheckTheSchemeAndReportEachFailure)
{
    OptionsEnv env;
    HttpFixtureServer server;
    // Two payload entries, so this list counts 2. The one below holds only a comment and counts 0,
    // which is still a valid answer and not a failure.
    server.route("GET", "/two.yaml", HttpFixtureReply::text("payload:\n  - DOMAIN,a.com\n  - DOMAIN,b.com\n"));
    server.route("GET", "/none.yaml", HttpFixtureReply::text("# nothing here\n"));
    server.route("GET", "/gone.yaml", HttpFixtureReply::notFound());
    auto page = started<CustomRulesScreenState>(env);
    QAbstractItemModelTester tester(page->remote(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QString two = server.url("/two.yaml").toString();

    // The second case is the working address with only its scheme in capitals, so the refusal
    // shows that the check is case-sensitive. The last case passes the scheme check and fails at
    // the download, with a different error.
    const struct {
        QString typed;
        QString error;
    } refused[] = {
        {QStringLiteral("  "), env.s().pleaseEnterUrl()},
        {QString(two).replace("http://", "HTTP://"), env.s().enterValidUrl()},
        {QStringLiteral("ftp://example.com/r.yaml"), env.s().enterValidUrl()},
        {server.url("/gone.yaml").toString(), env.s().remoteRulesAddFailed()},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.typed.toStdString());
        page->setUrl(c.typed);
        runSync(page->addRemoteUrl());
        EXPECT_EQ(page->urlError(), c.error);
        // The adding flag has to drop on each refusal too, or the page would appear to be loading
        // for good.
        EXPECT_FALSE(page->isAddingUrl());
        EXPECT_EQ(page->remote()->count(), 0);
    }

    // The blanks are trimmed before the scheme is checked; otherwise this would be refused like
    // the addresses above.
    page->setUrl("  " + two + " ");
    EXPECT_TRUE(page->urlError().isEmpty()) << "typing clears the error";
    runSync(page->addRemoteUrl());
    EXPECT_EQ(env.lastToast(), "success: +" + env.s().rulesCount(2));
    EXPECT_TRUE(page->url().isEmpty());
    ASSERT_EQ(page->remote()->count(), 1);
    EXPECT_EQ(page->remote()->rows()[0].value("url"), two) << "stored without the blanks";
    EXPECT_EQ(page->remote()->rows()[0].value("count"), 2);
    // The label is the host alone, without the server's port.
    EXPECT_EQ(page->remote()->rows()[0].value("label"), "127.0.0.1");

    page->setUrl(two);
    runSync(page->addRemoteUrl());
    EXPECT_EQ(page->urlError(), env.s().remoteRulesAddFailed()) << "a duplicate";

    page->setUrl(server.url("/none.yaml").toString());
    runSync(page->addRemoteUrl());
    EXPECT_EQ(env.lastToast(), "success: +" + env.s().rulesCount(0));
    EXPECT_EQ(page->remote()->count(), 2);

    // A refresh where one list fails: the failures are told, its cache stays.
    server.route("GET", "/two.yaml", HttpFixtureReply::errorPage(500));
    runSync(page->refreshRemoteRules());
    EXPECT_EQ(env.lastToast(), "error: " + env.s().remoteRulesRefreshFailed(1));
    EXPECT_EQ(page->remote()->rows()[0].value("count"), 2);
    EXPECT_FALSE(page->isRefreshing());
    // A bare rule line without the payload header is read as well, and the new single rule
    // replaces the cached two.
    server.route("GET", "/two.yaml", HttpFixtureReply::text("DOMAIN,c.com\n"));
    runSync(page->refreshRemoteRules());
    EXPECT_EQ(env.lastToast(), "success: " + env.s().refreshSuccessful());
    EXPECT_EQ(page->remote()->rows()[0].value("count"), 1);

    runSync(page->removeRemoteUrl(two));
    EXPECT_EQ(page->remote()->count(), 1);
    // Only the empty list is left and no local rule was added, so the merged count is zero.
    EXPECT_EQ(page->toJson()["merged"], 0);
}

TEST(RulesReloadScheduler, ABurstOfChangesReconnectsOnceAlsoAfterThePageHasGone)
{
    OptionsEnv env;
    // Makes the scheduler believe in a running connection without starting a core; its reconnects
    // are then only counted.
    env.runningOverride = true;
    auto page = started<CustomRulesScreenState>(env);
    for (const char *value : {"a.com", "b.com", "c.com"}) {
        page->setValue(QString::fromLatin1(value));
        runSync(page->addStructuredRule());
    }
    // The removals fall at 0, 200 and 400 ms and the loop ends at 600 ms. The last wait therefore
    // runs to 400 + 500 = 900 ms; the 299 ms step below reaches 899, and one more millisecond
    // fires it.
    for (int i = 0; i < 3; ++i) {
        runSync(page->removeLocalRule(0));
        env.manual.advance(200ms);
    }
    EXPECT_EQ(env.reconnects, 0) << "each change restarts the wait";
    // The pending wait belongs to the scheduler in env, not to the page, so destroying the page
    // must not cancel it.
    page.reset();
    env.manual.advance(299ms);
    EXPECT_EQ(env.reconnects, 0);
    env.manual.advance(1ms);
    EXPECT_EQ(env.reconnects, 1) << "500 ms after the last change, with the page gone";
    // Four times the wait passes without another reconnect: the timer fires once and does not
    // repeat.
    env.manual.advance(2s);
    EXPECT_EQ(env.reconnects, 1);

    env.runningOverride = false;
    env.reloads.schedule();
    EXPECT_FALSE(env.reloads.isPending()) << "nothing while stopped";
}

TEST(RulesPreviewState, TheFilterIsLowerCaseAndCopyAllTakesEveryLine)
{
    OptionsEnv env;
    auto preview = started<RulesPreviewState>(env);
    QAbstractItemModelTester tester(preview->shownLines(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    preview->setUrl(QStringLiteral("https://rules.example.org/list.yaml"));
    preview->setLines({QStringLiteral("DOMAIN,example.com,Vorla"), QStringLiteral("GEOIP,CN,DIRECT"),
                       QStringLiteral("DOMAIN-SUFFIX,Example.org,Vorla")});
    EXPECT_EQ(preview->title(), "rules.example.org");
    EXPECT_EQ(preview->shown(), 3);
    // The filter is lowered to "example" and the lines are compared without regard to case, so
    // "example.com" and "Example.org" match and the GEOIP line does not: 2 of 3.
    preview->setFilter(QStringLiteral("EXAMPLE"));
    EXPECT_EQ(preview->filter(), "example");
    EXPECT_EQ(preview->shown(), 2);
    EXPECT_EQ(preview->total(), 3);
    EXPECT_EQ(preview->countText(), env.s().enabledRulesCount(2, 3));
    // The filter is still on, yet all three lines are copied, in their original case and joined by
    // newlines with none at the end.
    preview->copyAll();
    EXPECT_EQ(env.clipboard.current(), "DOMAIN,example.com,Vorla\nGEOIP,CN,DIRECT\nDOMAIN-SUFFIX,Example.org,Vorla");
    EXPECT_EQ(env.lastToast(), "success: " + env.s().copiedRulesCount(3));
}

// --- more options ---

TEST(MoreOptionsState, RowsFollowThePanelAndTheSwitches)
{
    const S &s = lookupS(u"zh", u"CN");
    // The second number counts communities and the third websites. A zero part is left out
    // together with its separator, so two zeros give an empty subtitle.
    EXPECT_EQ(MoreOptionsState::communitySubtitle(s, 3, 0), s.communityCount(3));
    EXPECT_EQ(MoreOptionsState::communitySubtitle(s, 2, 1), s.communityCount(2) + "、" + s.websiteCount(1));
    EXPECT_EQ(MoreOptionsState::communitySubtitle(s, 0, 0), "");

    // Each expected list is in display order. Only the last case turns on customization and
    // languages, and only it gains the theme and language rows; it has no deposit row because it
    // lists no amounts.
    const struct {
        const char *config;
        bool customization;
        QStringList rows;
    } cases[] = {
        // v2board has no gift cards, top-ups or deletion; its rows follow the switches.
        {R"({"panelType": "v2board"})", false, {"tickets", "settings", "about", "changePassword", "clearCache"}},
        {R"({"panelType": "v2board", "features": {"ticket": false, "changePassword": false}})",
         false,
         {"settings", "about", "clearCache"}},
        // SSPanel-Metron: no gift cards; a top-up once amounts are listed.
        {R"({"panelType": "sspanelMetron", "features": {"depositAmounts": [10, 50]}})",
         false,
         {"deposit", "tickets", "settings", "about", "changePassword", "clearCache"}},
        {R"({"panelType": "v3board", "i18n": {"enabled": true, "supportedLocales": ["zh_CN", "en_US"]}})",
         true,
         {"giftCard", "tickets", "settings", "theme", "language", "about", "changePassword", "clearCache",
          "deleteAccount"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config);
        // A fresh env for each config. The rows come from the config and the customization flag,
        // not from what the panel serves.
        OptionsEnv env(parseJson(std::string_view(c.config)));
        const auto rows = MoreOptionsState::rowsFor(s, env.user.config, c.customization);
        QStringList names;
        for (const auto &row : rows)
            names << row.name;
        EXPECT_EQ(names, c.rows);
        // Deleting the account is the one last row marked destructive; where the list ends in
        // clearCache, that row is plain.
        EXPECT_EQ(rows.last().destructive, names.last() == "deleteAccount");
    }
}

TEST(MoreOptionsState, ClearingTheCacheAsksAndEndsOnTheStartRouteEvenWhenTheReloadFails)
{
    OptionsEnv env;
    auto page = started<MoreOptionsState>(env);
    QSignalSpy replaced(&env.navigator, &Navigator::replaceAllRequested);
    // Cancel and a tap outside do nothing.
    for (const QVariant &answer : {QVariant(false), QVariant()}) {
        env.ui.answerNext(answer);
        runSync(page->clearCache());
    }
    EXPECT_EQ(env.configReloads, 0);
    EXPECT_EQ(env.cookies.cleared, 0);

    // Both steps fail at once, so the success toast and the route change below show that neither
    // failure stops the clearing.
    env.reloadFails = true;
    env.cookies.fails = true;
    env.ui.clear();
    env.ui.answerNext(true);
    // Not run to its end here: it waits half a second on the manual clock, which only this test
    // advances, so a blocking run would never finish.
    auto clearing = page->clearCache();
    ASSERT_TRUE(waitUntil([&] { return env.configReloads == 1; }));
    // The cookies are cleared by the time the reload is asked for, and their failure did not keep
    // the reload from running.
    EXPECT_EQ(env.cookies.cleared, 1);
    EXPECT_EQ(env.ui.toastLines(),
              QStringList({"loading: " + env.s().clearing(), "success: " + env.s().cacheCleared()}));
    EXPECT_TRUE(env.ui.toasts()[0].dismissed);
    EXPECT_EQ(replaced.size(), 0) << "half a second first";
    env.manual.advance(499ms);
    EXPECT_EQ(replaced.size(), 0);
    env.manual.advance(1ms);
    runSync(std::move(clearing));
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(replaced[0][0].toString(), env.navigator.routeUrl("/"));
}

TEST(MoreOptionsState, DeletingTheAccountNeedsBothAnswersAndAFailureIsShown)
{
    OptionsEnv env;
    env.user.signIn();
    env.user.fetch();
    auto page = started<MoreOptionsState>(env);
    EXPECT_EQ(page->phrase(), env.s().confirmAccountDeletionStatement());
    // Three rounds: a refusal, a tap outside, and a yes followed by a refusal. They open 1 + 1 + 2
    // = 4 dialogs, so index 3 below is the second dialog of the last round.
    const QList<QList<QVariant>> refusals = {{false}, {QVariant()}, {true, false}};
    for (const auto &answers : refusals) {
        for (const QVariant &a : answers)
            env.ui.answerNext(a);
        runSync(page->deleteAccount());
    }
    EXPECT_EQ(env.user.requests(QStringLiteral("api/v1/user/deleteAccount")), 0);
    ASSERT_GE(env.ui.dialogs().size(), 4u);
    EXPECT_EQ(env.ui.dialogs()[3]->request().name, MoreOptionsState::kDeleteSecondDialog);
    EXPECT_FALSE(env.ui.dialogs()[3]->request().dismissible) << "a tap outside does not close it";

    // v2board has no account deletion: the user stays signed in and is told.
    env.ui.clear();
    env.ui.answerNext(true);
    env.ui.answerNext(true);
    runSync(page->deleteAccount());
    EXPECT_EQ(env.ui.toastLines().size(), 1);
    // value(0) gives an empty string on an empty list, so a missing toast fails the check instead
    // of crashing the test.
    EXPECT_TRUE(env.ui.toastLines().value(0).startsWith("text: "));
    EXPECT_TRUE(env.user.user().isSignedIn());
    // The sign-out belongs to a deletion that succeeded; a failed one must leave the session
    // alone.
    EXPECT_EQ(env.signOut.calls, 0);
}

TEST(MoreOptionsState, OnlyATrueResultOfAnAwaitedPageReloadsTheUser)
{
    OptionsEnv env;
    env.user.signIn();
    env.user.fetch();
    auto page = started<MoreOptionsState>(env);
    // The fetch above has already asked for the user, so requests are counted from here.
    const int before = env.user.requests(QStringLiteral("api/v1/user/info"));
    // One counter serves all three results, with the true one last: a reload after either of the
    // others would push the total past before + 1.
    for (const QVariant &result : {QVariant(false), QVariant(), QVariant(true)}) {
        auto opened = page->openAndReload(QStringLiteral("/about"));
        // The opened task stays suspended until the pushed page is popped; the value given here
        // becomes the result it looks at.
        env.navigator.pop(result);
        runSync(std::move(opened));
    }
    // The reload is left to run: it ends before the services go.
    ASSERT_TRUE(waitUntil([&] {
        return env.user.requests(QStringLiteral("api/v1/user/info")) == before + 1 && !env.user.user().isLoading();
    }));
    EXPECT_EQ(env.user.requests(QStringLiteral("api/v1/user/info")), before + 1);
}

// --- the pages in the root view ---

TEST(OptionsPages, LoadInLightAndDarkWithoutWarningsAndTheSecondDeleteDialogWantsTheExactPhrase)
{
    ViewFixture view;
    // The v3board config is what puts the deleteAccount row on the page; the v2board rows have
    // none.
    OptionsEnv env(parseJson(std::string_view(R"({"panelType": "v3board"})")), &view.shell.navigator, &view.shell.ui);
    view.provideMore = [&env](QQmlEngine &engine) { OptionsScreenContext::provide(engine, env.context); };
    ASSERT_TRUE(view.load());
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        view.scheme.setDark(dark);
        for (const char *route : {"/more-options", "/settings", "/custom-rules"}) {
            ASSERT_GE(view.shell.navigator.pushRoute(QString::fromLatin1(route)), 0);
            view.settle();
            // The page's object name is the route without its leading slash, so "/settings" is
            // looked up as "page.settings".
            EXPECT_NE(view.find(QStringLiteral("page.") + QString::fromLatin1(route).mid(1)), nullptr) << route;
        }
        ASSERT_GE(view.shell.navigator.pushRoute(
                      QStringLiteral("/rules-preview"),
                      {{"url", "https://rules.example.org/a.yaml"}, {"lines", QStringList{"DOMAIN,a.com,Vorla"}}}),
                  0);
        view.settle();
        EXPECT_NE(view.find(QStringLiteral("rulesPreview.search")), nullptr);
        // Removes the three pages and the preview, so the dark round starts from the same stack as
        // the light one.
        for (int i = 0; i < 4; ++i)
            view.shell.navigator.pop();
        view.settle();
    }
    EXPECT_TRUE(view.messages().isEmpty()) << view.messages().join(u'\n').toStdString();

    ASSERT_GE(view.shell.navigator.pushRoute(QStringLiteral("/more-options")), 0);
    view.settle();
    view.click(view.find(QStringLiteral("moreOptions.row.deleteAccount")));
    view.click(view.find(QStringLiteral("moreOptions.deleteFirst.confirm")));
    QQuickItem *field = view.find(QStringLiteral("moreOptions.phrase"));
    QQuickItem *confirm = view.find(QStringLiteral("moreOptions.deleteSecond.confirm"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(confirm, nullptr);
    const QString phrase = env.s().confirmAccountDeletionStatement();
    // A phrase already in capitals is lowered instead. One whose letters have no case comes out
    // unchanged, and the check below still holds because it compares the typed text with the
    // phrase.
    const QString otherCase = phrase.toUpper() == phrase ? phrase.toLower() : phrase.toUpper();
    // A trailing blank must not be forgiven, so the text is compared untrimmed. The exact phrase
    // comes last and shows that the button recovers after refused texts.
    for (const QString &typed : QStringList{phrase + QStringLiteral(" "), otherCase, QString(), phrase}) {
        field->setProperty("text", typed);
        view.settle(std::chrono::milliseconds(0));
        EXPECT_EQ(confirm->isEnabled(), typed == phrase) << typed.toStdString();
    }
    // Confirm is enabled at this point, so the missing request below is due to the cancel and not
    // to a disabled button.
    view.click(view.find(QStringLiteral("moreOptions.deleteSecond.cancel")));
    EXPECT_EQ(env.user.requests(QStringLiteral("api/v1/user/deleteAccount")), 0);
    EXPECT_TRUE(view.messages().isEmpty()) << view.messages().join(u'\n').toStdString();
}
