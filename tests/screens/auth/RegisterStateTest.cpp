// The registration page's state over the application's panel stack and
// tesmer-fakepanel: the settings of both panel families, the domain list, the
// order of the checks, what the requests carry, the code row's countdown and
// a page that goes away while it waits.
#include "screens/auth/RegisterState.h"
#include "screens/AuthFormEnv.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace std::chrono_literals;
using testscreens::AuthPage;
using testscreens::fieldsOf;
using testscreens::panelRoute;
using testscreens::requestsTo;
using testscreens::TextOf;
using testscreens::UserEnv;

namespace {

using Page = AuthPage<RegisterState>;

// The first three paths belong to the v2board family and the last two to SSPanel-Metron. Tests
// count requests on one family's path to show that the other family was left alone.
const QString kGuestConfig = QStringLiteral("api/v1/guest/comm/config");
const QString kRegister = QStringLiteral("api/v1/passport/auth/register");
const QString kSendVerify = QStringLiteral("api/v1/passport/comm/sendEmailVerify");
const QString kMetronRegister = QStringLiteral("auth/register");
const QString kMetronSend = QStringLiteral("auth/send");

// Starts from the shared demo scenario and swaps in a user without a plan. The default empty
// `guestConfig` gives the plain form: no domain list and neither code required.
Json v2boardScenario(Json guestConfig = Json::object())
{
    Json s = testscreens::demoV2boardScenario();
    s["user"] = parseJson(std::string_view(R"({"id": 7, "email": "demo@example.com", "transfer_enable": 1, "u": 0,
        "d": 0, "plan_id": 0, "expired_at": 0, "balance": 0})"));
    s["guestConfig"] = std::move(guestConfig);
    return s;
}

// Everything the panel can ask for.
Json strictGuestConfig()
{
    // The first domain has a capital letter, so the settings test can see that the list arrives in
    // lower case: "Example.com" is expected back as "example.com".
    return parseJson(std::string_view(
        R"({"is_email_verify": 1, "is_invite_force": 1, "email_whitelist_suffix": ["Example.com", "mail.org"]})"));
}

// `panelType` selects the family, and `registration` lands under `sspanelMetronConfig.register`,
// where the page looks for its settings. An empty object stands for nothing configured.
Json metronConfig(Json registration = Json::object())
{
    Json c = Json::object({{"panelType", "sspanelMetron"}});
    c["sspanelMetronConfig"] = Json::object({{"register", std::move(registration)}});
    return c;
}

// Needed on the v2board family, where the settings come over the network after the page opens. A
// gtest ASSERT needs a function returning void; on a time-out it records the failure and leaves
// this helper, not the calling test.
void waitForSettings(Page &page)
{
    ASSERT_TRUE(testutil::waitUntil([&] { return !page.state->isLoadingConfig(); }));
}

// Passes the values to the setters as they stand, blanks included, so any trimming a test sees is
// done by the state. The codes and the name default to empty because many tests need neither; mind
// that the invite code comes before the e-mail code.
void fill(RegisterState &s, const QString &email, const QString &password, const QString &confirmation,
          const QString &invite = {}, const QString &code = {}, const QString &name = {})
{
    s.setName(name);
    s.setEmail(email);
    s.setPassword(password);
    s.setConfirmation(confirmation);
    s.setInviteCode(invite);
    s.setEmailCode(code);
}

}  // namespace

