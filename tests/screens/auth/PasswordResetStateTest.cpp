// The password-reset page's state over the application's panel stack and
// tesmer-fakepanel: the order of the checks, what the reset and the code
// request carry, the v2board endpoints on an SSPanel-Metron configuration, the
// countdown and a page that goes away while it waits.
#include "screens/auth/PasswordResetState.h"
#include "screens/AuthFormEnv.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace std::chrono_literals;
using testscreens::AuthPage;
using testscreens::demoMetronScenario;
using testscreens::demoV2boardScenario;
using testscreens::fieldsOf;
using testscreens::panelRoute;
using testscreens::requestsTo;
using testscreens::TextOf;
using testscreens::UserEnv;

namespace {

using Page = AuthPage<PasswordResetState>;

// Runs the state without its QML page: an AuthPage wraps it and records the messages it shows and
// the routes it switches to, while UserEnv supplies the fake panel and counts its requests. Tests
// fill the three fields, run the submit or send-code step to its end, then compare messages,
// routes and sent fields. The lifetime test instead starts a step without waiting, so that it can
// close the page in the middle. A page is declared after the environment it uses and so is
// destroyed before it.
const QString kForget = QStringLiteral("api/v1/passport/auth/forget");
const QString kSendVerify = QStringLiteral("api/v1/passport/comm/sendEmailVerify");

const Json kMetronConfig = Json::object({{"panelType", "sspanelMetron"}});

void fill(PasswordResetState &s, const QString &email, const QString &password, const QString &code)
{
    s.setEmail(email);
    s.setPassword(password);
    s.setEmailCode(code);
}

}  // namespace

TEST(PasswordResetForm, ChecksRunInOrderAndTheFirstFailureStopsTheForm)
{
    struct Row {
        const char *name;
        const char *email, *password, *code;
        TextOf text;
    };
    // Each row passes the checks of the rows before it and fails the next one: "demo" is not blank
    // but has no at sign, "abcde" is one character short of six, and "abcdef" gets as far as the
    // blank code. Later fields are left bad as well, so a form that went on checking would show
    // more than one text.
    const Row rows[] = {
        {"blank e-mail", "  ", "", "", &S::pleaseEnterEmailAddress},
        {"no at", "demo", "", "", &S::enterValidEmailAddress},
        {"no password", "demo@example.com", "", "", &S::pleaseEnterNewPassword},
        {"five characters", "demo@example.com", "abcde", "", &S::passwordMinLength6},
        {"blank code", "demo@example.com", "abcdef", "   ", &S::pleaseEnterVerificationCode},
    };
    UserEnv env(demoV2boardScenario());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh page for each row keeps shown() down to that row's message. The environment is
        // shared, so the request count after the loop covers the whole table.
        Page page(env);
        fill(*page.state, QString::fromUtf8(row.email), QString::fromUtf8(row.password), QString::fromUtf8(row.code));
        testutil::runSync(page.state->runSubmit());
        EXPECT_EQ(page.shown(), QStringList({(env.texts->*row.text)()}));
        EXPECT_FALSE(page.state->isLoading());
        EXPECT_TRUE(page.replaced().isEmpty());
    }
    EXPECT_EQ(env.requests(kForget), 0);
}

TEST(PasswordResetSubmit, TheResetCarriesTheTrimmedAddressAndCodeAndThePasswordAsTyped)
{
    UserEnv env(demoV2boardScenario());
    Page page(env);
    // Six characters pass, blanks included.
    fill(*page.state, QStringLiteral(" demo@example.com "), QStringLiteral(" abcd "), QStringLiteral(" 9999 "));
    testutil::runSync(page.state->runSubmit());

    const QList<Json> sent = requestsTo(env, kForget);
    ASSERT_EQ(sent.size(), 1);
    // The whole map is compared, so an extra field in the request fails the test just as a missing
    // one does. The password " abcd " reaches six characters only with its two blanks (1 + 4 + 1),
    // which shows that its length is taken untrimmed.
    EXPECT_EQ(fieldsOf(sent.first()),
              QVariantMap({{"email", "demo@example.com"}, {"password", " abcd "}, {"email_code", "9999"}}));
    EXPECT_EQ(page.shown(), QStringList({env.texts->passwordResetSuccessfully()}));
    EXPECT_EQ(page.replaced(), QStringList({"/login"}));
    EXPECT_FALSE(page.state->isLoading());
}

