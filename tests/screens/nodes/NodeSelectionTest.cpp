// The node selection page's state over the application's connection service
// on the stand-in core and tesmer-fakepanel: the group filter over core maps,
// saved choices, the cache, the node shown, the automatic node, the refresh,
// the page's results, a page gone mid-await, a refused switch, the TUN
// controls with the dial-up offer, and the group list model.

#include "screens/home/HomeEnv.h"

#include "connection/ConnectEnv.h"
#include "connection/CountryMatcher.h"
#include "connection/NetworkInterfaceUtils.h"
#include "connection/SubscriptionService.h"
#include "screens/nodes/NodeSelectionState.h"
#include "screens/nodes/ProxyGroupListModel.h"
#include "screens/nodes/TunControls.h"
#include "shell/RecordingUiHost.h"
#include "support/LoopbackListeners.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testscreens;
using namespace testutil;
using namespace std::chrono_literals;

namespace {

const QString kAuto = ProxyServiceState::kAutoSelectNode;
// The refresh tests tell the two lists apart by count: 2 nodes before, 3 once C has arrived.
const std::string kNodes = shareLinks({{"A", "10.20.30.40"}, {"B", "10.20.30.41"}});
const std::string kNewNodes = shareLinks({{"A", "10.20.30.40"}, {"B", "10.20.30.41"}, {"C", "10.20.30.42"}});

// Expected lists go through the same parser that reads the cached groups, so both sides of a
// comparison are ProxyGroupEntry values and a left-out "now" takes the parser's default.
QList<ProxyGroupEntry> entries(const char *text)
{
    return ProxyGroupEntry::listFromJson(json(text));
}

// Changes only the subscription route and leaves the other routes of the scenario alone. The
// replies are moved into the route, so the scenario should hold a single "sub" entry; with none,
// it comes back unchanged.
Json withSubReplies(Json scenario, Json replies)
{
    for (Json &route : scenario["routes"]) {
        if (route["path"] == "sub")
            route["replies"] = std::move(replies);
    }
    return scenario;
}

// The status is written only when it differs from 200, which keeps ordinary replies to a bare
// body.
Json reply(const std::string &body, int status = 200)
{
    Json r = Json::object();
    r["body"] = body;
    if (status != 200)
        r["status"] = status;
    return r;
}

// An English listing with one dial-up adapter, as the ipconfig stand-in gives it back.
const QByteArray kPppListing = "Windows IP Configuration\r\n\r\n"
                               "PPP adapter Broadband:\r\n\r\n"
                               "   Connection-specific DNS Suffix  . :\r\n"
                               "   IPv4 Address. . . . . . . . . . . : 10.64.1.2\r\n";
// Has an IPv4 address but no PPP section, so an address alone must not be taken for a dial-up
// adapter.
const QByteArray kNoPppListing = "Windows IP Configuration\r\n\r\n"
                                 "Ethernet adapter Ethernet:\r\n\r\n"
                                 "   IPv4 Address. . . . . . . . . . . : 192.168.1.5\r\n";

// The page over the home tab's environment: the user signed in at the fake
// panel, the connection service on the stand-in core, a manual clock for the
// page's own waits, and the dial-up detection through the ipconfig stand-in.
struct PageEnv {
    explicit PageEnv(const Json &scenario = homeScenario(kNodes)) : home(scenario)
    {
        // The context's services are completed here, before start() hands the context to a page.
        // The lambdas capture this, so the environment must stay where it was built.
        MainScreenContext::Services &s = home.context->services;
        s.getUser = [this] { return home.user.stack->auth.getUser(); };
        s.countryMatcher = &matcher;
        // Counts the calls before passing them on, which lets a test prove that no detection ran
        // at all and not just that nothing was found.
        s.detectPppoe = [this] {
            ++detections;
            return interfaces.detectPppoe();
        };
        s.reportError = [this](const QString &error) { reported << error; };
        s.ui = &ui;
        // Gives the stack a route below "/nodes", so that the page can be popped.
        home.navigator.pushRoute(QStringLiteral("/main"));
    }
    // Members are destroyed in reverse order, so messages would go before the page, whose message
    // signal writes into it. Dropping the page first keeps every member alive that its callbacks
    // use.
    ~PageEnv() { page.reset(); }

    void listing(const QByteArray &bytes)
    {
        const QString dir = home.service.core.dir.filePath(QStringLiteral("wincmd"));
        QDir().mkpath(dir);
        writeFile(QDir(dir).filePath(QStringLiteral("ipconfig-all.txt")), bytes);
    }

    // The page as the home tab pushes it; its first loads have ended.
    NodeSelectionState &open(const QString &selected = ProxyServiceState::kAutoSelectNode, bool valid = true)
    {
        // Only the route is pushed here; start() builds the state. A test in which the home tab
        // has already pushed the route calls start() directly, since a second push would leave an
        // extra "/nodes" on the stack.
        home.navigator.pushRoute(QStringLiteral("/nodes"));
        return start({subscription, selected, valid});
    }

