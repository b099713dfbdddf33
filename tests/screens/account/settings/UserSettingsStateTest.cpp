// The user-settings page's state over the application's panel stack and
// tesmer-fakepanel: which switches and Telegram card show per panel type,
// binding and plan, what a switch sends and where it ends, the copy and open
// rules, and the unbind dialog's three endings.
#include "screens/account/settings/UserSettingsState.h"
#include "platform/RecordingClipboard.h"
#include "platform/RecordingUrlLauncher.h"
#include "screens/UserEnv.h"
#include "shell/RecordingUiHost.h"

#include <gtest/gtest.h>

using namespace tamsel;
using testscreens::UserEnv;

namespace {

// Builds the fake panel's whole world: one account, its user, its subscription and the bot. The
// user argument is merged key by key, so a test names only what it changes, and a null one changes
// nothing. Routes script special replies for single paths. The default bot name has a space in it
// so that the link test has something to encode.
Json scenario(Json user = Json::object(), Json routes = Json::array(),
              Json bot = Json::object({{"username", "tamsel bot"}}))
{
    Json s = parseJson(std::string_view(R"({"family": "v2board", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "tok-demo",
                      "authData": "Bearer demo-auth"}],
        "user": {"id": 7, "email": "demo@example.com", "transfer_enable": 10737418240, "u": 0, "d": 0,
                 "plan_id": 2, "expired_at": 4102444800, "balance": 0, "telegram_id": 0,
                 "remind_expire": 1, "remind_traffic": 0, "auto_renewal": 0},
        "userConfig": {"is_telegram": 1},
        "subscription": {"email": "demo@example.com", "uuid": "u-1", "transfer_enable": 10737418240,
                         "u": 0, "d": 0, "plan_id": 2, "expired_at": 4102444800, "token": "t",
                         "subscribe_url": "https://sub.example.com/s?token=t",
                         "plan": {"id": 2, "name": "标准版", "transfer_enable": 10}}})"));
    // A null value is stored as null and does not remove the key, which is how the tests take away
    // the user's plan_id.
    for (auto &[k, v] : user.items())
        s["user"][k] = v;
    s["routes"] = std::move(routes);
    s["botInfo"] = std::move(bot);
    return s;
}

Json panel(const char *type)
{
    return Json::object({{"panelType", type}});
}

// The settings page on a signed-in account, v3board unless a test says otherwise. The state is the
// last member, so it is destroyed before the environment and the recorders it refers to.
struct Page {
    explicit Page(const Json &s, const char *type = "v3board") : env(s, panel(type), QStringLiteral("en_US"))
    {
        // Sign-in comes before the fetch, and both before the state starts, so that the state
        // finds a loaded user to take its switch values from.
        env.signIn();
        env.fetch();
        state = std::make_unique<UserSettingsState>();
        state->start(UserSettingsDeps{env.user(), env.stack->registry.userApi(), env.config, launcher, clipboard, ui,
                                      [this]() -> const S & { return *env.texts; }});
        // The first load goes on after start(); without this wait a test could read or tap while
        // it is still running.
        testutil::waitUntil([this] { return !state->isLoading(); });
    }

    // The bodies sent to one panel path, as JSON.
    std::vector<Json> sent(const char *panelPath) const
    {
        std::vector<Json> bodies;
        // The order of the records is kept, so the first body belongs to the first request. A
        // record without a panelPath reads as an empty string and matches none of the paths asked
        // for.
        for (const Json &r : env.panel.records())
            if (r.value("panelPath", std::string()) == panelPath)
                bodies.push_back(parseJson(r.value("body", std::string())));
        return bodies;
    }

    QString lastToast() const { return ui.toasts().isEmpty() ? QString() : ui.toasts().last().text; }

    UserEnv env;
    RecordingUrlLauncher launcher;
    RecordingClipboard clipboard;
    RecordingUiHost ui;
    std::unique_ptr<UserSettingsState> state;
};

}  // namespace

