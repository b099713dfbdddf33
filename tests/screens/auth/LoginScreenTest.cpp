// The sign-in page offscreen in the real root view, over the application's
// panel stack against tesmer-fakepanel (both families), its secure store and a
// real preferences file: the form's check, what a sign-in sends, remembering
// and the move of older plain values, panel messages, a page that goes away
// while its request runs, and the corner and customer-service buttons.

#include "screens/UserEnv.h"
#include "screens/auth/LoginState.h"
#include "ui/ViewFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

namespace {

// Drives the sign-in form by taps, typed keys and direct setters on its state, then reads the
// outcome from the toast, the route, the captured log, the panel's request counts and the stores
// on disk. LoginView ties these together: its constructor builds the page's context, open() loads
// the view and waits for the stored credentials, and the tests act after that. Whatever the page
// should find at its start has to be in the stores before open(). The state pointer is borrowed
// from the page, so a test whose page goes away sets it to null before the fixture is destroyed.
const QString kLoginPath = QStringLiteral("api/v1/passport/auth/login");
const QString kMetronLoginPath = QStringLiteral("auth/login");

Json scenarioFile(const char *name)
{
    // The macro has to expand to a string literal, because it is joined to the slash at compile
    // time. EXPECT_TRUE is used since a fatal ASSERT cannot stand in a function that returns a
    // value; after a failed open the parser gets an empty text.
    QFile file(QStringLiteral(TAMSEL_FAKEPANEL_DIR "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return parseJson(file.readAll().toStdString());
}

Json v2board()
{
    return scenarioFile("v2board-basic.json");
}
Json metron()
{
    return scenarioFile("metron-basic.json");
}

// An account whose password has blanks at both ends.
Json withBlankedPassword(Json scenario)
{
    // The scenario is taken by value, so the caller's copy keeps its password. A sign-in that
    // trimmed this one would send "pass word" and be refused.
    scenario["accounts"][0]["password"] = " pass word ";
    return scenario;
}

// The sign-in page of the start route, signed out, over the fake panel.
struct LoginView {
    // The order of the members matters: preferences needs the folder inside env, and context is
    // built from env, preferences and view. Destruction runs the other way, so env goes last.
    testscreens::UserEnv env;
    SettingsPreferenceStore preferences;
    ViewFixture view;
    AuthScreenContext context;
    LogCapture log;
    QQuickItem *page = nullptr;
    LoginState *state = nullptr;

    // Without a storage argument the page works on the environment's own secure store. A caller
    // that passes one declares it before the view, so that it is destroyed after it. The text
    // getter captures this, so the object has to stay where it was built.
    explicit LoginView(const Json &scenario, Json config = Json::object(), SecureStorage *storage = nullptr)
        : env(scenario, std::move(config)), preferences(env.store.dir.filePath(QStringLiteral("preferences.json"))),
          context({view.shell.clock, env.stack->auth, env.tokens, storage ? *storage : *env.store.storage, preferences,
                   env.config, view.shell.navigator, env.customerService, env.stack->registry.guestApi(),
                   env.stack->services, [this]() -> const S & { return view.shell.texts.strings(); }})
    {
        view.provideMore = [this](QQmlEngine &engine) { AuthScreenContext::provide(engine, context); };
    }

    ~LoginView()
    {
        // A sign-in still under way ends before the services go.
        waitUntil([this] { return !state || !state->isLoading(); }, std::chrono::seconds(20));
    }

    const S &texts() const { return view.shell.texts.strings(); }

    // Loads the root view and lets the start route end on the sign-in page.
    void open()
    {
        // A failed ASSERT leaves open() but not the test that called it, so after a failure here
        // page and state can still be null.
        ASSERT_TRUE(view.load());
        view.shell.clock.advance(std::chrono::milliseconds(300));
        view.settle();
        page = view.find(QStringLiteral("page.login"));
        ASSERT_NE(page, nullptr);
        // The cast gives null for a missing property as well as for an object of another type, and
        // the next check catches both.
        state = qobject_cast<LoginState *>(page->property("loginState").value<QObject *>());
        ASSERT_NE(state, nullptr);
        // Stored credentials arrive asynchronously. A test that set or read the fields earlier
        // could race with the values being filled in.
        ASSERT_TRUE(waitUntil([this] { return state->credentialsLoaded(); }));
        view.settle();
    }

    QQuickItem *item(const char *name) const { return view.find(QString::fromLatin1(name)); }
    void tap(const char *name) { view.click(item(name)); }

    void fill(const char *name, const QString &text)
    {
        // The tap gives the field the focus that the key events need, and clearing it first keeps
        // remembered text from being joined to the new text.
        tap(name);
        view.clearField();
        view.type(text);
    }

    QString toast() const
    {
        // An absent toast and an empty one both come back as an empty string, which is what a test
        // compares with when nothing should be shown.
        QQuickItem *shown = view.find(QStringLiteral("toastText"));
        return shown ? shown->property("text").toString() : QString();
    }

    bool signedInToMain()
    {
        return waitUntil([this] { return view.shell.navigator.currentRoute() == QStringLiteral("/main"); });
    }

    // Waits for the sign-in's last line.
    bool loginEnded(int count = 1)
    {
        // The log gathers lines for the fixture's whole life, so the count is a running total:
        // waiting for a second sign-in takes 2, as 1 would be met by the first one's line.
        return waitUntil(
            [&] { return log.lines().filter(QStringLiteral("========== 登录流程结束 ==========")).size() >= count; });
    }

    // Both families' paths are added up, so a request sent to the wrong family's endpoint is
    // counted too.
    int loginRequests() const { return env.requests(kLoginPath) + env.requests(kMetronLoginPath); }

    void expectNoWarnings() const
    {
        // This looks at the view's messages and not at the captured log, so a test can expect a
        // warning line from the page in the log and still pass here.
        EXPECT_TRUE(view.messages().isEmpty()) << view.messages().join('\n').toStdString();
    }

    // The preferences file as it is on disk.
    QJsonObject preferencesOnDisk()
    {
        // Pending changes are flushed first, because the file is read directly and not through the
        // preferences object. A file that cannot be opened gives an empty object, so checks that a
        // key is absent hold in that case as well.
        preferences.sync();
        QFile file(env.store.dir.filePath(QStringLiteral("preferences.json")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The secure store as the next start reads it.
    std::optional<QString> storedSecurely(const QString &key)
    {
        // A second SecureStorage over the same folder, with a credential store of its own, has to
        // find the value in the files; nothing the fixture's live storage object holds in memory
        // can answer for it.
        FixedAppFolders folders(env.store.dir.path());
        MemoryCredentialStore platform;
        SecureStorage again(folders, platform);
        return testutil::runSync(again.read(key));
    }

    // A second page state over the same stores, as the next opening of the page.
    std::unique_ptr<LoginState> reopen()
    {
        // This state has no QML page behind it; the caller owns it and drives it directly. As it
        // is started on the fixture's context, it should be destroyed before the fixture.
        auto next = std::make_unique<LoginState>();
        next->start(context);
        EXPECT_TRUE(waitUntil([&] { return next->credentialsLoaded(); }));
        return next;
    }
};

}  // namespace

TEST(LoginScreen, TheFormIsCheckedBeforeAnyRequestWithItsOneText)
{
    LoginView v(v2board());
    v.open();
    struct Case {
        const char *email;
        const char *password;
    };
    // The second row has a password but an address of blanks, so it fails only if the address is
    // trimmed before the check. The other rows lack a password, two of them with an unusable
    // address too.
    const Case cases[] = {{"", ""}, {"   ", "demo-pass"}, {"demo@example.com", ""}, {" \t ", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.email) + "|" + c.password);
        v.state->setEmail(QString::fromLatin1(c.email));
        v.state->setPassword(QString::fromLatin1(c.password));
        v.tap("login.submit");
        EXPECT_EQ(v.toast(), v.texts().pleaseEnterEmailAndPassword());
        EXPECT_TRUE(v.log.contains(QStringLiteral("[LoginScreen] 邮箱或密码为空，取消登录")));
        EXPECT_FALSE(v.state->isLoading());
    }
    // Counted once after the loop, since one fixture serves the four rows and a request from an
    // earlier row would still show here.
    EXPECT_EQ(v.loginRequests(), 0);
    EXPECT_EQ(v.view.shell.navigator.currentRoute(), QStringLiteral("/"));
    v.expectNoWarnings();
}

TEST(LoginScreen, ASignInSendsTheTrimmedEmailAndThePasswordAsTypedOnBothFamilies)
{
    struct Case {
        const char *family;
        Json scenario;
        const QString path;
    };
    // The two rows differ in the scenario, the panelType given to the configuration and the path
    // that has to be hit; the typed values are the same.
    const Case cases[] = {
        {"v2board", withBlankedPassword(v2board()), kLoginPath},
        {"sspanelMetron", withBlankedPassword(metron()), kMetronLoginPath},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        Json config = Json::object();
        config["panelType"] = c.family;
        LoginView v(c.scenario, config);
        v.open();
        v.fill("login.email", QStringLiteral("  demo@example.com  "));
        v.fill("login.password", QStringLiteral(" pass word "));
        EXPECT_EQ(v.state->password(), QStringLiteral(" pass word "));
        v.tap("login.submit");
        // The fake panel takes only the exact account: the e-mail without its blanks, the password with them.
        ASSERT_TRUE(v.signedInToMain()) << v.toast().toStdString();
        EXPECT_EQ(v.env.requests(c.path), 1);
        // A depth of 1 means the main page replaced the sign-in page instead of being pushed onto
        // it, so there is no way back to the form.
        EXPECT_EQ(v.view.shell.navigator.depth(), 1);
        EXPECT_TRUE(runSync(v.env.tokens.isLoggedIn()));
        // The start route went with the page it showed.
        EXPECT_TRUE(waitUntil([&] { return v.view.find(QStringLiteral("page.login")) == nullptr; }));
        // The address is logged masked.
        EXPECT_TRUE(v.log.contains(QStringLiteral("[LoginScreen] email: dem***")));
        EXPECT_FALSE(v.log.contains(QStringLiteral("[LoginScreen] email: demo@example.com")));
        // With the page gone the pointer must not be used again, and the fixture's destructor
        // would otherwise call isLoading() through it.
        v.state = nullptr;
        v.expectNoWarnings();
    }
}

TEST(LoginScreen, PanelRefusalsAreShownThroughTheServerMessageTexts)
{
    // The added route answers the login path with 429 whatever the account. Its row uses the right
    // password, so the refusal can only come from this reply.
    Json tooMany = v2board();
    tooMany["routes"].push_back(parseJson(std::string(R"({"method": "POST", "path": "api/v1/passport/auth/login",
        "replies": [{"status": 429, "json": {"message": "Too many requests"}}]})")));
    struct Case {
        const char *name;
        Json scenario;
        const char *family;
        // The blank at the end of "demo-pass " is the whole mistake in the wrong-password rows; a
        // form that trimmed passwords would sign in.
        const char *password;
        // The expected text is a function because the strings belong to the view, which does not
        // exist yet when the table is built.
        std::function<QString(const S &)> shown;
    };
    const Case cases[] = {
        // An unknown text reaches the user unchanged.
        {"v2board wrong password", v2board(), "v2board", "demo-pass ",
         [](const S &) { return QStringLiteral("邮箱或密码错误"); }},
        {"metron wrong password", metron(), "sspanelMetron", "demo-pass ",
         [](const S &t) { return t.incorrectPassword(); }},
        {"v2board too many", tooMany, "v2board", "demo-pass", [](const S &t) { return t.tooManyRequests(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json config = Json::object();
        config["panelType"] = c.family;
        LoginView v(c.scenario, config);
        v.open();
        v.state->setEmail(QStringLiteral("demo@example.com"));
        v.state->setPassword(QString::fromLatin1(c.password));
        v.tap("login.submit");
        // The sign-in's last log line marks its end; the view then settles so that the toast is on
        // screen before it is read.
        ASSERT_TRUE(v.loginEnded());
        v.view.settle();
        EXPECT_EQ(v.toast(), c.shown(v.texts()));
        EXPECT_FALSE(v.state->isLoading());
        EXPECT_EQ(v.view.shell.navigator.currentRoute(), QStringLiteral("/"));
        v.expectNoWarnings();
    }
}

TEST(LoginScreen, RememberingKeepsBothValuesOnlyInTheSecureStoreAndForgettingRemovesThem)
{
    LoginView v(withBlankedPassword(v2board()));
    v.open();
    EXPECT_FALSE(v.state->rememberPassword());
    v.tap("login.remember");
    EXPECT_TRUE(v.state->rememberPassword());
    v.state->setEmail(QStringLiteral(" demo@example.com "));
    v.state->setPassword(QStringLiteral(" pass word "));
    v.tap("login.submit");
    ASSERT_TRUE(v.signedInToMain());
    // Reaching the main page does not prove that the sign-in has finished its work, so its last
    // line is awaited before the stores are read.
    ASSERT_TRUE(v.loginEnded());
    v.state = nullptr;

    const QJsonObject plain = v.preferencesOnDisk();
    EXPECT_EQ(plain.value(QStringLiteral("remember_password")), QJsonValue(true));
    // Comparing the full key list, and not just looking for known names, also catches an address
    // or password saved in plain under some other key.
    EXPECT_EQ(plain.keys(), QStringList{QStringLiteral("remember_password")});
    EXPECT_EQ(v.storedSecurely(QStringLiteral("secure_saved_email")), QStringLiteral("demo@example.com"));
    // The stored pair is what was sent: the address without its blanks, the password with them.
    EXPECT_EQ(v.storedSecurely(QStringLiteral("secure_saved_password")), QStringLiteral(" pass word "));
    EXPECT_TRUE(v.log.contains(QStringLiteral("✅ 凭据已保存到 SecureStorage (email=dem***)")));
    EXPECT_TRUE(v.log.contains(QStringLiteral("🔍 写入验证: email=OK, pwd=OK")));

    // The next opening fills both fields and the switch.
    auto next = v.reopen();
    EXPECT_TRUE(next->rememberPassword());
    EXPECT_EQ(next->email(), QStringLiteral("demo@example.com"));
    EXPECT_EQ(next->password(), QStringLiteral(" pass word "));

    // A sign-in with the switch off forgets them and the flag.
    next->toggleRemember();
    next->handleLogin();
    ASSERT_TRUE(v.loginEnded(2));
    next.reset();
    // Forgetting removes the flag's key rather than writing false, and the secure entries read
    // back as nullopt, not as empty strings.
    EXPECT_FALSE(v.preferencesOnDisk().contains(QStringLiteral("remember_password")));
    EXPECT_EQ(v.storedSecurely(QStringLiteral("secure_saved_email")), std::nullopt);
    EXPECT_EQ(v.storedSecurely(QStringLiteral("secure_saved_password")), std::nullopt);
    auto third = v.reopen();
    EXPECT_FALSE(third->rememberPassword());
    EXPECT_EQ(third->email(), QString());
    EXPECT_EQ(third->password(), QString());
    v.expectNoWarnings();
}

TEST(LoginScreen, ShortAddressesAreSavedUnmaskedInTheLogAndLongerOnesMasked)
{
    // Up to three characters are returned whole, an empty address included. From four on, the
    // first three are kept and *** is added: "abcd" gives "abc***", which tells nothing of the
    // real length.
    const std::pair<const char *, const char *> cases[] = {
        {"a@b", "a@b"}, {"ab", "ab"}, {"", ""}, {"abcd", "abc***"}, {"demo@example.com", "dem***"}};
    for (const auto &[email, logged] : cases) {
        SCOPED_TRACE(email);
        EXPECT_EQ(LoginState::maskEmail(QString::fromLatin1(email)), QString::fromLatin1(logged));
    }
}

TEST(LoginScreen, TheFlagWithoutStoredValuesTurnsTheSwitchOnAndWarns)
{
    LoginView v(v2board());
    // Set before open(), as the page reads the flag while it loads its credentials.
    v.preferences.setValue(QStringLiteral("remember_password"), true);
    v.open();
    EXPECT_TRUE(v.state->rememberPassword());
    EXPECT_EQ(v.state->email(), QString());
    EXPECT_EQ(v.state->password(), QString());
    // The mismatch is only logged: the switch keeps the flag's value and the fields stay empty,
    // ready for typing.
    EXPECT_TRUE(v.log.contains(
        QStringLiteral("⚠️ remember=true 但 SecureStorage 中无凭据数据！可能存储已损坏")));
    EXPECT_TRUE(v.item("login.remember") != nullptr);
    v.expectNoWarnings();
}

TEST(LoginScreen, PlainValuesOfOlderVersionsMoveIntoTheSecureStore)
{
    // The move must not depend on the flag. In both rounds the plain keys go and the secure ones
    // appear; the flag decides only whether the fields are filled.
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember ? "remembered" : "not remembered");
        LoginView v(v2board());
        v.preferences.setValue(QStringLiteral("saved_email"), QStringLiteral("old@example.com"));
        v.preferences.setValue(QStringLiteral("saved_password"), QStringLiteral("old-pass"));
        if (remember)
            v.preferences.setValue(QStringLiteral("remember_password"), true);
        v.open();
        const QJsonObject plain = v.preferencesOnDisk();
        EXPECT_FALSE(plain.contains(QStringLiteral("saved_email")));
        EXPECT_FALSE(plain.contains(QStringLiteral("saved_password")));
        // The move never sets the flag.
        EXPECT_EQ(plain.contains(QStringLiteral("remember_password")), remember);
        EXPECT_EQ(v.storedSecurely(QStringLiteral("secure_saved_email")), QStringLiteral("old@example.com"));
        EXPECT_EQ(v.storedSecurely(QStringLiteral("secure_saved_password")), QStringLiteral("old-pass"));
        // Without the flag the moved address sits in the secure store, yet the form shows nothing
        // of it.
        EXPECT_EQ(v.state->email(), remember ? QStringLiteral("old@example.com") : QString());
        EXPECT_EQ(v.state->password(), remember ? QStringLiteral("old-pass") : QString());
        EXPECT_EQ(v.state->rememberPassword(), remember);
        EXPECT_TRUE(v.log.contains(QStringLiteral("✅ 凭据已迁移到安全存储，旧数据已删除")));
        v.expectNoWarnings();
    }
}

TEST(LoginScreen, AFailedSecureWriteKeepsThePlainValuesForTheNextOpening)
{
    // A plain file where the secure store's folder should be: no write reaches the disk.
    QTemporaryDir blocked;
    // Only the secure store is pointed at this folder. The preferences file lives in the fixture's
    // own folder and stays writable, so the plain values survive by the page's choice and not
    // because deleting them failed.
    testutil::writeFile(blocked.filePath(QStringLiteral("support")), "in the way");
    FixedAppFolders folders(blocked.path());
    MemoryCredentialStore platform;
    SecureStorage unwritable(folders, platform);
    LoginView v(v2board(), Json::object(), &unwritable);
    v.preferences.setValue(QStringLiteral("saved_email"), QStringLiteral("old@example.com"));
    v.preferences.setValue(QStringLiteral("saved_password"), QStringLiteral("old-pass"));
    v.open();
    const QJsonObject plain = v.preferencesOnDisk();
    EXPECT_EQ(plain.value(QStringLiteral("saved_email")).toString(), QStringLiteral("old@example.com"));
    EXPECT_EQ(plain.value(QStringLiteral("saved_password")).toString(), QStringLiteral("old-pass"));
    // The plain values may be deleted only after the secure write succeeded; otherwise the one
    // remaining copy of the password would be lost.
    EXPECT_FALSE(v.log.contains(QStringLiteral("旧数据已删除")));
    EXPECT_TRUE(v.log.contains(
        QStringLiteral("[LoginScreen] ⚠️ 旧版密码未能写入安全存储，保留到下次迁移")));
    v.expectNoWarnings();
}

TEST(LoginScreen, APageThatGoesWhileItsRequestRunsNeitherNavigatesNorShowsAnything)
{
    Json slow = v2board();
    // The delay of 1500 ms leaves time for the second tap and the change of route before the
    // successful reply arrives.
    slow["routes"].push_back(parseJson(std::string(R"({"method": "POST", "path": "api/v1/passport/auth/login",
        "replies": [{"delayMs": 1500, "json": {"data": {"token": "tok-demo", "is_admin": 0,
                                                          "auth_data": "Bearer demo-auth"}}}]})")));
    LoginView v(slow);
    v.open();
    v.state->setEmail(QStringLiteral("demo@example.com"));
    v.state->setPassword(QStringLiteral("demo-pass"));
    v.tap("login.submit");
    ASSERT_TRUE(v.state->isLoading());
    // A loading button takes no more taps: still one request.
    v.tap("login.submit");
    // Cleared before the route changes, because that takes the page away. The destructor then has
    // nothing to wait on, so the test itself waits for the end of the sign-in.
    v.state = nullptr;
    v.view.shell.navigator.replaceAll(QStringLiteral("/orders"));
    v.view.settle();
    ASSERT_EQ(v.view.find(QStringLiteral("page.login")), nullptr);
    // The sign-in runs to its last line even without its page. The checks below come after that,
    // when a late navigation or toast would have happened.
    ASSERT_TRUE(v.loginEnded());
    v.view.settle();
    EXPECT_TRUE(v.log.contains(QStringLiteral("[LoginScreen] ⚠️ Widget 已 unmounted，无法跳转")));
    EXPECT_EQ(v.view.shell.navigator.currentRoute(), QStringLiteral("/orders"));
    EXPECT_EQ(v.toast(), QString());
    EXPECT_EQ(v.loginRequests(), 1);
    v.expectNoWarnings();
}

TEST(LoginScreen, CornerAndCustomerServiceButtonsFollowTheConfiguration)
{
    struct Case {
        const char *name;
        const char *config;
        bool language;
        bool customerService;
    };
    // The customer-service button needs both showLoginEntry and a configured system: the third row
    // has the entry alone and expects no button, the fourth adds a crisp id and gets one.
    const Case cases[] = {
        {"nothing configured", R"({"i18n": {"enabled": false}})", false, false},
        {"translations", R"({"i18n": {"enabled": true}})", true, false},
        {"entry without a system", R"({"customerService": {"showLoginEntry": true}})", false, false},
        {"entry and a system", R"({"customerService": {"showLoginEntry": true, "crisp": {"websiteId": "w1"}}})", false,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoginView v(v2board(), parseJson(std::string(c.config)));
        v.open();
        EXPECT_EQ(v.item("login.language") != nullptr, c.language);
        EXPECT_EQ(v.state->languageButton(), c.language);
        EXPECT_EQ(v.item("login.customerService") != nullptr, c.customerService);
        // The theme button does not depend on these settings, so it is expected in all rows.
        ASSERT_NE(v.item("login.themeMode"), nullptr);
        if (c.customerService) {
            v.tap("login.customerService");
            EXPECT_TRUE(waitUntil([&] { return v.env.customerService.openCount() == 1; }));
        }
        v.expectNoWarnings();
    }
}

// A reload at run time replaces the record: the open page shows and hides the
// language and customer-service buttons without being opened again.
TEST(LoginScreen, AConfigurationReloadShowsAndHidesTheButtonsOnTheOpenPage)
{
    LoginView v(v2board(), parseJson(std::string(R"({"i18n": {"enabled": false}})")));
    v.open();
    ASSERT_EQ(v.item("login.language"), nullptr);
    ASSERT_EQ(v.item("login.customerService"), nullptr);
    const auto reload = [&](const char *changes) {
        Json record = v.env.config.configOrDefault()->toJson();
        // The second argument merges nested objects instead of replacing them, so a reload changes
        // the keys it names and leaves their neighbours in the record.
        record.update(parseJson(std::string(changes)), true);
        v.env.config.setConfig(AppConfig::fromJson(record).config);
        v.view.settle();
    };
    reload(R"({"i18n": {"enabled": true},
               "customerService": {"showLoginEntry": true, "crisp": {"websiteId": "w1"}}})");
    EXPECT_NE(v.item("login.language"), nullptr);
    EXPECT_NE(v.item("login.customerService"), nullptr);
    // The crisp id from the first reload is still in the merged record, so it is showLoginEntry
    // alone that hides the customer-service button here.
    reload(R"({"i18n": {"enabled": false}, "customerService": {"showLoginEntry": false}})");
    EXPECT_EQ(v.item("login.language"), nullptr);
    EXPECT_EQ(v.item("login.customerService"), nullptr);
    v.expectNoWarnings();
}

TEST(LoginScreen, TheThemeButtonCyclesBackAndTheLinksLeadOn)
{
    LoginView v(v2board(), parseJson(std::string(R"({"i18n": {"enabled": true}})")));
    v.open();
    // A fixed starting mode makes the cycle predictable: from system, three taps give dark, light
    // and system again.
    v.view.provider.setThemeMode(ThemeProvider::System);
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
        v.tap("login.themeMode");
        seen << v.view.provider.themeModeName();
    }
    EXPECT_EQ(seen, (QStringList{"dark", "light", "system"}));

    v.tap("login.eye");
    EXPECT_FALSE(v.state->obscurePassword());
    v.tap("login.eye");
    EXPECT_TRUE(v.state->obscurePassword());

    // The first two pages are reached by route path, while the language page reports its QML file
    // name as the current route. Its button exists because the configuration above enables i18n.
    const std::pair<const char *, const char *> links[] = {{"login.forgot", "/forgot-password"},
                                                           {"login.register", "/register"},
                                                           {"login.language", "LanguageScreen.qml"}};
    for (const auto &[name, route] : links) {
        SCOPED_TRACE(name);
        v.tap(name);
        EXPECT_EQ(v.view.shell.navigator.currentRoute(), QString::fromLatin1(route));
        EXPECT_EQ(v.view.shell.navigator.depth(), 2);
        // The links push onto the sign-in page, hence the depth of 2. Going back brings the form
        // up again for the next link's tap.
        v.view.shell.navigator.pop();
        v.view.settle();
    }
    v.expectNoWarnings();
}

TEST(LoginScreen, EnterInThePasswordFieldSignsInOnlyWithBothFieldsFilled)
{
    LoginView v(v2board());
    v.open();
    // The password is filled first and the address left empty, so Enter here has to be stopped by
    // the missing address.
    v.fill("login.password", QStringLiteral("demo-pass"));
    QTest::keyClick(v.view.window, Qt::Key_Return);
    v.view.settle();
    EXPECT_EQ(v.loginRequests(), 0);
    // Enter in the e-mail field moves on to the password field.
    v.fill("login.email", QStringLiteral("demo@example.com"));
    QTest::keyClick(v.view.window, Qt::Key_Return);
    v.view.settle();
    EXPECT_TRUE(v.item("login.password")->hasActiveFocus());
    // The password typed at the start is still in its field, so this Enter finds both values and
    // signs in.
    QTest::keyClick(v.view.window, Qt::Key_Return);
    ASSERT_TRUE(v.signedInToMain());
    v.state = nullptr;
    v.expectNoWarnings();
}