    // The page over a route that is already pushed.
    NodeSelectionState &start(NodeSelectionState::Inputs inputs)
    {
        page = std::make_unique<NodeSelectionState>();
        // Connected before start(), so that a message sent during the first loads is recorded too.
        QObject::connect(page.get(), &NodeSelectionState::message,
                         [this](const QString &text, int) { messages << text; });
        page->start(*home.context, std::move(inputs));
        // Runs the event loop until the group load ends. EXPECT rather than ASSERT, because a
        // fatal assertion needs a function returning void and this one returns the page. Only the
        // groups are awaited: the automatic node may arrive later.
        EXPECT_TRUE(waitUntil([this] { return !page->isLoadingGroups(); }));
        return *page;
    }

    const S &texts() const { return *home.user.texts; }
    ProxyService &proxy() { return *home.service.service; }

    // Declared first, hence destroyed last: the interface detection below is built on its command
    // runner, and the page runs on its context.
    HomeEnv home;
    CountryMatcher matcher{nullptr};
    NetworkInterfaceUtils interfaces{home.service.core.commands};
    // Holds the same two names as kNodes, so the count before a refresh is 2. A test may replace
    // it before open(), which copies it into the page's inputs.
    Subscription subscription =
        conntest::subscriptionOf({conntest::ssNode(QStringLiteral("A")), conntest::ssNode(QStringLiteral("B"))});
    RecordingUiHost ui;
    // Tests reset this to stand for a page that has gone while one of its tasks is still
    // suspended.
    std::unique_ptr<NodeSelectionState> page;
    QStringList messages;
    QStringList reported;
    int detections = 0;
};

}  // namespace

// --- The groups ---

TEST(NodeSelection, TheGroupFilterOverCoreMaps)
{
    // Each row gives a core map and the entries expected from it. In the first, Streaming points
    // at the main group, whose own choice is B, so Streaming shows B and loses the main group as a
    // member. In the second, Proxy resolves to A although A is not among Streaming's remaining
    // members. The third shows that the type is compared without regard to case (SELECTOR passes),
    // that DIRECT is dropped as a group but kept as a member, and that a missing "now" becomes an
    // empty string.
    const struct {
        const char *name;
        const char *map;
        const char *groups;
    } cases[] = {
        {"the main group is never listed, leaves the members and stands in for its own choice",
         R"({"🚀 节点选择": {"type": "Selector", "all": ["A", "B"], "now": "B"},
             "Streaming": {"type": "Selector", "all": ["🚀 节点选择", "A", "B"], "now": "🚀 节点选择"}})",
         R"([{"name": "Streaming", "all": ["A", "B"], "now": "B"}])"},
        // The core sorts its map by name: GLOBAL comes first and is no main group.
        {"the main group is the service's, not the first selector of the sorted map",
         R"({"GLOBAL": {"type": "Selector", "all": ["Proxy", "Streaming", "A"], "now": "Proxy"},
             "Proxy": {"type": "Selector", "all": ["A", "B"], "now": "A"},
             "Streaming": {"type": "select", "all": ["Proxy", "B"], "now": "Proxy"}})",
         R"([{"name": "Streaming", "all": ["B"], "now": "A"}])"},
        {"built-in, automatic and regional groups, other types and non-maps stay out",
         R"({"🚀 节点选择": {"type": "Selector", "all": ["A"], "now": "A"},
             "DIRECT": {"type": "Selector", "all": ["A"]}, "REJECT": {"type": "Selector", "all": ["A"]},
             "♻️ 自动选择 2": {"type": "Selector", "all": ["A"]}, "🇭🇰 香港节点": {"type": "Selector", "all": ["A"]},
             "负载均衡": {"type": "Selector", "all": ["A"]}, "UT": {"type": "URLTest", "all": ["A"]},
             "x": 5, "Video": {"type": "SELECTOR", "all": ["A", "DIRECT"]}})",
         R"([{"name": "Video", "all": ["A", "DIRECT"], "now": ""}])"},
        {"a group left with no members is not listed",
         R"({"🚀 节点选择": {"type": "Selector", "all": ["A"], "now": "A"},
             "Only": {"type": "Selector", "all": ["🚀 节点选择"], "now": "🚀 节点选择"},
             "Bare": {"type": "Selector"}})",
         R"([])"},
        {"the answer's proxies wrapper is looked through",
         R"({"proxies": {"Proxy": {"type": "Selector", "all": ["A"], "now": "A"},
                         "Media": {"type": "Selector", "all": ["A", "Proxy"], "now": "A"}}})",
         R"([{"name": "Media", "all": ["A"], "now": "A"}])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No saved choices are passed, so "now" comes from the map alone.
        EXPECT_EQ(NodeSelectionState::groupsFromCore(json(c.map), {}), entries(c.groups));
    }
}

TEST(NodeSelection, SavedChoicesAreAppliedOnlyWhereTheMemberStillExists)
{
    const Json map = json(R"({"Proxy": {"type": "Selector", "all": ["A", "B"], "now": "A"},
        "Media": {"type": "Selector", "all": ["A", "B"], "now": "A"},
        "Games": {"type": "Selector", "all": ["A", "B"], "now": "A"}})");
    // One choice of each kind: Media's B is a member and replaces the core's A; "gone" is not a
    // member, so Games keeps A; Removed has no group in the map and must not create one.
    const GroupSelections saved = {{QStringLiteral("Media"), QStringLiteral("B")},
                                   {QStringLiteral("Games"), QStringLiteral("gone")},
                                   {QStringLiteral("Removed"), QStringLiteral("A")}};
    EXPECT_EQ(NodeSelectionState::groupsFromCore(map, saved),
              entries(R"([{"name": "Media", "all": ["A", "B"], "now": "B"},
                          {"name": "Games", "all": ["A", "B"], "now": "A"}])"));
}

