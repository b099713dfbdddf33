/*
 * Test support that runs the account pages' services against a fake panel. A scenario JSON from
 * one of the two builders, with optional extra members, goes into an environment, which hands
 * references to its own parts to a page context through services(). Requests the pages make are
 * then read back by panel path. A caller with a real view passes that view's navigator and host,
 * so pages and test drive the same ones.
 */
#pragma once

#include "screens/UserEnv.h"

#include "platform/Clipboard.h"
#include "platform/RecordingShareSheet.h"
#include "screens/account/AccountPagesContext.h"
#include "shell/Navigator.h"
#include "shell/RecordingUiHost.h"

#include <stdexcept>

namespace testscreens {

struct RecordingClipboard final : Clipboard {
    QString held;
    QString text() const override { return held; }
    void setText(const QString &text) override { held = text; }
};

// The invite, traffic-log and gift-card pages' services over the application's
// panel stack on tesmer-fakepanel, a recording UiHost and clipboard, and a
// navigator without a view (or the view's, when given).
struct AccountPagesEnv {
    explicit AccountPagesEnv(const Json &scenario, Json config = Json::object(), Navigator *viewNavigator = nullptr,
                             UiHost *viewHost = nullptr)
        : users(scenario, std::move(config), QStringLiteral("en")),
          navigator(viewNavigator ? *viewNavigator : ownNavigator), host(viewHost ? *viewHost : ui)
    {
        // Only the navigator owned here needs marking as attached; a view's navigator is left as
        // the view set it.
        if (!viewNavigator)
            ownNavigator.setAttached(true);
    }

    // The result refers to members of this object and its last entry captures this, so the
    // environment must stay in place and outlive any context built from it.
    AccountPagesContext::Services services()
    {
        return {users.config,
                users.user(),
                users.stack->registry.inviteApi(),
                users.stack->registry.statApi(),
                users.stack->metronUserApi,
                host,
                navigator,
                clipboard,
                share,
                [this]() -> const S & { return *users.texts; }};
    }

    const S &texts() const { return *users.texts; }
    int requests(const QString &panelPath) const { return users.requests(panelPath); }

    QVariantMap lastFields(const QString &panelPath) const { return lastRequestFields(users.panel, panelPath); }

    // Members are built in this order: share takes clipboard in its initialiser, so clipboard has
    // to come before it.
    UserEnv users;
    Navigator ownNavigator{nullptr};
    RecordingUiHost ui;
    RecordingClipboard clipboard;
    RecordingShareSheet share{clipboard};
    Navigator &navigator;
    UiHost &host;
};

// A signed-in v2board-family panel with these members laid over the account.
inline Json v2boardPanel(Json extra = Json::object())
{
    Json s = parseJson(std::string_view(R"({"family": "v2board", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "t", "authData": "Bearer a"}],
        "user": {"id": 7, "email": "demo@example.com", "transfer_enable": 1, "plan_id": 2, "expired_at": 0},
        "userConfig": {"withdraw_methods": ["支付宝"], "withdraw_close": 0},
        "invite": {"codes": [{"code": "INV1", "pv": 7}], "stat": [3, 1200, 300, 10, 900]}})"));
    // Whole top-level members are replaced, not merged: an extra "user" holding only a balance
    // would drop the id, email and plan above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        s[it.key()] = it.value();
    return s;
}

inline Json metronPanel(Json extra = Json::object())
{
    Json s = parseJson(std::string_view(R"({"family": "sspanelMetron", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "session": "sess-demo"}],
        "userInfo": {"user": {"id": "7", "email": "demo@example.com", "class": 2, "class_expire": "2099-12-31 23:59:59",
                              "transfer_enable": 107374182400, "u": 0, "d": 0}},
        "inviteInfo": {"code": {"code": "INV42"}, "invite_num": "5", "invite_gift": 2, "invite_get_money": 0,
                       "code_payback": 10, "paybacks_sum": 12.3}})"));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        s[it.key()] = it.value();
    return s;
}

// The scenario's family shapes the fake panel; the application learns its panel type from this
// config.
inline const Json kMetronConfig = Json::object({{"panelType", "sspanelMetron"}});

}  // namespace testscreens