TEST(UserSettingsRows, AutoRenewalOnlyWithAPlanOnV3boardOrXiao)
{
    // Both conditions are needed: the v2board and xboard rows have a plan but no auto_renewal, and
    // the last v3board row lacks only the plan. The lists are compared in display order.
    const struct {
        const char *type;
        bool plan;
        QStringList fields;
    } rows[] = {
        {"v3board", true, {"remind_expire", "remind_traffic", "auto_renewal"}},
        {"v2boardXiao", true, {"remind_expire", "remind_traffic", "auto_renewal"}},
        {"v2board", true, {"remind_expire", "remind_traffic"}},
        {"xboard", true, {"remind_expire", "remind_traffic"}},
        {"v3board", false, {"remind_expire", "remind_traffic"}},
    };
    for (const auto &row : rows) {
        Json s = scenario(row.plan ? Json::object() : Json::object({{"plan_id", nullptr}}));
        // The subscription's plan stands in for the user's, so neither may have one.
        if (!row.plan)
            s["subscription"]["plan_id"] = nullptr;
        Page p(s, row.type);
        EXPECT_EQ(p.state->fields(), row.fields) << row.type << (row.plan ? " plan" : " no plan");
        // These follow the scenario's remind_expire of 1 and remind_traffic of 0, which shows that
        // the panel's numbers become on and off.
        EXPECT_TRUE(p.state->value("remind_expire")) << row.type;
        EXPECT_FALSE(p.state->value("remind_traffic")) << row.type;
    }
}

TEST(UserSettingsTelegram, TheCardFollowsBindingBotAndPanelType)
{
    const Json noBot = Json::object();
    // A telegramId of 0 means not bound. A v3board user who is bound can unbind on the page, so
    // the bot and the command are dropped; a bound v2board user gets /unbind to send to the bot
    // instead. Without a bot there is no command either, and v2board has no card at all until the
    // account is bound.
    const struct {
        const char *name;
        const char *type;
        qint64 telegramId;
        bool hasBot;
        Json expected;  // null: no card
    } rows[] = {
        {"v2board, not bound", "v2board", 0, true, nullptr},
        {"v2board, bound",
         "v2board",
         42,
         true,
         {{"bound", true}, {"unbind", false}, {"bot", "@tamsel bot"}, {"command", "/unbind"}}},
        {"v3board, bound",
         "v3board",
         42,
         true,
         {{"bound", true}, {"unbind", true}, {"bot", nullptr}, {"command", nullptr}}},
        {"v3board, not bound",
         "v3board",
         0,
         true,
         {{"bound", false}, {"unbind", false}, {"bot", "@tamsel bot"}, {"command", "/bind ..."}}},
        {"v3board, not bound, no bot",
         "v3board",
         0,
         false,
         {{"bound", false}, {"unbind", false}, {"bot", nullptr}, {"command", nullptr}}},
        {"xboard, bound, no bot",
         "xboard",
         1,
         false,
         {{"bound", true}, {"unbind", false}, {"bot", nullptr}, {"command", nullptr}}},
    };
    for (const auto &row : rows) {
        // The default scenario's botInfo is used as the bot, so its name stays written in one
        // place.
        Page p(scenario({{"telegram_id", row.telegramId}}, Json::array(), row.hasBot ? scenario()["botInfo"] : noBot),
               row.type);
        EXPECT_EQ(p.state->toJson()["telegram"], row.expected) << row.name;
    }
}

TEST(UserSettingsSwitch, SendsOneOrZeroAndShowsWhatThePanelAnswered)
{
    // One scripted refusal for the update path: status 400 with a message that has to reach the
    // person unchanged.
    const Json refused = Json::array({Json::object(
        {{"method", "POST"},
         {"path", "api/v1/user/update"},
         {"replies", Json::array({Json::object({{"status", 400}, {"json", {{"message", "暂不可修改"}}}})})}})});
    {
        Page p(scenario());
        // The result is the value the switch ends on, not whether the call worked: turning
        // remind_expire off succeeds and therefore gives false.
        EXPECT_TRUE(testutil::runSync(p.state->updateSetting("remind_traffic", true)));
        EXPECT_FALSE(testutil::runSync(p.state->updateSetting("remind_expire", false)));
        const auto bodies = p.sent("api/v1/user/update");
        ASSERT_EQ(bodies.size(), 2u);
        // Each request carries only the switch that changed, as the number 1 or 0 and not as true
        // or false.
        EXPECT_EQ(bodies[0], Json({{"remind_traffic", 1}}));
        EXPECT_EQ(bodies[1], Json({{"remind_expire", 0}}));
        EXPECT_EQ(p.lastToast(), p.env.texts->settingsUpdated());
    }
    {
        Page p(scenario({}, refused));
        p.state->tapSwitch("remind_traffic");
        // tapSwitch() gives nothing to wait on. Not being busy could also mean that the work has
        // not begun, so the wait asks for the toast as well.
        testutil::waitUntil([&] { return !p.state->isBusy("remind_traffic") && !p.ui.toasts().isEmpty(); });
        // The switch was off before the tap, and after the refusal it must be off again.
        EXPECT_FALSE(p.state->value("remind_traffic"));
        EXPECT_EQ(p.lastToast(), "暂不可修改");
        // A refused change is sent once and not tried again.
        EXPECT_EQ(p.env.requests("api/v1/user/update"), 1);
    }
}