TEST(NodeSelection, TheRunningCoresGroupsAreShownCachedAndStaleChoicesPruned)
{
    PageEnv env;
    // startCore answers with an error text, so an empty string means the core is up.
    ASSERT_EQ(env.home.service.core.startCore(conntest::kTwoNodeGroups), QString());
    runSync(env.proxy().switchGroup(QStringLiteral("Streaming"), QStringLiteral("node-b")));
    // The core offers no such group, yet the choice is stored. This plants the stale entry that
    // opening the page has to prune.
    runSync(env.proxy().switchGroup(QStringLiteral("Gone"), QStringLiteral("node-a")));

    NodeSelectionState &page = env.open();
    const QList<ProxyGroupEntry> shown = entries(R"([{"name": "Streaming", "all": ["node-a", "node-b", "DIRECT"],
        "now": "node-b"}])");
    EXPECT_EQ(page.groups()->groups(), shown);
    EXPECT_TRUE(page.groupPanelShown());
    // The cache receives the list as shown, with the main group filtered out and the saved choice
    // applied, and not the raw core map.
    EXPECT_EQ(ProxyGroupEntry::listFromJson(runSync(env.proxy().loadCachedGroupData())), shown);
    // Gone has left the store, while the choice for the existing group survived the pruning.
    const GroupSelections kept = runSync(env.proxy().loadGroupSelections());
    EXPECT_EQ(kept, (GroupSelections{{QStringLiteral("Streaming"), QStringLiteral("node-b")}}));
}

