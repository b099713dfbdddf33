// The change-password page's holder over the application's panel stack and
// tesmer-fakepanel of both families: the form rules, a refusal, the success
// dialog and what follows it, and a page that goes mid-request.
#include "screens/account/profile/ProfileEnv.h"

#include "screens/AuthFormEnv.h"
#include "screens/account/profile/ChangePasswordState.h"
#include "screens/auth/LoginState.h"
#include "storage/SecureStorage.h"

#include <gtest/gtest.h>

using namespace tamsel;
using testscreens::ProfileEnv;
using testscreens::scenario;

namespace {

// Passed as the app config in the rows that run against the Metron scenario. The v2board rows pass
// an empty object instead, and the sign-out test tells the two families apart by that emptiness.
const Json kMetronConfig = Json::object({{"panelType", "sspanelMetron"}});

// A signed-in environment with a started change-password holder. Unlike ProfileEnv::start() it
// does not fetch the user, so a test that needs one loaded fetches it itself.
struct Page {
    explicit Page(const Json &panel, Json config = Json::object()) : env(panel, std::move(config))
    {
        env.user.signIn();
        state = std::make_unique<ChangePasswordState>();
        state->start(env.context);
    }

    // Overwrites all three fields, so one page can go through many rows without anything left from
    // the row before.
    void fill(const QString &current, const QString &next, const QString &again)
    {
        state->setCurrentPassword(current);
        state->setNewPassword(next);
        state->setConfirmPassword(again);
    }

    // Declared before the holder and so destroyed after it: the holder was started with the
    // context that lives in here.
    ProfileEnv env;
    // A pointer, so that a test can destroy the holder while its request is still running.
    std::unique_ptr<ChangePasswordState> state;
};

}  // namespace

// One page serves every row. Only invalid rows are submitted, which is why the request count has
// to stay at zero through the whole loop and not just within a row.
TEST(ChangePasswordForm, TheRulesUseTheTextsAsTyped)
{
    struct Row {
        const char *current, *next, *again;
        bool valid;
        bool mismatch;
    };
    // Seven characters fail and eight pass when all else is in order. "1234567 " reaches eight
    // only through its blank, so trimming would turn that row invalid. The repeat "1234" is a
    // correct beginning of "12345678" and still counts as a mismatch; only an empty repeat is
    // invalid without showing the text.
    const Row rows[] = {
        {"demo-pass", "1234567", "1234567", false, false},
        {"demo-pass", "12345678", "12345678", true, false},
        {"", "12345678", "12345678", false, false},
        // Blanks count as characters and are never trimmed.
        {" ", "1234567 ", "1234567 ", true, false},
        {"demo-pass", "12345678", "12345678 ", false, true},
        {"demo-pass", "12345678", " 12345678", false, true},
        // From the first character that differs, even before the repeat is complete.
        {"demo-pass", "12345678", "2", false, true},
        {"demo-pass", "12345678", "1234", false, true},
        {"demo-pass", "12345678", "", false, false},
    };
    Page page(scenario(Json::object()));
    ChangePasswordState &s = *page.state;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string("[") + row.next + "] [" + row.again + "]");
        page.fill(QString::fromUtf8(row.current), QString::fromUtf8(row.next), QString::fromUtf8(row.again));
        EXPECT_EQ(s.isFormValid(), row.valid);
        EXPECT_EQ(s.canSubmit(), row.valid);
        EXPECT_EQ(s.confirmMismatchText(), row.mismatch ? QStringLiteral("两次输入的密码不一致") : QString());
        const Json j = s.toJson();
        // The JSON has null where the getter returns an empty string, so the two forms of "no
        // mismatch" are checked separately.
        EXPECT_EQ(j.at("mismatch").is_null(), !row.mismatch);
        // The length includes blanks: "12345678 " has to report 9.
        EXPECT_EQ(j.at("lengths").at("confirm"), QString::fromUtf8(row.again).size());
        if (!row.valid) {
            // An invalid form never reaches the panel.
            testutil::runSync(s.submit());
            EXPECT_EQ(page.env.user.requests(QStringLiteral("api/v1/user/changePassword")), 0);
        }
    }
    // Both fields start obscured and each has its own switch, so the repeat must still be hidden
    // after the new password is revealed.
    EXPECT_TRUE(s.obscureNewPassword());
    s.toggleNewPassword();
    EXPECT_FALSE(s.obscureNewPassword());
    EXPECT_TRUE(s.obscureConfirm());
    s.toggleConfirm();
    EXPECT_FALSE(s.obscureConfirm());
}