TEST(PasswordResetSubmit, AFailedResetShowsThePanelsMessageAndStays)
{
    struct Row {
        const char *name;
        Json reply;
        std::function<QString(const S &)> shown;
    };
    // A text the application does not know reaches the user as the panel sent it; a known English
    // one is replaced by the translated string. In both cases the user stays on the page and can
    // try again.
    const Row rows[] = {
        {"the panel's text", Json::object({{"status", 400}, {"json", Json::object({{"message", "验证码有误"}})}}),
         [](const S &) { return QStringLiteral("验证码有误"); }},
        {"a known English text",
         Json::object({{"status", 400}, {"json", Json::object({{"message", "Email not found"}})}}),
         [](const S &t) { return t.emailNotFound(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Json scenario = demoV2boardScenario();
        scenario["routes"] = Json::array({panelRoute("POST", "api/v1/passport/auth/forget", Json::array({row.reply}))});
        UserEnv env(scenario);
        Page page(env);
        fill(*page.state, QStringLiteral("demo@example.com"), QStringLiteral("abcdef"), QStringLiteral("1"));
        testutil::runSync(page.state->runSubmit());
        EXPECT_EQ(page.shown(), QStringList({row.shown(*env.texts)}));
        EXPECT_TRUE(page.replaced().isEmpty());
        EXPECT_FALSE(page.state->isLoading());
    }
}

TEST(PasswordResetSubmit, SSPanelMetronStillUsesTheV2boardEndpoints)
{
    const Json ok = Json::object({{"json", Json::object({{"data", true}})}});
    // The Metron scenario is given the two v2board routes so that both steps can succeed there.
    // The code is requested first and the reset sent second, which fixes the order of the two
    // messages expected below.
    UserEnv env(demoMetronScenario(
                    Json::array({panelRoute("POST", "api/v1/passport/auth/forget", Json::array({ok})),
                                 panelRoute("POST", "api/v1/passport/comm/sendEmailVerify", Json::array({ok}))})),
                kMetronConfig);
    Page page(env);
    fill(*page.state, QStringLiteral("demo@example.com"), QStringLiteral("abcdef"), QStringLiteral("42"));
    testutil::runSync(page.state->runSendCode());
    testutil::runSync(page.state->runSubmit());
    EXPECT_EQ(env.requests(kSendVerify), 1);
    EXPECT_EQ(env.requests(kForget), 1);
    // This is the path that must stay unused although the configuration names the SSPanel-Metron
    // family.
    EXPECT_EQ(env.requests(QStringLiteral("auth/send")), 0);
    EXPECT_EQ(page.shown(), QStringList({env.texts->verificationCodeSent(), env.texts->passwordResetSuccessfully()}));
    EXPECT_EQ(page.replaced(), QStringList({"/login"}));
}

TEST(PasswordResetSubmit, SSPanelMetronShowsWhateverFailureTheV2boardEndpointGives)
{
    // No v2board routes are added this time, so the reset request goes out and fails.
    UserEnv env(demoMetronScenario(), kMetronConfig);
    Page page(env);
    fill(*page.state, QStringLiteral("demo@example.com"), QStringLiteral("abcdef"), QStringLiteral("42"));
    testutil::runSync(page.state->runSubmit());
    EXPECT_EQ(env.requests(kForget), 1);
    // The size is asserted before first() is called, because that call is not allowed on an empty
    // list. The wording is left open: one message that is not the success text is enough.
    ASSERT_EQ(page.shown().size(), 1);
    EXPECT_NE(page.shown().first(), env.texts->passwordResetSuccessfully());
    EXPECT_TRUE(page.replaced().isEmpty());
}

TEST(PasswordResetCode, BothChecksComeBeforeTheRequestThenTheCountdownRuns)
{
    UserEnv env(demoV2boardScenario());
    Page page(env);
    PasswordResetState &s = *page.state;
    s.setEmail(QStringLiteral(" "));
    testutil::runSync(s.runSendCode());
    s.setEmail(QStringLiteral("demo"));
    testutil::runSync(s.runSendCode());
    // Both refusals are collected by the same page in the order they happened, and neither reached
    // the panel.
    EXPECT_EQ(page.shown(), QStringList({env.texts->pleaseEnterYourEmailFirst(), env.texts->enterValidEmailAddress()}));
    EXPECT_EQ(env.requests(kSendVerify), 0);

    s.setEmail(QStringLiteral(" demo@example.com "));
    testutil::runSync(s.runSendCode());
    const QList<Json> sent = requestsTo(env, kSendVerify);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(fieldsOf(sent.first()), QVariantMap({{"email", "demo@example.com"}}));
    EXPECT_EQ(page.shown().last(), env.texts->verificationCodeSent());
    EXPECT_EQ(s.countdown(), 60);
    page.clock.advance(1s);
    EXPECT_EQ(s.countdown(), 59);
    // With 59 seconds left the step returns without a request, so the count stays at 1. Another 59
    // seconds on the test clock bring the countdown to 0, and the next call sends again.
    testutil::runSync(s.runSendCode());
    EXPECT_EQ(env.requests(kSendVerify), 1);
    page.clock.advance(59s);
    EXPECT_EQ(s.countdown(), 0);
    testutil::runSync(s.runSendCode());
    EXPECT_EQ(env.requests(kSendVerify), 2);
}

TEST(PasswordResetLifetime, APageThatGoesAwayWhileItWaitsIsLeftAlone)
{
    // The 300 ms delay keeps the request open long enough to close the page before its reply.
    Json slow = Json::object({{"delayMs", 300}, {"json", Json::object({{"data", true}})}});
    Json scenario = demoV2boardScenario();
    scenario["routes"] = Json::array({panelRoute("POST", "api/v1/passport/auth/forget", Json::array({slow})),
                                      panelRoute("POST", "api/v1/passport/comm/sendEmailVerify", Json::array({slow}))});
    UserEnv env(scenario);
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset" : "code");
        Page page(env);
        fill(*page.state, QStringLiteral("demo@example.com"), QStringLiteral("abcdef"), QStringLiteral("1"));
        if (reset)
            page.state->submit();
        else
            page.state->sendCode();
        EXPECT_TRUE(reset ? page.state->isLoading() : page.state->isSendingCode());
        // Closing is held back until a request is really in flight; otherwise the page could go
        // before anything was sent and no late reply would be tested.
        ASSERT_TRUE(testutil::waitUntil([] { return HttpClient::inFlightTotal() > 0; }));
        // Capturing starts here so that the log holds just what is written from the closing of the
        // page on.
        LogCapture logs;
        page.close();
        ASSERT_TRUE(testscreens::networkQuiet());
        // Once the network is quiet, queued events are run too, giving a late reply its chance to
        // touch the closed page before the checks.
        testutil::processEvents();
        EXPECT_TRUE(page.shown().isEmpty());
        EXPECT_TRUE(page.replaced().isEmpty());
        EXPECT_FALSE(logs.contains(QStringLiteral("failed")));
        // A successful code request would normally start the countdown, so a pending timer here
        // would mean that the reply was still acted on after the page had closed.
        EXPECT_EQ(page.clock.pendingTimers(), 0);
    }
}