TEST(RegisterStateSettings, TheGuestConfigurationShapesTheFormAndIsFetchedOncePerProcess)
{
    // `env` is declared outside the inner scope so that the panel stack outlives the first page.
    // The second page then opens on the same stack with the first one already gone.
    UserEnv env(v2boardScenario(strictGuestConfig()));
    {
        Page page(env);
        // Opening the page is enough to start the request, and the loading flag is up before any
        // event has been processed.
        EXPECT_TRUE(page.state->isLoadingConfig());
        waitForSettings(page);
        const RegisterState &s = *page.state;
        EXPECT_FALSE(s.showsNameField());
        EXPECT_TRUE(s.requiresEmailCode());
        EXPECT_TRUE(s.requiresInviteCode());
        EXPECT_EQ(s.emailSuffixes(), QStringList({"example.com", "mail.org"}));
        // The first domain until another is picked.
        EXPECT_EQ(s.selectedSuffix(), QStringLiteral("example.com"));
        EXPECT_TRUE(page.shown().isEmpty());
    }
    // Later openings show the kept answer at once.
    Page again(env);
    // There is deliberately no wait before this check: the kept answer has to be in place when the
    // opening returns.
    EXPECT_FALSE(again.state->isLoadingConfig());
    EXPECT_TRUE(again.state->requiresEmailCode());
    EXPECT_EQ(again.state->selectedSuffix(), QStringLiteral("example.com"));
    // The count covers both openings, so the second one sent nothing.
    EXPECT_EQ(env.requests(kGuestConfig), 1);
}

TEST(RegisterStateSettings, AFailedGuestConfigurationOpensThePlainFormAndIsTriedAgainNextTime)
{
    // The scenario's own guest configuration is strict, but the route below takes over that path.
    // Its first reply is a 500 and its second the strict settings, so the two openings see
    // different answers.
    Json scenario = v2boardScenario(strictGuestConfig());
    scenario["routes"] = Json::array(
        {panelRoute("GET", "api/v1/guest/comm/config",
                    Json::array({Json::object({{"status", 500}, {"json", Json::object({{"message", "服务器错误"}})}}),
                                 Json::object({{"json", Json::object({{"data", strictGuestConfig()}})}})}))});
    // The SSPanel-Metron section counts for nothing on the v2board family.
    UserEnv env(scenario, parseJson(std::string_view(
                              R"({"sspanelMetronConfig": {"register": {"emailVerify": true, "inviteForce": true,
                                  "emailSuffix": ["corp.com"]}}})")));
    {
        Page page(env);
        waitForSettings(page);
        const RegisterState &s = *page.state;
        // The `corp.com` list and both flags in the application's configuration would show here if
        // a v2board page fell back to them after the failure.
        EXPECT_TRUE(s.emailSuffixes().isEmpty());
        EXPECT_FALSE(s.requiresEmailCode());
        EXPECT_FALSE(s.requiresInviteCode());
        // No domain is `nullopt`, not an empty string.
        EXPECT_EQ(s.selectedSuffix(), std::nullopt);
        // No message for a failed settings request.
        EXPECT_TRUE(page.shown().isEmpty());
    }
    Page again(env);
    waitForSettings(again);
    // The failure was not kept as an answer: this opening asked again and got the second reply,
    // which requires the code.
    EXPECT_TRUE(again.state->requiresEmailCode());
    EXPECT_EQ(env.requests(kGuestConfig), 2);
}