TEST(UserSettingsCopy, TheBindCommandNeedsTheSubscriptionUrl)
{
    // With the subscription request failing there is no subscribe_url, and the bind command cannot
    // be put together.
    const Json noSubscribe = Json::array(
        {Json::object({{"method", "GET"},
                       {"path", "api/v1/user/getSubscribe"},
                       {"replies", Json::array({Json::object({{"status", 500}, {"json", {{"message", "x"}}}})})}})});
    {
        Page p(scenario({}, noSubscribe));
        p.state->copyBindCommand();
        // Nothing may be copied, not even a bare "/bind", because it would overwrite what the
        // person had on the clipboard.
        EXPECT_TRUE(p.clipboard.writes().isEmpty());
        EXPECT_EQ(p.lastToast(), p.env.texts->userInfoUnavailable());
    }
    {
        Page p(scenario());
        // The account is not bound, so the card's copy button means the bind command. The card
        // shows it shortened as "/bind ...", while the clipboard gets the full address.
        p.state->tapCopyCommand();
        EXPECT_EQ(p.clipboard.text(), "/bind https://sub.example.com/s?token=t");
        // Called directly, since the card of an unbound account does not offer it.
        p.state->copyUnbindCommand();
        EXPECT_EQ(p.clipboard.text(), "/unbind");
        EXPECT_EQ(p.lastToast(), p.env.texts->copied());
    }
}

TEST(UserSettingsBot, TheLinkTakesTheNameAsOneSegment)
{
    EXPECT_EQ(UserSettingsState::botLink("tamsel_bot"), "https://t.me/tamsel_bot");
    // Slash, question mark and hash become %2F, %3F and %23, so a strange name can neither climb
    // out of its path segment nor start a query or fragment. Dots need no encoding.
    EXPECT_EQ(UserSettingsState::botLink("a/../b?x#y"), "https://t.me/a%2F..%2Fb%3Fx%23y");
    {
        Page p(scenario());
        testutil::runSync(p.state->openBot());
        // The link uses the bare bot name with its space as %20; the @ belongs only to the text on
        // the card.
        EXPECT_EQ(p.launcher.launched(), QStringList{"https://t.me/tamsel%20bot"});
    }
    {
        // The third argument is an empty botInfo, so there is no name to build a link from and the
        // launcher must not be called.
        Page p(scenario({}, Json::array(), Json::object()));
        testutil::runSync(p.state->openBot());
        EXPECT_TRUE(p.launcher.launched().isEmpty());
        EXPECT_EQ(p.lastToast(), p.env.texts->userInfoUnavailable());
    }
    // A desktop that refuses the link, or throws, leaves the person told so.
    for (const RecordingUrlLauncher::Answer answer :
         {RecordingUrlLauncher::Answer::refused, RecordingUrlLauncher::Answer::throws}) {
        Page p(scenario());
        p.launcher.setAnswer(answer);
        testutil::runSync(p.state->openBot());
        // The launcher records the attempt before it refuses or throws, so the link was right and
        // only the opening failed.
        EXPECT_EQ(p.launcher.launched(), QStringList{"https://t.me/tamsel%20bot"});
        EXPECT_EQ(p.lastToast(), p.env.texts->operationFailedPleaseRetry());
    }
}

TEST(UserSettingsUnbind, OnlyAConfirmSendsIt)
{
    // The invalid QVariant is a dialog closed by a tap outside. Only an explicit true may lead to
    // the request.
    const struct {
        const char *name;
        QVariant answer;
        int sent;
    } rows[] = {{"cancel", false, 0}, {"outside", QVariant(), 0}, {"confirm", true, 1}};
    for (const auto &row : rows) {
        // The id 42 makes the account bound, and the default v3board is the panel type whose card
        // offers the unbind button.
        Page p(scenario({{"telegram_id", 42}}));
        // Queued beforehand, because the dialog takes its answer while unbindTelegram() is
        // running.
        p.ui.answerNext(row.answer);
        testutil::runSync(p.state->unbindTelegram());
        // The question is asked exactly once in every case, and the assert guards the index on the
        // next line.
        ASSERT_EQ(p.ui.dialogs().size(), 1u) << row.name;
        EXPECT_EQ(p.ui.dialogs()[0]->request().name, "unbind");
        EXPECT_EQ(p.env.requests("api/v1/user/unbindTelegram"), row.sent) << row.name;
        if (row.sent) {
            EXPECT_EQ(p.lastToast(), p.env.texts->telegramUnbound());
        }
    }
}