// Both families refuse with a different wording. Expecting each wording in turn shows that the
// toast carries the panel's answer and not one fixed text.
TEST(ChangePasswordSubmit, ARefusalShowsThePanelsTextAndKeepsTheFields)
{
    struct Row {
        const char *name;
        Json panel;
        Json config;
        const char *toast;
    };
    const Row rows[] = {
        {"v2board", scenario(Json::object()), Json::object(), "旧密码有误"},
        {"SSPanel-Metron", testscreens::demoMetronScenario(), kMetronConfig, "旧密码错误"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Page page(row.panel, row.config);
        // The new password and its repeat pass the form rules, so the refusal can only come from
        // the panel.
        page.fill(QStringLiteral("wrong-pass"), QStringLiteral("new-pass-1"), QStringLiteral("new-pass-1"));
        testutil::runSync(page.state->submit());
        // Stops the test here when there is no toast, since front() on an empty list below would
        // be undefined.
        ASSERT_EQ(page.env.ui.toasts().size(), 1);
        EXPECT_EQ(page.env.ui.toasts().front().text.toStdString(), row.toast);
        EXPECT_TRUE(page.env.ui.dialogs().empty());
        EXPECT_EQ(page.state->currentPassword(), QStringLiteral("wrong-pass"));
        EXPECT_EQ(page.state->newPassword(), QStringLiteral("new-pass-1"));
        EXPECT_EQ(page.state->confirmPassword(), QStringLiteral("new-pass-1"));
        EXPECT_FALSE(page.state->isSubmitting());
        // The fields are kept and the request is over, so the same form can be sent again at once.
        EXPECT_TRUE(page.state->canSubmit());
        EXPECT_EQ(page.env.signOut.calls, 0);
    }
}

// submit() spans the whole flow: it sends the change, waits on the dialog, and only then clears
// the password, signs out and resets the route. The checks therefore come in two groups, before
// and after the dialog closes.
TEST(ChangePasswordSubmit, TheDialogsButtonForgetsTheOldPasswordSignsOutAndLeavesOnlyTheSignIn)
{
    struct Row {
        const char *name;
        Json panel;
        Json config;
        // Makes the sign-out throw. Every expectation below is the same for this row, so a failed
        // sign-out must not keep the user on the page.
        bool signOutFails;
    };
    const Row rows[] = {
        {"v2board", scenario(Json::object()), Json::object(), false},
        {"v2board, the sign-out reports a problem", scenario(Json::object()), Json::object(), true},
        {"SSPanel-Metron", testscreens::demoMetronScenario(), kMetronConfig, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Page page(row.panel, row.config);
        SecureStorage &storage = *page.env.user.store.storage;
        // Both credentials are stored up front; otherwise the later checks could not tell a
        // removed password from one that was never saved.
        ASSERT_TRUE(testutil::runSync(storage.write(LoginState::kSecureEmailKey, QStringLiteral("demo@example.com"))));
        ASSERT_TRUE(testutil::runSync(storage.write(LoginState::kSecurePasswordKey, QStringLiteral("demo-pass"))));
        page.env.signOut.fails = row.signOutFails;
        // The v2board rows hold a user before the change.
        testutil::runSync(page.env.user.user().fetchUserInfo());
        EXPECT_EQ(bool(page.env.user.user().user()), row.config.empty());
        // Puts the page's route on the navigator, so that finding /login as the single entry
        // afterwards shows it was removed and not merely covered.
        page.env.navigator.pushRoute(QStringLiteral("/change-password"));
        page.fill(QStringLiteral("demo-pass"), QStringLiteral("new-pass-1"), QStringLiteral("new-pass-1"));

        // Not run to its end here, because it stays suspended until the dialog is answered. The
        // task is kept to be finished after the button.
        auto submitting = page.state->submit();
        ASSERT_TRUE(testutil::waitUntil([&] { return !page.env.ui.dialogs().empty(); }));
        // A shared copy keeps the dialog alive for viewClosed() whatever the host does with its
        // list.
        const std::shared_ptr<UiDialog> dialog = page.env.ui.dialogs().front();
        EXPECT_EQ(dialog->request().name, QStringLiteral("changePassword.successDialog"));
        EXPECT_EQ(dialog->request().file, QStringLiteral("PasswordChangedDialog.qml"));
        // Only its button closes it.
        EXPECT_FALSE(dialog->request().dismissible);
        // The page still counts as submitting while the dialog is open, although the panel has
        // already answered.
        EXPECT_TRUE(page.state->isSubmitting());
        EXPECT_EQ(page.env.signOut.calls, 0);
        EXPECT_TRUE(page.env.ui.toasts().isEmpty());

        // Plays the dialog's button. This is what lets the suspended submit() go on.
        dialog->viewClosed(true);
        testutil::runSync(std::move(submitting));
        EXPECT_EQ(page.env.signOut.calls, 1);
        // Signed out means no user is left either.
        EXPECT_FALSE(page.env.user.user().user());
        EXPECT_EQ(page.env.navigator.currentRoute(), QStringLiteral("/login"));
        EXPECT_EQ(page.env.navigator.depth(), 1);
        // Only the password goes, as it no longer fits the account; the email stays stored.
        EXPECT_EQ(testutil::runSync(storage.read(LoginState::kSecurePasswordKey)), std::nullopt);
        EXPECT_EQ(testutil::runSync(storage.read(LoginState::kSecureEmailKey)), QStringLiteral("demo@example.com"));
        EXPECT_FALSE(page.state->isSubmitting());
    }
    // The panel took the new password: it signs in with it.
    Page after(scenario(Json::object()));
    after.fill(QStringLiteral("demo-pass"), QStringLiteral("new-pass-1"), QStringLiteral("new-pass-1"));
    // Queued before submit(), so the dialog is answered as it appears and runSync() can reach the
    // end.
    after.env.ui.answerNext(true);
    testutil::runSync(after.state->submit());
    // The constructor signed in before the change, so this second sign-in is the one that uses the
    // new password.
    after.env.user.signIn(QStringLiteral("demo@example.com"), QStringLiteral("new-pass-1"));
}

// Both outcomes are needed: a success would open the dialog and a refusal would show a toast, and
// neither may appear once the holder is gone.
TEST(ChangePasswordSubmit, APageLeftMidRequestShowsNothingAndStaysWhereItIs)
{
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "the change succeeds" : "it is refused");
        Page page(scenario(Json::object()));
        page.fill(succeeds ? QStringLiteral("demo-pass") : QStringLiteral("wrong"), QStringLiteral("new-pass-1"),
                  QStringLiteral("new-pass-1"));
        auto submitting = page.state->submit();
        // Destroys the holder while submit() is suspended. The coroutine lives on in the task and
        // must not touch the holder when the reply comes.
        page.state.reset();
        testutil::runSync(std::move(submitting));
        // Shows that the request really went out, so the silence checked below is not due to a
        // submit that never started.
        EXPECT_EQ(page.env.user.requests(QStringLiteral("api/v1/user/changePassword")), 1);
        EXPECT_TRUE(page.env.ui.dialogs().empty());
        EXPECT_TRUE(page.env.ui.toasts().isEmpty());
        EXPECT_EQ(page.env.signOut.calls, 0);
    }
}