TEST(RegisterStateSettings, SSPanelMetronTakesTheConfiguredSectionWithoutAskingThePanel)
{
    // One registration section and the form expected from it.
    struct Row {
        const char *name;
        Json registration;
        bool emailCode;
        bool inviteCode;
        QStringList suffixes;
    };
    // The last row sets a single flag, which shows that the two requirements are read separately
    // and that missing keys count as false or as an empty list.
    const Row rows[] = {
        {"nothing configured", Json::object(), false, false, {}},
        {"everything required",
         parseJson(
             std::string_view(R"({"emailVerify": true, "inviteForce": true, "emailSuffix": ["corp.com", "b.io"]})")),
         true, true, QStringList({"corp.com", "b.io"})},
        {"an invite code only", parseJson(std::string_view(R"({"inviteForce": true})")), false, true, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        UserEnv env(testscreens::demoMetronScenario(), metronConfig(row.registration));
        // The capture has to exist before the page, because the line counted below is written
        // while the page opens.
        LogCapture logs;
        Page page(env);
        // Settled at once.
        EXPECT_FALSE(page.state->isLoadingConfig());
        EXPECT_TRUE(page.state->showsNameField());
        EXPECT_EQ(page.state->requiresEmailCode(), row.emailCode);
        EXPECT_EQ(page.state->requiresInviteCode(), row.inviteCode);
        EXPECT_EQ(page.state->emailSuffixes(), row.suffixes);
        // The explicit `optional` gives both branches of the conditional one type. With domains
        // the first one is expected, as on the v2board form; without any, `nullopt`.
        EXPECT_EQ(page.state->selectedSuffix(),
                  row.suffixes.isEmpty() ? std::nullopt : std::optional<QString>(row.suffixes.first()));
        EXPECT_EQ(logs.count(QStringLiteral("[RegisterScreen] SSPanel-Metron 面板，使用 OSS 配置")), 1);
        EXPECT_EQ(env.requests(kGuestConfig), 0);
    }
}

// Opens the page on a configuration without domains, replaces the configuration behind its back,
// and drives the manual clock up to and past the recheck.
TEST(RegisterStateSettings, TheDomainsThatArriveAfterTheOpeningShowAtTheRecheck)
{
    UserEnv env(testscreens::demoMetronScenario(), metronConfig());
    LogCapture logs;
    Page page(env);
    EXPECT_TRUE(page.state->emailSuffixes().isEmpty());

    Json later = metronConfig(parseJson(std::string_view(R"({"emailSuffix": ["corp.com", "b.io"]})")));
    // `metronConfig` names no panel address, so the replacement configuration has to bring the
    // fake panel's own.
    later["apiSettings"]["urls"] = Json::array({(env.panel.url() + QStringLiteral("/a")).toStdString()});
    env.config.setConfig(AppConfig::fromJson(later).config);
    // Forgets the signals sent so far, so the counts below start from zero.
    page.changed.clear();

    // The new domains are already in the configuration, yet one millisecond before the delay ends
    // the page has neither signalled nor selected anything.
    page.clock.advance(RegisterState::kRecheckDelay - 1ms);
    EXPECT_EQ(page.changed.count(), 0);
    EXPECT_EQ(page.state->selectedSuffix(), std::nullopt);

    // The last millisecond runs the recheck: one change signal, and the first of the two domains
    // becomes the selection.
    page.clock.advance(1ms);
    EXPECT_EQ(page.changed.count(), 1);
    EXPECT_EQ(page.state->selectedSuffix(), QStringLiteral("corp.com"));
    page.state->setEmail(QStringLiteral("alice"));
    EXPECT_EQ(page.state->fullEmail(), QStringLiteral("alice@corp.com"));
    EXPECT_TRUE(logs.contains(
        QStringLiteral("[RegisterScreen] 延迟刷新检查: hasEmailSuffix=true, emailSuffix=[corp.com, b.io]")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[RegisterScreen] ✓ 检测到 OSS 远程配置已加载，刷新 UI")));
    // Once only.
    page.clock.advance(10s);
    // The two signals are the recheck's and the one from `setEmail` above. Ten more seconds add
    // none, so the recheck does not repeat.
    EXPECT_EQ(page.changed.count(), 2);
}

TEST(RegisterStateSettings, ARecheckThatFindsNoDomainsOnlyLogs)
{
    UserEnv env(testscreens::demoMetronScenario(), metronConfig());
    LogCapture logs;
    Page page(env);
    page.changed.clear();
    page.clock.advance(RegisterState::kRecheckDelay);
    EXPECT_EQ(page.changed.count(), 0);
    // This line proves that the recheck did run, so the missing change signal means it found
    // nothing, not that the timer never fired.
    EXPECT_TRUE(logs.contains(QStringLiteral("[RegisterScreen] 延迟刷新检查: hasEmailSuffix=false, emailSuffix=[]")));
    EXPECT_FALSE(logs.contains(QStringLiteral("检测到 OSS 远程配置已加载")));
}

TEST(RegisterStateForm, TheFullAddressAddsTheChosenDomainOnlyToANameWithoutAt)
{
    // `domains` chooses between the form with a domain list and the plain one; `full` is the
    // address expected from `fullEmail()`.
    struct Row {
        const char *typed;
        const char *picked;  // null: the first domain
        bool domains;
        const char *full;
    };
    const Row rows[] = {
        {"alice", nullptr, true, "alice@example.com"},
        {"  alice ", nullptr, true, "alice@example.com"},
        {"alice", "mail.org", true, "alice@mail.org"},
        {"bob@other.net", "mail.org", true, "bob@other.net"},
        {"alice", nullptr, false, "alice"},
        {" bob@other.net ", nullptr, false, "bob@other.net"},
    };
    // One environment for each kind of form serves the rows, while each row gets a page of its
    // own, so neither typed text nor a picked domain carries over on the page.
    UserEnv withDomains(v2boardScenario(strictGuestConfig()));
    UserEnv plain(v2boardScenario());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        Page page(row.domains ? withDomains : plain);
        waitForSettings(page);
        if (row.picked)
            page.state->selectSuffix(QString::fromUtf8(row.picked));
        page.state->setEmail(QString::fromUtf8(row.typed));
        EXPECT_EQ(page.state->fullEmail(), QString::fromUtf8(row.full));
    }
}

TEST(RegisterStateForm, ChecksRunInOrderAndTheFirstFailureStopsTheForm)
{
    struct Row {
        const char *name;
        const char *email, *password, *confirmation, *invite, *code;
        // A pointer to a member function of `S`, so the table names a message without fixing its
        // language.
        TextOf text;
    };
    // Several rows break more than one rule to pin the order: required fields, equal passwords,
    // length, invite code, e-mail code. "abc" and "abd" differ, are too short and come with empty
    // codes, yet the mismatch is reported. "abcde" has five characters and empty codes, and the
    // length is reported. The passwords are compared exactly, so a trailing blank or another case
    // is a mismatch, while codes made of blanks count as missing.
    const Row rows[] = {
        {"blank e-mail", "   ", "secret1", "secret1", "INV", "1234", &S::pleaseFillInAllRequiredFields},
        {"no password", "alice", "", "secret1", "INV", "1234", &S::pleaseFillInAllRequiredFields},
        {"no confirmation", "alice", "secret1", "", "INV", "1234", &S::pleaseFillInAllRequiredFields},
        {"a trailing blank", "alice", "secret1", "secret1 ", "INV", "1234", &S::passwordsDoNotMatch},
        {"a different case", "alice", "Secret1", "secret1", "INV", "1234", &S::passwordsDoNotMatch},
        {"mismatch before length", "alice", "abc", "abd", "", "", &S::passwordsDoNotMatch},
        {"five characters", "alice", "abcde", "abcde", "", "", &S::passwordMinLength6},
        {"invite before code", "alice", "abcdef", "abcdef", "  ", "", &S::pleaseEnterInviteCode},
        {"blank code", "alice", "abcdef", "abcdef", "INV", "  ", &S::pleaseEnterVerificationCode},
    };
    // The strict settings are needed for the two code checks to apply, and their domain list
    // completes "alice", so the check for an at sign stays out of the way.
    UserEnv env(v2boardScenario(strictGuestConfig()));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Page page(env);
        waitForSettings(page);
        fill(*page.state, QString::fromUtf8(row.email), QString::fromUtf8(row.password),
             QString::fromUtf8(row.confirmation), QString::fromUtf8(row.invite), QString::fromUtf8(row.code));
        // `runSync` returns when the submission has ended, so the message and the loading flag can
        // be read straight after it.
        testutil::runSync(page.state->runSubmit());
        // Calls the row's text function on the environment's texts. Comparing the whole list also
        // shows that one failure gives one message and no later check adds its own.
        EXPECT_EQ(page.shown(), QStringList({(env.texts->*row.text)()}));
        EXPECT_FALSE(page.state->isLoading());
        EXPECT_TRUE(page.replaced().isEmpty());
    }
    // Checked after the loop, so it covers all the rows: a form that fails a check sends nothing.
    EXPECT_EQ(env.requests(kRegister), 0);
}

TEST(RegisterStateForm, AnAddressWithoutAtIsRefusedOnThePlainForm)
{
    // Without a domain list nothing completes "alice", so the address reaches the check without an
    // at sign.
    UserEnv env(v2boardScenario());
    Page page(env);
    waitForSettings(page);
    // Before the passwords are compared.
    fill(*page.state, QStringLiteral("alice"), QStringLiteral("abc"), QStringLiteral("xyz"));
    testutil::runSync(page.state->runSubmit());
    EXPECT_EQ(page.shown(), QStringList({env.texts->enterValidEmailAddress()}));
    EXPECT_EQ(env.requests(kRegister), 0);
}

TEST(RegisterStateSubmit, TheRegistrationCarriesTrimmedFieldsAndThePasswordAsTypedThenOpensTheMainScreen)
{
    UserEnv env(v2boardScenario(strictGuestConfig()));
    Page page(env);
    waitForSettings(page);
    // Picks the second domain, so the address sent cannot come from the default first one.
    page.state->selectSuffix(QStringLiteral("mail.org"));
    fill(*page.state, QStringLiteral(" newcomer "), QStringLiteral(" secret-pass "), QStringLiteral(" secret-pass "),
         QStringLiteral(" INV1 "), QStringLiteral(" 1234 "));
    testutil::runSync(page.state->runSubmit());

    const QList<Json> sent = requestsTo(env, kRegister);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(fieldsOf(sent.first()), QVariantMap({{"email", "newcomer@mail.org"},
                                                   {"password", " secret-pass "},
                                                   {"invite_code", "INV1"},
                                                   {"email_code", "1234"}}));
    // The route is recorded as replaced, so the registration page does not stay beneath the main
    // screen.
    EXPECT_EQ(page.replaced(), QStringList({"/main"}));
    EXPECT_TRUE(page.shown().isEmpty());
    EXPECT_FALSE(page.state->isLoading());
    // The new account is signed in.
    EXPECT_TRUE(testutil::runSync(env.tokens.isLoggedIn()));
}

TEST(RegisterStateSubmit, EmptyCodesAreLeftOutAndFilledOnesSentThoughNotRequired)
{
    struct Row {
        const char *invite, *code;
        QVariantMap fields;
    };
    // What is sent when both codes are empty: the keys are absent, not present with empty values.
    const QVariantMap base{{"email", "x@example.com"}, {"password", "abcdefgh"}};
    QVariantMap both = base;
    both.insert("invite_code", "INV");
    both.insert("email_code", "77");
    // In the first row the invite code is empty and the e-mail code is two blanks; both are left
    // out. In the second both are sent, although this panel's settings require neither.
    const Row rows[] = {{"", "  ", base}, {"INV", "77", both}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.invite);
        // A new panel for each row keeps the request list to one registration and makes the same
        // address new again.
        UserEnv env(v2boardScenario());
        Page page(env);
        waitForSettings(page);
        fill(*page.state, QStringLiteral("x@example.com"), QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh"),
             QString::fromUtf8(row.invite), QString::fromUtf8(row.code));
        testutil::runSync(page.state->runSubmit());
        const QList<Json> sent = requestsTo(env, kRegister);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(fieldsOf(sent.first()), row.fields);
    }
}

