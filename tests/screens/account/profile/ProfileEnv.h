/*
 * Describes a fake v2board panel and builds around it everything a page holder needs, with the
 * launcher, UI host and sign-out replaced by doubles that record what they were asked. scenario()
 * makes the panel's description, UserEnv is built from it, and the context ties UserEnv's services
 * to the doubles. Tests set configuration and preferences first and then call start(), or start a
 * holder of their own from the context.
 */
#pragma once

// The profile tab's and the change-password page's holders over the
// application's panel stack and tesmer-fakepanel.
#include "screens/UserEnv.h"

#include "platform/RecordingUrlLauncher.h"
#include "screens/account/AccountScreenContext.h"
#include "screens/account/profile/ProfileState.h"
#include "shell/Navigator.h"
#include "shell/RecordingUiHost.h"
#include "theme/ThemeProvider.h"
#include "theme/VorlaTheme.h"

#include <QCoro/QCoroTimer>

#include <stdexcept>

namespace testscreens {

// A v2board panel with the demo account and this user (over a default one).
inline Json scenario(Json user, std::optional<Json> subscription = std::nullopt)
{
    Json s = parseJson(std::string_view(R"({"family": "v2board", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "tok-demo",
                      "authData": "Bearer demo-auth"}],
        "plans": [{"id": 2, "name": "标准版", "transfer_enable": 100, "month_price": 1500, "show": 1}]})"));
    // The default user is on plan 2, the one plan in the list above.
    Json base = parseJson(std::string_view(R"({"id": 7, "email": "demo@example.com", "username": "Demo",
        "transfer_enable": 1000, "u": 0, "d": 0, "plan_id": 2, "expired_at": 4102444800, "balance": 1250,
        "banned": 0})"));
    // Keys given by the test replace or extend the default user and the others stay:
    // {"telegram_id": 12345} adds the id and keeps the balance of 1250. The merge is one level
    // deep, so a nested object is replaced whole.
    for (const auto &[key, value] : user.items())
        base[key] = value;
    s["user"] = base;
    // Leaving the subscription out is not the same as passing an empty one: getSubscribe is then
    // scripted to answer 500.
    if (subscription) {
        s["subscription"] = *subscription;
    } else {
        // user/info alone: the user as written above.
        s["routes"] = Json::array({Json::object({{"method", "GET"},
                                                 {"path", "api/v1/user/getSubscribe"},
                                                 {"replies", Json::array({Json::object({{"status", 500}})})}})});
    }
    return s;
}

// The panel's sign-out, slow enough for a second tap to arrive while it runs.
struct SlowSignOut final : SignOutService {
    // Read after the wait, so a failing sign-out takes as long as a good one.
    bool fails = false;
    int calls = 0;
    QCoro::Task<> logout() override
    {
        // Counted before the first suspension, so a call shows while it is still running and also
        // when it throws later.
        ++calls;
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        if (fails)
            throw std::runtime_error("panel down");
    }
};

// Member order matters: the theme and the context are built from references into the user
// environment, so that comes first, and the holder comes last so that it is destroyed before what
// it uses. The context also holds a lambda that captures this, so an environment must stay where
// it was built.
struct ProfileEnv {
    explicit ProfileEnv(const Json &scenario, Json config = Json::object())
        : user(scenario, std::move(config)), theme(*user.store.storage, vorla),
          context(AccountScreenContext::Services{user.clock, user.user(), user.config, navigator, user.customerService,
                                                 user.tokens, signOut, user.preferences, theme, launcher, ui,
                                                 [this]() -> const S & { return *user.texts; },
                                                 [] {
                                                     return AppLocale{QStringLiteral("zh"), QStringLiteral("CN")};
                                                 },
                                                 []() -> QCoro::Task<QString> { co_return QStringLiteral("1.2.3"); },
                                                 user.stack->registry.userApi(), *user.store.storage})
    {
        navigator.setAttached(true);
    }

    // Signed in, the user loaded, the holder started.
    ProfileState &start()
    {
        // The fetch needs the session, and the holder is started only once the user is there.
        user.signIn();
        user.fetch();
        state = std::make_unique<ProfileState>();
        state->start(context);
        // The version arrives asynchronously; waiting for it means the holder has settled before
        // the test acts. EXPECT is used because ASSERT cannot return from a function with a
        // result.
        EXPECT_TRUE(testutil::waitUntil([this] { return !state->appVersion().isEmpty(); }));
        return *state;
    }

    UserEnv user;
    VorlaTheme vorla;
    ThemeProvider theme;
    Navigator navigator{nullptr};
    RecordingUrlLauncher launcher;
    RecordingUiHost ui;
    SlowSignOut signOut;
    AccountScreenContext context;
    // Null until start() is called; tests with their own holder use the context alone.
    std::unique_ptr<ProfileState> state;
};

}  // namespace testscreens