TEST(NodeSelection, AnEmptyCoreShowsTheCachedGroupsWithTheSavedChoices)
{
    // In the first row the cache says A and the saved choice says B, and B wins because it is a
    // member. In the second a choice for Media is saved as well, but without a cached group it
    // produces no row.
    const struct {
        const char *name;
        const char *cached;
        const char *shown;
    } cases[] = {
        {"the cache with the saved choice", R"([{"name": "Media", "all": ["A", "B"], "now": "A"}])",
         R"([{"name": "Media", "all": ["A", "B"], "now": "B"}])"},
        {"no cache: no groups", R"([])", R"([])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PageEnv env;
        runSync(env.proxy().cacheGroupData(json(c.cached)));
        runSync(env.proxy().groups().cacheSelection(QStringLiteral("Media"), QStringLiteral("B")));
        // No core runs: its map is empty.
        NodeSelectionState &page = env.open();
        EXPECT_EQ(page.groups()->groups(), entries(c.shown));
        // The panel is offered only when there is at least one group to show.
        EXPECT_EQ(page.groupPanelShown(), !entries(c.shown).isEmpty());
        EXPECT_FALSE(page.isLoadingGroups());
    }
}

TEST(NodeSelection, ThePanelOpensOneGroupAtATimeAndAChosenMemberClosesIt)
{
    PageEnv env;
    // Stored before the page opens, because with no core running the cache is the only source of
    // its groups.
    runSync(env.proxy().cacheGroupData(
        json(R"([{"name": "Media", "all": ["A", "B"], "now": "A"}, {"name": "Games", "all": ["A"], "now": ""}])")));
    NodeSelectionState &page = env.open();
    // In fatal mode the tester aborts on any breach of the item model contract, so each later step
    // also checks that the model announces its changes correctly.
    QAbstractItemModelTester tester(page.groups(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Created after open(), so the reset from the first fill is not counted and the final check
    // for zero covers the user's actions alone.
    QSignalSpy resets(page.groups(), &QAbstractItemModel::modelReset);

    page.tapGroup(QStringLiteral("Media"));
    EXPECT_EQ(page.expandedGroup(), QString("Media"));
    page.togglePanel();
    EXPECT_TRUE(page.groupPanelExpanded());
    // Row 0 is Media and row 1 is Games, in cache order. Opening Games must clear the flag on row
    // 0 as well as set it on row 1.
    EXPECT_TRUE(page.groups()->data(page.groups()->index(0), ProxyGroupListModel::OpenRole).toBool());
    page.tapGroup(QStringLiteral("Games"));
    EXPECT_FALSE(page.groups()->data(page.groups()->index(0), ProxyGroupListModel::OpenRole).toBool());
    EXPECT_TRUE(page.groups()->data(page.groups()->index(1), ProxyGroupListModel::OpenRole).toBool());
    // A second tap on the open group closes it, leaving an empty name for "none open".
    page.tapGroup(QStringLiteral("Games"));
    EXPECT_EQ(page.expandedGroup(), QString());

    // Stopped: the choice is only stored, and the switch answers true.
    page.tapGroup(QStringLiteral("Media"));
    // The member is taken from the group still open from the tap above. A successful switch
    // changes the row in place, closes the group, announces "Media → B" and stores the choice; the
    // checks that follow take these one by one.
    runSync(page.switchMember(QStringLiteral("Media"), QStringLiteral("B")));
    EXPECT_EQ(page.groups()->groups().first().now, QString("B"));
    EXPECT_EQ(page.expandedGroup(), QString());
    EXPECT_EQ(env.messages, QStringList{QStringLiteral("Media → B")});
    EXPECT_EQ(runSync(env.proxy().loadGroupSelections()),
              (GroupSelections{{QStringLiteral("Media"), QStringLiteral("B")}}));

    // Closing the panel forgets the open group; no change reset the rows.
    page.tapGroup(QStringLiteral("Games"));
    page.togglePanel();
    EXPECT_FALSE(page.groupPanelExpanded());
    EXPECT_EQ(page.expandedGroup(), QString());
    EXPECT_EQ(resets.count(), 0);
}

TEST(NodeSelection, AMemberTheRunningCoreRefusesKeepsTheShownAndSavedChoice)
{
    PageEnv env;
    // Connected: the switch asks the core first.
    ASSERT_TRUE(runSync(env.proxy().connect(env.subscription), 60s));
    NodeSelectionState &page = env.open();
    // Taken after the page has opened, because opening may itself prune stored choices. The later
    // comparison then covers the refused switch alone.
    const GroupSelections before = runSync(env.proxy().loadGroupSelections());
    // The main group's name is looked up in the running core's groups rather than written here, so
    // the test does not depend on how the configuration names it.
    const std::optional<QString> main = ProxyService::findMainGroup(runSync(env.proxy().getGroups()));
    ASSERT_TRUE(main);
    runSync(page.switchMember(*main, QStringLiteral("no such node")));
    EXPECT_EQ(env.messages, QStringList{env.texts().switchFailedEnsureProxyConnected()});
    // A refused switch must not reach the store, or the next load would apply a choice the core
    // never made.
    EXPECT_EQ(runSync(env.proxy().loadGroupSelections()), before);
}

// --- The node, the mode and the automatic choice ---

TEST(NodeSelection, TheHomeTabsConcreteNodeOverridesTheAutomaticChoice)
{
    PageEnv env;
    // proxyNode is what the service holds, homeNode what the home tab passes in. The home tab's
    // node counts only while the service is on automatic: automatic with B shows B, but a service
    // already on A shows A whatever the home tab says.
    const struct {
        const char *proxyNode;
        const char *homeNode;
        const char *shown;
    } cases[] = {
        {"自动选择", "B", "B"},
        {"自动选择", "自动选择", "自动选择"},
        {"A", "B", "A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.homeNode);
        runSync(env.proxy().selectNode(QString::fromUtf8(c.proxyNode)));
        // All rows share one environment, so the previous page is dropped before the next opens;
        // the service's node was changed just above and is read by the new page.
        env.page.reset();
        NodeSelectionState &page = env.open(QString::fromUtf8(c.homeNode));
        EXPECT_EQ(page.selectedNode(), QString::fromUtf8(c.shown));
        // For a concrete node the title is its name. On automatic it stays 自动选择 here, because no
        // core runs that could tell which node was picked.
        EXPECT_EQ(page.title(), QString::fromUtf8(c.shown));
    }
}

TEST(NodeSelection, TheAutomaticGroupIsFoundByNameThenByType)
{
    // In the first row the group named 自动选择 wins although it is a plain Selector and a URLTest
    // group is present as well. In the second it has no current member, so the Fallback group
    // supplies F. The type may be spelled URLTest or url-test. A map with only ordinary selectors
    // gives no value instead of a guess.
    const struct {
        const char *groups;
        std::optional<QString> now;
    } cases[] = {
        {R"({"UT": {"type": "URLTest", "now": "B"}, "♻️ 自动选择": {"type": "Selector", "now": "A"}})", "A"},
        // A named group without a current member does not count.
        {R"({"♻️ 自动选择": {"type": "Selector"}, "FB": {"type": "Fallback", "now": "F"}})", "F"},
        {R"({"x": {"type": "url-test", "now": "X"}})", "X"},
        {R"({"GLOBAL": {"type": "Selector", "now": "G"}})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.groups);
        EXPECT_EQ(NodeSelectionState::automaticGroupNow(json(c.groups)), c.now);
    }
}

TEST(NodeSelection, TheAutomaticNodeComesFromTheCoresAutomaticGroupWithoutDelays)
{
    PageEnv env;
    // The core must be up before the page opens, since the automatic node is read from its groups.
    ASSERT_EQ(env.home.service.core.startCore(conntest::kTwoNodeGroups), QString());
    NodeSelectionState &page = env.open();
    // open() waits only for the groups, so this value needs its own wait. It has to be fatal,
    // because the optional is dereferenced next.
    ASSERT_TRUE(waitUntil([&] { return page.autoSelectedNode().has_value(); }));
    EXPECT_EQ(*page.autoSelectedNode(), QString("node-a"));
    EXPECT_EQ(page.title(), env.texts().autoSelectedNode(QStringLiteral("node-a")));
}

TEST(NodeSelection, ModesShowTheirDescriptionColourAndSegment)
{
    PageEnv env;
    NodeSelectionState &page = env.open();
    const ThemeConfig theme;
    // Direct mode has no segment of its own, hence -1. The smart mode must stay last: the check
    // after the loop switches to it again and expects nothing to happen.
    const struct {
        QString mode;
        QString description;
        QColor colour;
        int segment;
    } cases[] = {
        {QStringLiteral("全局"), env.texts().globalModeDescription(), theme.decorPurpleColor(), 1},
        {QStringLiteral("直连"), env.texts().directModeDescription(), theme.delaySlowColor(), -1},
        {QStringLiteral("智能"), env.texts().smartModeDescription(), theme.primaryColor(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        // A switch changes both the page and the service; the two are checked separately so that
        // neither can lag behind the other.
        runSync(page.switchMode(c.mode));
        EXPECT_EQ(page.mode(), c.mode);
        EXPECT_EQ(env.proxy().selectedMode(), c.mode);
        EXPECT_EQ(page.currentModeDescription(), c.description);
        EXPECT_EQ(page.currentModeColor(), c.colour);
        EXPECT_EQ(page.selectedSegment(), c.segment);
    }
    // The mode already shown: nothing, not even a log line.
    LogCapture logs;
    runSync(page.switchMode(QStringLiteral("智能")));
    EXPECT_FALSE(logs.contains(QStringLiteral("[NodeSelection] 模式切换")));
}

// --- The results ---

TEST(NodeSelection, ThePageClosesWithItsResult)
{
    // Closing by the page's own button returns a map with just the subscription, and a pick adds
    // the node and the mode. Going back pops the route without any result, so the home tab must be
    // able to take an invalid value too.
    const struct {
        const char *how;
        QVariant expectNode;  // invalid: no node key
        bool map;
    } cases[] = {
        {"close", QVariant(), true},
        {"pick", QStringLiteral("B"), true},
        {"pick auto", QStringLiteral("自动选择"), true},
        {"back", QVariant(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        PageEnv env;
        NodeSelectionState &page = env.open(QStringLiteral("A"));
        // Set up after the page has opened, so that exactly one entry is expected whichever way
        // the page closes.
        QSignalSpy closed(&env.home.navigator, &Navigator::pageClosed);
        const std::string how = c.how;
        if (how == "close")
            page.close();
        else if (how == "back")
            env.home.navigator.pop();
        else
            runSync(page.selectNode(c.expectNode.toString()));
        ASSERT_EQ(closed.count(), 1);
        EXPECT_EQ(closed[0][0].toString(), QString("/nodes"));
        const QVariant result = closed[0][1];
        if (!c.map) {
            EXPECT_FALSE(result.isValid());
            continue;
        }
        const QVariantMap map = result.toMap();
        EXPECT_EQ(map.value(QStringLiteral("subscription")).value<Subscription>().nodes.size(), 2);
        if (c.expectNode.isValid()) {
            // QVariantMap keeps its keys sorted, so this comparison does not depend on the order
            // in which the page inserted them.
            EXPECT_EQ(map.keys(), (QStringList{"mode", "node", "subscription"}));
            EXPECT_EQ(map.value(QStringLiteral("node")), c.expectNode);
            EXPECT_EQ(map.value(QStringLiteral("mode")).toString(), env.proxy().selectedMode());
            // A pick is also stored in the service, not just handed back through the route.
            EXPECT_EQ(env.proxy().selectedNode(), c.expectNode.toString());
            // The JSON form gives the number of nodes in place of the subscription itself.
            const Json written = NodeSelectionState::resultJson(result);
            EXPECT_EQ(written["subscriptionNodes"], 2);
        } else {
            EXPECT_EQ(map.keys(), QStringList{"subscription"});
        }
    }
}

// --- The refresh ---

TEST(NodeSelection, RefreshOutcomes)
{
    // nodesAfter starts from the two nodes the page was opened with, and only the last row may
    // change it. The two "stored copy" rows matter most: a fetch can still yield nodes from the
    // earlier copy, and the page has to report a failure rather than pass those off as fresh.
    const struct {
        const char *name;
        bool user;
        bool stored;  // a stored copy from an earlier fetch
        Json second;  // the refresh's reply of the subscription link
        int nodesAfter;
        bool failed;  // the refresh-failed toast
    } cases[] = {
        {"no user", false, true, reply(kNewNodes), 2, false},
        {"no nodes and no stored copy", true, false, reply(""), 2, false},
        {"the panel fails: the stored copy is no refresh", true, true, reply("oops", 500), 2, true},
        {"an empty answer: the stored copy is no refresh either", true, true, reply(""), 2, true},
        {"success", true, true, reply(kNewNodes), 3, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // With a stored copy, the first reply feeds the fetch just below and the second the
        // refresh. Without one, both replies are the same, so the refresh meets c.second whichever
        // of them it receives.
        PageEnv env(withSubReplies(homeScenario(kNodes), Json::array({c.stored ? reply(kNodes) : c.second, c.second})));
        if (c.stored) {
            // This fetch creates the stored copy and uses up the first reply. Leaving it out would
            // hand the refresh kNodes instead of the row's reply.
            ASSERT_EQ(runSync(env.home.user.stack->subscriptions.fetchSubscription()).nodes.size(), 2);
        }
        if (!c.user)
            env.home.context->services.getUser = []() -> QCoro::Task<std::optional<User>> { co_return std::nullopt; };
        NodeSelectionState &page = env.open();
        // Fills the matcher's cache with one entry. A successful refresh clears that cache, so the
        // entry must be gone in the success row and still present in the others.
        env.matcher.countryCode(QStringLiteral("🇯🇵 A"));
        runSync(page.refreshSubscription(), 60s);
        EXPECT_FALSE(page.isRefreshing());
        EXPECT_EQ(page.subscriptionNodes(), c.nodesAfter);
        const S &t = env.texts();
        // The toast is chosen in order of precedence: no user first, then no nodes without a
        // stored copy, then failure or success. The 3 is the node count of kNewNodes.
        QString toast = c.failed ? t.refreshFailedPleaseRetry() : t.refreshedNodes(3);
        if (!c.user)
            toast = t.userInfoUnavailable();
        else if (!c.stored)
            toast = t.noAvailableNodes();
        EXPECT_EQ(env.messages, QStringList{toast});
        EXPECT_EQ(env.matcher.cachedCode(QStringLiteral("🇯🇵 A")).has_value(), c.nodesAfter != 3);
        if (c.nodesAfter == 3) {
            // The automatic delay test follows 2 s later on the page's clock (the
            // configuration turns automatic runs off, which the service logs).
            LogCapture logs;
            const QString skipped = QStringLiteral("autoTest=false → 跳过自动批量测速");
            // One millisecond short of the delay nothing may have run; the next advance reaches
            // exactly 2 s. The service's log line about skipping is the visible sign that the page
            // asked for the test.
            env.home.clock.advance(1999ms);
            EXPECT_FALSE(logs.contains(skipped));
            env.home.clock.advance(1ms);
            EXPECT_TRUE(waitUntil([&] { return logs.contains(skipped); }));
        }
        // Whatever the outcome, the stored copy still serves a later load.
        if (c.stored) {
            // At least 2, because the copy holds two nodes after a failed refresh and three after
            // a successful one.
            EXPECT_GE(runSync(env.home.user.stack->subscriptions.fetchSubscription()).nodes.size(), 2);
        }
    }
}

TEST(NodeSelection, APageClosedWhileItRefreshesStopsQuietly)
{
    PageEnv env;
    NodeSelectionState &page = env.open();
    // The task runs up to its first suspension and is then held here, so the page is already
    // marked as refreshing when the call returns.
    auto task = page.refreshSubscription();
    EXPECT_TRUE(page.isRefreshing());
    // Destroys the page while its task is suspended. The task must still run to its end without
    // touching the page or sending a toast.
    env.page.reset();
    runSync(std::move(task), 60s);
    EXPECT_TRUE(env.messages.isEmpty());
}

// The home tab opens the page, the page refreshes to a panel that now serves
// three nodes and closes: the tab counts them, and its next connect hands them
// to the core.
TEST(NodeSelection, ARefreshedListReachesTheHomeTabsCountAndItsNextConnect)
{
    // The home tab's load takes the first reply with two nodes, the page's refresh the second with
    // three.
    PageEnv env(withSubReplies(homeScenario(kNodes), Json::array({reply(kNodes), reply(kNewNodes)})));
    HomeScreenProvider &home = env.home.start();
    runSync(home.refreshUserInfo());
    ASSERT_EQ(home.nodeCount(), 2);
    ASSERT_TRUE(home.hasValidSubscription());

    // The task stays suspended until "/nodes" closes with a result. It is kept in a variable so
    // that the test can act as the page in the meantime.
    auto opened = home.nodeSelection();
    ASSERT_EQ(env.home.navigator.currentRoute(), QStringLiteral("/nodes"));
    // start() and not open(), as the home tab has pushed the route itself. The inputs come from
    // the home tab, so the page begins with its two nodes.
    NodeSelectionState &page = env.start({*home.subscription(), home.selectedNode(), home.hasValidSubscription()});
    runSync(page.refreshSubscription(), 60s);
    ASSERT_EQ(page.subscriptionNodes(), 3);
    page.close();
    // Resumes with the result from close(); only after it has finished does the home tab's count
    // include the third node.
    runSync(std::move(opened));
    env.page.reset();
    // The page's automatic test 2 s after the refresh finds the page gone.
    env.home.clock.advance(2s);
    EXPECT_EQ(home.nodeCount(), 3);
    EXPECT_EQ(home.toJson()["nodeCount"], 3);

    auto connecting = home.connectTapped();
    ASSERT_TRUE(waitUntil([&] { return env.home.service.status() == ProxyState::running; }, 60s));
    // The connect waits on the manual clock after the core is running. Advancing before that timer
    // is armed would not count towards it, and the task would never finish.
    ASSERT_TRUE(waitUntil([&] { return env.home.clock.pendingTimers() > 0; }));
    env.home.clock.advance(1s);
    runSync(std::move(connecting));
    EXPECT_TRUE(home.isConnected());
    // Asks the core itself: finding C shows that the refreshed list was used for the
    // configuration, not only for the displayed count.
    const Json proxies = runSync(env.home.service.core.controller->getProxies());
    for (const char *name : {"A", "B", "C"})
        EXPECT_TRUE(proxies.contains(name)) << name;
}

// A manual delay test holds on a node whose server never answers; a pick
// closes the page meanwhile. The loading toast goes when the run ends, mounted
// or not, and only a page still shown reports the run.
TEST(NodeSelection, TheDelayTestsLoadingToastEndsWithTheRunAlsoAfterThePageHasGone)
{
    testutil::SilentListener silent("127.0.0.4");
    // A port of 0 means that the listener could not be set up, and the node would then not hold
    // the test as needed.
    ASSERT_NE(silent.port(), 0);
    // The port is known only at run time, so this link is put together here. It goes before
    // kNodes, which makes three nodes in all.
    const std::string held =
        "ss://YWVzLTEyOC1nY206c2VjcmV0@127.0.0.4:" + std::to_string(silent.port()) + "#Held\n" + kNodes;
    for (const bool picked : {true, false}) {
        SCOPED_TRACE(picked ? "a pick closes the page" : "the page stays");
        PageEnv env(homeScenario(held));
        HomeScreenProvider &home = env.home.start();
        ASSERT_EQ(home.nodeCount(), 3);
        // Replaces the default two-node subscription before open(), so that the page tests the
        // held node too.
        env.subscription = *home.subscription();
        NodeSelectionState &page = env.open();
        // Not awaited: the run hangs on the held node while the checks below look at it in
        // progress.
        auto run = page.runDelayTest();
        ASSERT_TRUE(env.proxy().isDelayTesting());
        ASSERT_TRUE(env.ui.shownToast().has_value());
        EXPECT_EQ(env.ui.shownToast()->kind, ToastKind::loading);
        EXPECT_EQ(env.ui.shownToast()->text, env.texts().testingSpeed());
        if (picked) {
            QSignalSpy closed(&env.home.navigator, &Navigator::pageClosed);
            // Picking a node closes the page although its delay test is unfinished. Dropping the
            // page afterwards leaves the run to end with no page behind it.
            runSync(page.selectNode(QStringLiteral("B")));
            ASSERT_EQ(closed.count(), 1);
            env.page.reset();
            // Still running, and its toast still shown.
            EXPECT_TRUE(env.proxy().isDelayTesting());
            EXPECT_TRUE(env.ui.shownToast().has_value());
        }
        // The run ends by itself even though one server stays silent; the limit here only bounds
        // the wait.
        runSync(std::move(run), 60s);
        EXPECT_FALSE(env.proxy().isDelayTesting());
        // Exactly one toast was ever shown, and it was dismissed. A second entry would mean that
        // the run had put up another toast on its way out.
        ASSERT_EQ(env.ui.toasts().size(), 1);
        EXPECT_TRUE(env.ui.toasts()[0].dismissed);
        EXPECT_FALSE(env.ui.shownToast().has_value()) << env.ui.toastLines().join(u'|').toStdString();
        EXPECT_TRUE(env.messages.isEmpty());
    }
}

// --- TUN ---

TEST(NodeSelection, SwitchingTunOnOffersADialUpAdapter)
{
    // Detection costs a command run, so it is wanted only when TUN is being switched on with no
    // interface name set: those rows expect 1, the preset name and switching off expect 0.
    // Declining still turns TUN on and leaves the name empty. An unset answer means that no offer
    // may appear.
    const struct {
        const char *name;
        bool startOn;
        const char *presetName;
        QByteArray listing;
        std::optional<bool> answer;  // none: no dialog expected
        bool tunAfter;
        const char *interfaceAfter;
        int detections;
    } cases[] = {
        {"a name already set: no detection", false, "eth1", kPppListing, std::nullopt, true, "eth1", 0},
        {"no dial-up adapter: no dialog", false, "", kNoPppListing, std::nullopt, true, "", 1},
        {"accepted: the adapter becomes the interface", false, "", kPppListing, true, true, "Broadband", 1},
        {"declined or dismissed: TUN goes on, automatic", false, "", kPppListing, false, true, "", 1},
        {"switching off never detects", true, "", kPppListing, std::nullopt, false, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PageEnv env;
        env.listing(c.listing);
        // The name and the switch are set in the service before the page opens, so the controls
        // start from the row's state.
        runSync(env.proxy().setTunInterfaceName(QString::fromUtf8(c.presetName)));
        if (c.startOn)
            runSync(env.proxy().setTunMode(true));
        NodeSelectionState &page = env.open();
        TunControls &tun = *page.tun();
        QStringList offered;
        // The answer is queued rather than given inside the signal handler, so it arrives after
        // the emission has returned, as a user's answer would. An offer in a row without an answer
        // is still recorded and fails the comparison below.
        QObject::connect(&tun, &TunControls::pppoeOffered, [&](const QString &name) {
            offered << name;
            if (c.answer)
                QMetaObject::invokeMethod(
                    &tun, [&tun, a = *c.answer] { tun.answerPppoe(a); }, Qt::QueuedConnection);
        });
        runSync(tun.toggled(), 30s);
        EXPECT_EQ(offered, c.answer ? QStringList{QStringLiteral("Broadband")} : QStringList());
        EXPECT_EQ(env.detections, c.detections);
        EXPECT_EQ(tun.tunEnabled(), c.tunAfter);
        EXPECT_EQ(tun.tunInterfaceName(), QString::fromUtf8(c.interfaceAfter));
        EXPECT_FALSE(tun.busy());
        // Once answered, the offer is cleared, so an old adapter name cannot stay on display.
        EXPECT_TRUE(tun.offeredInterface().isEmpty());
    }
}

TEST(NodeSelection, APageClosedDuringTheOfferEndsTheToggleQuietly)
{
    PageEnv env;
    env.listing(kPppListing);
    NodeSelectionState &page = env.open();
    // Listens before the toggle begins, so that the offer cannot be missed.
    QSignalSpy offered(page.tun(), &TunControls::pppoeOffered);
    auto task = page.tun()->toggled();
    ASSERT_TRUE(offered.wait(10000));
    // The offer is still unanswered here. Unlike a declined offer, which lets TUN go on, losing
    // the page must leave TUN off, and the toggle has to finish although no answer will come.
    env.page.reset();
    runSync(std::move(task));
    EXPECT_FALSE(env.proxy().isTunEnabled());
    EXPECT_TRUE(env.reported.isEmpty());
}

TEST(NodeSelection, InterfaceNamesAreSavedTrimmedAndEmptyMeansAutomatic)
{
    PageEnv env;
    NodeSelectionState &page = env.open();
    TunControls &tun = *page.tun();
    // Names and blanks alternate so that each save changes the stored value: empty, PPPoE 1,
    // empty, eth0, empty. Trimming takes only the outer spaces, so the one inside "PPPoE 1" stays,
    // and three spaces count as empty.
    const struct {
        const char *typed;
        const char *stored;
        bool active;
    } cases[] = {{"  PPPoE 1  ", "PPPoE 1", true}, {"", "", false}, {"eth0", "eth0", true}, {"   ", "", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        QSignalSpy changed(&tun, &TunControls::changed);
        tun.saveInterfaceName(QString::fromUtf8(c.typed));
        // The save is asynchronous and is not handed back as a task, so the test waits for both
        // the stored name and the signal. The spy is new in each round, which keeps an earlier
        // signal from satisfying the wait.
        ASSERT_TRUE(
            waitUntil([&] { return tun.tunInterfaceName() == QString::fromUtf8(c.stored) && changed.count(); }));
        EXPECT_EQ(tun.interfaceIconActive(), c.active);
    }
}

TEST(NodeSelection, ARefusedTunPatchIsReportedAndTheSwitchShowsTheRestoredState)
{
    // Set before the environment and its core come up, and removed once the connection stands, so
    // that the refusal does not carry over into later tests.
    qputenv("TAMSEL_STANDIN_TUN_PATCH_STATUS", "500");
    PageEnv env;
    env.listing(kNoPppListing);
    ASSERT_TRUE(runSync(env.proxy().connect(env.subscription), 60s));
    qunsetenv("TAMSEL_STANDIN_TUN_PATCH_STATUS");
    NodeSelectionState &page = env.open();
    runSync(page.tun()->toggled(), 30s);
    // The toggle started from off, and the refused patch must bring it back there instead of
    // leaving the switch on for a change the core never took.
    EXPECT_FALSE(page.tun()->tunEnabled());
    EXPECT_FALSE(page.tun()->busy());
    // The error goes through the reporting service exactly once, and its text keeps the core's own
    // reason.
    ASSERT_EQ(env.reported.size(), 1);
    EXPECT_TRUE(env.reported[0].contains(QStringLiteral("tun patch refused")));
}

// --- The group list model ---

TEST(ProxyGroupListModel, ReloadsChangeRowsInPlaceAndNewNamesReset)
{
    ProxyGroupListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // The first fill brings in new names and therefore resets the model once.
    model.setGroups(entries(R"([{"name": "A", "all": ["x", "y"], "now": "x"}, {"name": "B", "all": ["x"]}])"));
    EXPECT_EQ(resets.count(), 1);
    // The names are the same and only A's choice moves from x to y, so the reset count stays at 1
    // and a single dataChanged names row 0. B is unchanged and must not be signalled. Rows updated
    // in place let a view keep its state across a reload.
    model.setGroups(entries(R"([{"name": "A", "all": ["x", "y"], "now": "y"}, {"name": "B", "all": ["x"]}])"));
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(model.data(model.index(0), ProxyGroupListModel::NowRole).toString(), QString("y"));
    EXPECT_EQ(model.data(model.index(1), ProxyGroupListModel::MembersRole).toStringList(), QStringList{"x"});
    // The return value tells whether the group exists: B is found, C is not. The caller can thus
    // notice a choice for a group that has gone.
    EXPECT_TRUE(model.setNow(QStringLiteral("B"), QStringLiteral("x")));
    EXPECT_FALSE(model.setNow(QStringLiteral("C"), QStringLiteral("x")));
    // Clearing is run under the fatal tester as well, so removing the rows has to be announced
    // properly.
    model.setGroups({});
    EXPECT_EQ(model.rowCount(), 0);
}