TEST(RegisterStateSubmit, SixCharactersReachThePanelWhoseMessageIsShown)
{
    UserEnv env(v2boardScenario());
    Page page(env);
    waitForSettings(page);
    // Six characters is the shortest password the form lets through; the table of checks above has
    // "abcde" refused at five.
    fill(*page.state, QStringLiteral("x@example.com"), QStringLiteral("abcdef"), QStringLiteral("abcdef"));
    testutil::runSync(page.state->runSubmit());
    EXPECT_EQ(env.requests(kRegister), 1);
    // The fake panel wants eight.
    EXPECT_EQ(page.shown(), QStringList({"密码必须大于8个字符"}));
    // After a refusal the user stays on the page and the loading flag is down again, so the form
    // can be corrected and sent once more.
    EXPECT_TRUE(page.replaced().isEmpty());
    EXPECT_FALSE(page.state->isLoading());
}

TEST(RegisterStateSubmit, AKnownEnglishPanelMessageIsShownInTheCurrentLanguage)
{
    Json scenario = v2boardScenario();
    // Takes over the registration path with a fixed refusal, so the message does not depend on the
    // fake panel's own checks.
    scenario["routes"] = Json::array({panelRoute(
        "POST", "api/v1/passport/auth/register",
        Json::array({Json::object({{"status", 400}, {"json", Json::object({{"message", "Too many requests."}})}})}))});
    UserEnv env(scenario, Json::object(), QStringLiteral("en"));
    Page page(env);
    waitForSettings(page);
    fill(*page.state, QStringLiteral("x@example.com"), QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh"));
    testutil::runSync(page.state->runSubmit());
    // The expected value is the application's own text for this case, not the panel's string. The
    // Chinese message in the test before this one is shown unchanged.
    EXPECT_EQ(page.shown(), QStringList({env.texts->tooManyRequests()}));
}

TEST(RegisterStateSubmit, SSPanelMetronRegistersWithTheNameOrThePartBeforeAt)
{
    struct Row {
        const char *name;
        const char *sentName;
    };
    const Row rows[] = {{"", "newbie"}, {"   ", "newbie"}, {" Alice ", "Alice"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        UserEnv env(testscreens::demoMetronScenario(),
                    metronConfig(parseJson(std::string_view(R"({"emailSuffix": ["corp.com"]})"))));
        // No wait for the settings is needed here: this family's are settled when the page has
        // opened.
        Page page(env);
        fill(*page.state, QStringLiteral("newbie"), QStringLiteral("pass word1"), QStringLiteral("pass word1"),
             QStringLiteral(" C0DE "), QString(), QString::fromUtf8(row.name));
        testutil::runSync(page.state->runSubmit());
        const QList<Json> sent = requestsTo(env, kMetronRegister);
        ASSERT_EQ(sent.size(), 1);
        // This family takes the password twice, as `passwd` and `repasswd`, with its inner blank
        // kept. The field `code` carries the invite code; the e-mail code was left empty and has
        // no field.
        EXPECT_EQ(fieldsOf(sent.first()), QVariantMap({{"name", row.sentName},
                                                       {"email", "newbie@corp.com"},
                                                       {"passwd", "pass word1"},
                                                       {"repasswd", "pass word1"},
                                                       {"code", "C0DE"}}));
        EXPECT_EQ(page.replaced(), QStringList({"/main"}));
        EXPECT_EQ(env.requests(kRegister), 0);
    }
}

// One page goes through the whole life of the code row: a refused address, a sent code, the
// countdown to zero and a second sending.
TEST(RegisterStateCode, SendingChecksTheAddressThenCountsDownFromSixty)
{
    UserEnv env(v2boardScenario(strictGuestConfig()));
    Page page(env);
    waitForSettings(page);
    RegisterState &s = *page.state;

    // Blanks count as no address, which has its own message and sends nothing.
    s.setEmail(QStringLiteral("  "));
    testutil::runSync(s.runSendCode());
    EXPECT_EQ(page.shown(), QStringList({env.texts->pleaseEnterYourEmailFirst()}));
    EXPECT_EQ(env.requests(kSendVerify), 0);

    s.setEmail(QStringLiteral(" alice "));
    testutil::runSync(s.runSendCode());
    const QList<Json> sent = requestsTo(env, kSendVerify);
    ASSERT_EQ(sent.size(), 1);
    // The address is completed as for a registration: trimmed, then joined to the first domain.
    EXPECT_EQ(fieldsOf(sent.first()), QVariantMap({{"email", "alice@example.com"}}));
    // Takes the last message because the refusal of the blank address is still first in the list.
    EXPECT_EQ(page.shown().last(), env.texts->verificationCodeSent());
    EXPECT_FALSE(s.isSendingCode());
    EXPECT_EQ(s.countdown(), 60);

    // The count moves on whole seconds from the sending: after 999 ms it is still 60, and at 1000
    // ms it is 59.
    page.clock.advance(999ms);
    EXPECT_EQ(s.countdown(), 60);
    page.clock.advance(1ms);
    EXPECT_EQ(s.countdown(), 59);
    // Dead while it counts.
    testutil::runSync(s.runSendCode());
    // The call returned without a request, so the count is still the one from the first sending.
    EXPECT_EQ(env.requests(kSendVerify), 1);
    // One second has passed, so 58 more bring the count from 59 to 1, and the next one ends it.
    page.clock.advance(58s);
    EXPECT_EQ(s.countdown(), 1);
    page.clock.advance(1s);
    EXPECT_EQ(s.countdown(), 0);
    // The ticking has to stop at zero; a timer left here would go on waking the page.
    EXPECT_EQ(page.clock.pendingTimers(), 0);

    // At zero the row works again, and a new sending starts over from 60.
    testutil::runSync(s.runSendCode());
    EXPECT_EQ(env.requests(kSendVerify), 2);
    EXPECT_EQ(s.countdown(), 60);

    // The countdown belongs to its page.
    Page next(env);
    // The first page is still open and stands at 60, while another page on the same panel stack
    // starts at zero.
    EXPECT_EQ(next.state->countdown(), 0);
}

TEST(RegisterStateCode, AnAddressWithoutAtOnThePlainFormIsRefused)
{
    UserEnv env(v2boardScenario());
    Page page(env);
    waitForSettings(page);
    // The address is not blank, so it passes the first check and is refused by the one for the at
    // sign.
    page.state->setEmail(QStringLiteral("alice"));
    testutil::runSync(page.state->runSendCode());
    EXPECT_EQ(page.shown(), QStringList({env.texts->enterValidEmailAddress()}));
    EXPECT_EQ(env.requests(kSendVerify), 0);
}

TEST(RegisterStateCode, AFailedSendShowsThePanelsMessageAndDoesNotCount)
{
    Json scenario = v2boardScenario();
    scenario["routes"] = Json::array({panelRoute(
        "POST", "api/v1/passport/comm/sendEmailVerify",
        Json::array({Json::object({{"status", 400}, {"json", Json::object({{"message", "邮件发送过于频繁"}})}})}))});
    UserEnv env(scenario);
    Page page(env);
    waitForSettings(page);
    page.state->setEmail(QStringLiteral("a@b.c"));
    testutil::runSync(page.state->runSendCode());
    EXPECT_EQ(page.shown(), QStringList({"邮件发送过于频繁"}));
    // The count starts after a successful sending, not with the request, so after a failure the
    // user can try again at once.
    EXPECT_EQ(page.state->countdown(), 0);
    EXPECT_FALSE(page.state->isSendingCode());
}

TEST(RegisterStateCode, SSPanelMetronAsksItsOwnEndpoint)
{
    UserEnv env(testscreens::demoMetronScenario(),
                metronConfig(parseJson(std::string_view(R"({"emailVerify": true})"))));
    Page page(env);
    // The configuration has no domain list, so the address is typed in full; it only loses its
    // blanks.
    page.state->setEmail(QStringLiteral(" new@corp.com "));
    testutil::runSync(page.state->runSendCode());
    const QList<Json> sent = requestsTo(env, kMetronSend);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(fieldsOf(sent.first()), QVariantMap({{"email", "new@corp.com"}}));
    EXPECT_EQ(page.shown(), QStringList({env.texts->verificationCodeSent()}));
    EXPECT_EQ(page.state->countdown(), 60);
    EXPECT_EQ(env.requests(kSendVerify), 0);
}

// Closes a page while each of its three kinds of request is under way, lets the late answer come
// in, and checks that it has no effect on the page.
TEST(RegisterStateLifetime, APageThatGoesAwayWhileItWaitsIsLeftAlone)
{
    // The delay of 300 ms keeps each request open long enough for the page to be closed before the
    // answer.
    const Json slow = Json::object({{"delayMs", 300}});
    Json registered = slow;
    // The replies are successes on purpose: a page still listening would open the main screen or
    // report a sent code, and the checks below would see it.
    registered["json"] = Json::object({{"data", Json::object({{"token", "t"}, {"auth_data", "Bearer new"}})}});
    Json sentReply = slow;
    sentReply["json"] = Json::object({{"data", true}});
    Json configReply = slow;
    configReply["json"] = Json::object({{"data", strictGuestConfig()}});
    Json scenario = v2boardScenario();
    scenario["routes"] =
        Json::array({panelRoute("POST", "api/v1/passport/auth/register", Json::array({registered})),
                     panelRoute("POST", "api/v1/passport/comm/sendEmailVerify", Json::array({sentReply})),
                     panelRoute("GET", "api/v1/guest/comm/config", Json::array({configReply}))});
    UserEnv env(scenario);

    struct Row {
        const char *name;
        std::function<void(RegisterState &)> start;
    };
    // The settings row starts nothing because opening the page already sends that request. The
    // registration row fills in both codes, which the strict settings require; without them the
    // form would stop before the network.
    const Row rows[] = {{"settings", [](RegisterState &) {}},
                        {"registration",
                         [](RegisterState &s) {
                             fill(s, QStringLiteral("x@example.com"), QStringLiteral("abcdefgh"),
                                  QStringLiteral("abcdefgh"), QStringLiteral("INV"), QStringLiteral("1"));
                             // `submit()` starts the work without waiting. Running `runSubmit()`
                             // to its end here would leave nothing in flight to interrupt.
                             s.submit();
                         }},
                        {"code", [](RegisterState &s) {
                             s.setEmail(QStringLiteral("x@example.com"));
                             s.sendCode();
                         }}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Page page(env);
        // Comparing through `string_view` looks at the text, not at the pointers.
        if (std::string_view(row.name) != "settings") {
            // The settings must be in first, so that the request in flight below is the row's own.
            waitForSettings(page);
            row.start(*page.state);
            EXPECT_TRUE(page.state->isLoading() || page.state->isSendingCode());
        }
        // Makes sure a request is really open; closing earlier would not test a late answer.
        ASSERT_TRUE(testutil::waitUntil([] { return HttpClient::inFlightTotal() > 0; }));
        // The capture starts just before the closing, so it holds what is logged from there on.
        LogCapture logs;
        page.close();
        // The network has to fall quiet first, and then the queued events are run, so that
        // anything the late answer sets off has happened before the checks.
        ASSERT_TRUE(testscreens::networkQuiet());
        testutil::processEvents();
        EXPECT_TRUE(page.shown().isEmpty());
        EXPECT_TRUE(page.replaced().isEmpty());
        EXPECT_FALSE(logs.contains(QStringLiteral("failed")));
        // Neither a countdown nor a recheck may stay on the clock of a page that is gone.
        EXPECT_EQ(page.clock.pendingTimers(), 0);
    }
}
