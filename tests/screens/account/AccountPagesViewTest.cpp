// The invite, traffic-log and gift-card pages offscreen in the real root view
// over the application's panel stack against tesmer-fakepanel, on both panel
// families, light and dark: each loads without a QML warning.

#include "AccountPagesEnv.h"

#include "screens/account/giftcard/GiftCardState.h"
#include "screens/account/invite/InviteScreenState.h"
#include "screens/account/traffic/TrafficLogState.h"
#include "ui/ViewFixture.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testscreens;
using namespace testutil;

namespace {

// Order matters here: env binds to the navigator and host inside view, and context is built from
// env's services, so view comes first and context last.
struct AccountView {
    ViewFixture view;
    AccountPagesEnv env;
    AccountPagesContext context;

    AccountView(const Json &scenario, Json config)
        : env(scenario, std::move(config), &view.shell.navigator, &view.shell.ui), context(env.services())
    {
        // Installed before open() loads the view, so the pages find their context in the engine.
        view.provideMore = [this](QQmlEngine &engine) { AccountPagesContext::provide(engine, context); };
    }

    ~AccountView()
    {
        // Members are destroyed in reverse, so context and env would go while QML still used them.
        // The destructor therefore waits up to 20 seconds for running work, then drops the root
        // and after it the engine, while both are still alive.
        waitUntil([this] { return !busy(); }, std::chrono::seconds(20));
        view.loaded.root.reset();
        view.engine.reset();
    }

    // The page states are plain QObject children of visual items, so the walk looks through each
    // item's children() and casts. Without a window there is nothing to ask and the answer is
    // false, which keeps the destructor from waiting after a failed load.
    bool busy() const
    {
        bool running = false;
        if (view.window) {
            view.walk(view.rootItem(), [&](QQuickItem *item) {
                for (QObject *child : item->children()) {
                    if (auto *invite = qobject_cast<InviteScreenState *>(child))
                        running = running || invite->isLoading() || invite->isGenerating();
                    if (auto *traffic = qobject_cast<TrafficLogState *>(child))
                        running = running || traffic->isLoading() || traffic->isRefreshing();
                    if (auto *gift = qobject_cast<GiftCardState *>(child))
                        running = running || gift->isRedeeming();
                }
            });
        }
        return running;
    }

    void open(const QString &route, const QString &pageName)
    {
        // The user is signed in and fetched before the view loads, so the pages open with an
        // account already present.
        env.users.signIn();
        env.users.fetch();
        ASSERT_TRUE(view.load());
        view.shell.clock.advance(std::chrono::milliseconds(300));
        view.settle();
        ASSERT_GE(view.shell.navigator.pushRoute(route), 0);
        view.settle();
        // The page item can exist while its first load is still running, so both conditions are
        // waited for together.
        ASSERT_TRUE(waitUntil([&] { return view.find(pageName) && !busy(); }));
        view.settle();
    }
};

Json v2boardWithDays()
{
    Json s = v2boardPanel();
    // Byte counts for two days, the stamps 86400 seconds apart: 1 MiB up and 5 MiB down, then 2
    // MiB up and 1 MiB down.
    s["trafficLog"] = parseJson(std::string_view(R"([{"record_at": 1772294400, "u": 1048576, "d": 5242880},
        {"record_at": 1772380800, "u": 2097152, "d": 1048576}])"));
    return s;
}

Json metronWithEntries()
{
    Json s = metronPanel();
    // In this family an entry belongs to a node and its traffic is already text, "1.2GB", where
    // the other family gives numbers of bytes.
    s["trafficLog"] = parseJson(
        std::string_view(R"([{"id": 1, "node_name": "香港 01", "traffic": "1.2GB", "log_time": 1760000300}])"));
    return s;
}

}  // namespace

TEST(AccountPagesView, EachPageLoadsWithoutWarningsOnBothFamiliesLightAndDark)
{
    const Json inviteUrls = parseJson(std::string_view(
        R"({"features": {"commissionTransfer": true},
            "inviteUrls": [{"url": "https://a.example.com"}, {"url": "https://b.example.com", "name": "B"}]})"));
    struct Row {
        const char *route;
        const char *page;
    } pages[] = {{"/invite", "page.invite"}, {"/traffic-log", "page.traffic-log"}, {"/gift-card", "page.gift-card"}};
    for (const Row &p : pages) {
        // Three pages, two families and two colour schemes make twelve runs, each with a fresh
        // panel and view so that no warning carries over.
        for (const bool metron : {false, true}) {
            for (const bool dark : {false, true}) {
                SCOPED_TRACE(std::string(p.route) + (metron ? " metron" : " v2board") + (dark ? " dark" : " light"));
                Json config = inviteUrls;
                // Written to the per-run copy, so the v2board runs keep a config without a panel
                // type.
                if (metron)
                    config["panelType"] = "sspanelMetron";
                AccountView view(metron ? metronWithEntries() : v2boardWithDays(), config);
                // Set before open(), so the page is created in this scheme instead of switching to
                // it later.
                view.view.scheme.setDark(dark);
                view.open(QString::fromLatin1(p.route), QString::fromLatin1(p.page));
                EXPECT_EQ(view.view.theme.isDark(), dark);
                EXPECT_TRUE(view.view.messages().isEmpty()) << view.view.messages().join('\n').toStdString();
            }
        }
    }
}

TEST(AccountPagesView, TheTransferAndWithdrawDialogsAndTheChartShowWithoutWarnings)
{
    Json s = v2boardWithDays();
    // Both members replace the builder's whole, so "userConfig" here no longer carries
    // withdraw_close. The two withdraw methods give the dialog more than one row to show.
    s["invite"] =
        parseJson(std::string_view(R"({"codes": [{"code": "INV1", "pv": 7}], "stat": [3, 20000, 300, 10, 20000]})"));
    s["userConfig"] = parseJson(std::string_view(R"({"withdraw_methods": ["alipay", "USDT"]})"));
    AccountView view(s, Json::object({{"features", Json::object({{"commissionTransfer", true}})}}));
    view.open(QStringLiteral("/invite"), QStringLiteral("page.invite"));
    QQuickItem *tile = view.view.find(QStringLiteral("invite.transferTile"));
    ASSERT_TRUE(tile);
    // The page exposes its state as a QObject property; the cast gives null if the property holds
    // another type, which the next check catches.
    auto *invite = qobject_cast<InviteScreenState *>(
        view.view.find(QStringLiteral("page.invite"))->property("inviteState").value<QObject *>());
    ASSERT_TRUE(invite);
    invite->openTransfer();
    view.view.settle();
    EXPECT_TRUE(view.view.find(QStringLiteral("invite.amount")));
    // Text that is not a number is refused with false, and the dialog stays open, as the amount
    // field found again below shows.
    EXPECT_FALSE(invite->confirmTransfer(QStringLiteral("abc")));
    view.view.settle();
    EXPECT_TRUE(view.view.find(QStringLiteral("invite.amount")));
    invite->openWithdraw();
    view.view.settle();
    EXPECT_TRUE(view.view.find(QStringLiteral("invite.method.1")));
    // Checked once at the end, so it covers the page load and both dialogs.
    EXPECT_TRUE(view.view.messages().isEmpty()) << view.view.messages().join('\n').toStdString();
}
