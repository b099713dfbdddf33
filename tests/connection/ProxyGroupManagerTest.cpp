/*
 * Checks how proxy groups are picked out of a group map, how the choice made for a group is
 * stored, and how stored choices reach a running core. The first two tests call static functions
 * on JSON literals and need no environment. The others build a CoreStandinEnv, whose controller
 * and storage a ProxyGroupManager works on, and wait for its asynchronous calls with runSync. They
 * judge the outcome by returned values, raw stored text and log lines, so rewording a checked
 * message breaks them. Storage, logs and core state carry over between the steps of a test, so the
 * steps cannot be reordered freely.
 */
#include "connection/ProxyGroupManager.h"
#include "connection/CoreStandinEnv.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tamsel;
using namespace testutil;
using namespace std::chrono_literals;

namespace {

Json groupMap(const char *text)
{
    return parseJson(std::string_view(text));
}

// Reads the raw text under a key, past the manager's own parsing, so a test can pin the exact
// stored form. A read without a value becomes a marker text, which keeps a missing key distinct
// from a stored "{}".
QString storedText(SecureStorage &storage, const QString &key)
{
    return runSync(storage.read(key)).value_or(QStringLiteral("<absent>"));
}

}  // namespace

// A preferred name beats position: in the fourth row Other stands first and holds a node, yet
// Proxy is chosen. Without a preferred name, a selector with a real node beats one without. In the
// first row A holds only auto, a url-test group, so B with the Shadowsocks entry n is taken; once
// B is gone, A is still better than nothing.
TEST(ProxyGroupManager, MainAndAutoGroupsOfGroupMaps)
{
    const struct {
        const char *name;
        const char *map;
        // Without a value when no selector qualifies, as for an empty map or one whose only
        // selector is GLOBAL.
        std::optional<QString> main;
        // When no name in the map contains 自动选择, the plain word itself is expected, so callers get
        // a name even for an empty map.
        QString autoGroup;
    } cases[] = {
        {"a selector of url-test groups only yields to a later one with a node",
         R"({"A": {"type": "Selector", "all": ["auto"]}, "auto": {"type": "url-test", "all": ["n"]},
             "B": {"type": "Selector", "all": ["n"]}, "n": {"type": "Shadowsocks"}})",
         QStringLiteral("B"), QStringLiteral("自动选择")},
        {"alone, the selector without nodes is still the main group",
         R"({"A": {"type": "Selector", "all": ["auto"]}, "auto": {"type": "url-test", "all": ["n"]}})",
         QStringLiteral("A"), QStringLiteral("自动选择")},
        {"GLOBAL is never the main group, even as the only selector",
         R"({"GLOBAL": {"type": "Selector", "all": ["n"]}, "n": {"type": "Vmess"}})", std::nullopt,
         QStringLiteral("自动选择")},
        {"the first preferred name in map order wins, not in list order",
         R"({"Other": {"type": "Selector", "all": ["n"]}, "Proxy": {"type": "select", "all": ["auto"]},
             "节点选择": {"type": "Selector", "all": ["n"]}, "n": {"type": "Trojan"}})",
         QStringLiteral("Proxy"), QStringLiteral("自动选择")},
        {"a preferred name that is no selector does not count",
         R"({"PROXY": {"type": "URLTest", "all": ["n"]}, "Mine": {"type": "SELECT", "all": ["n"]},
             "n": {"type": "Trojan"}})",
         QStringLiteral("Mine"), QStringLiteral("自动选择")},
        {"entries that are no objects or have no type are skipped",
         R"({"x": 5, "y": {"all": ["n"]}, "z": {"type": "Selector", "all": ["n"]}})", QStringLiteral("z"),
         QStringLiteral("自动选择")},
        {"the automatic group is the first name holding the word, in map order",
         R"({"♻️ 自动选择": {"type": "URLTest", "all": ["n"]}, "自动选择 2": {"type": "URLTest", "all": ["n"]},
             "🚀 节点选择": {"type": "Selector", "all": ["♻️ 自动选择", "n"]}})",
         QStringLiteral("🚀 节点选择"), QStringLiteral("♻️ 自动选择")},
        {"an empty map", R"({})", std::nullopt, QStringLiteral("自动选择")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json map = groupMap(c.map);
        EXPECT_EQ(ProxyGroupManager::findMainGroup(map), c.main);
        EXPECT_EQ(ProxyGroupManager::resolveAutoGroup(map), c.autoGroup);
    }
}

TEST(ProxyGroupManager, RealNodesByMemberType)
{
    // Members are judged by their own entry in the map; the core reports group types in its
    // REST words, which lower-case to no group type, so such a member counts as a node.
    const struct {
        const char *name;
        const char *members;
        // The map the members are looked up in. A name with no entry here still counts as a node
        // unless it is empty or built in.
        const char *entries;
        // One counting member is enough for true, so a false row with several members proves that
        // each of them is rejected. The group types row lists six words; selector, in the row
        // above it, is the seventh.
        bool real;
    } cases[] = {
        {"a plain node", R"(["n"])", R"({"n": {"type": "Shadowsocks"}})", true},
        {"a member missing from the map", R"(["ghost"])", R"({})", true},
        {"a selector in any letter case is a group", R"(["g"])", R"({"g": {"type": "SeLeCtOr"}})", false},
        {"the seven group types", R"(["a", "b", "c", "d", "e", "f"])",
         R"({"a": {"type": "select"}, "b": {"type": "url-test"}, "c": {"type": "fallback"},
             "d": {"type": "load-balance"}, "e": {"type": "relay"}, "f": {"type": "smart"}})",
         false},
        {"the core's URLTest word counts as a node", R"(["auto"])", R"({"auto": {"type": "URLTest"}})", true},
        {"the core's LoadBalance word counts as a node", R"(["lb"])", R"({"lb": {"type": "LoadBalance"}})", true},
        {"built-in names and empty names never count", R"(["", "DIRECT", "REJECT", "GLOBAL", "PASS"])", R"({})", false},
        {"a member entry without a type is skipped", R"(["t", "g"])", R"({"t": {"name": "t"}, "g": {"type": "Relay"}})",
         false},
        {"a member entry that is no object counts as a node", R"(["s"])", R"({"s": "text"})", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json group = Json::object();
        group["type"] = "Selector";
        group["all"] = parseJson(std::string_view(c.members));
        EXPECT_EQ(ProxyGroupManager::hasRealNodes(group, parseJson(std::string_view(c.entries))), c.real);
    }
    // A list that is a text, or no list at all, gives false. The entry map is empty here, so a
    // member n that was actually read would count as a node, as ghost does above; false therefore
    // comes from the shape of the list.
    EXPECT_FALSE(ProxyGroupManager::hasRealNodes(groupMap(R"({"type": "Selector", "all": "n"})"), Json::object()));
    EXPECT_FALSE(ProxyGroupManager::hasRealNodes(groupMap(R"({"type": "Selector"})"), Json::object()));
}

TEST(ProxyGroupManager, SelectionsAreCachedInOrderAndPruned)
{
    conntest::CoreStandinEnv env;
    StorageFixture &store = env.storage;
    int changes = 0;
    // The optional callback counts notifications. Three choices are stored below, one through
    // switchGroup and two through cacheSelection, but it is expected to run only once.
    ProxyGroupManager manager(*env.controller, *store.storage, [&] { ++changes; });

    EXPECT_TRUE(runSync(manager.loadSelections()).empty());
    // No core has been started, and the switch still succeeds: with the stopped state it saves the
    // choice for the next connection.
    EXPECT_TRUE(
        runSync(manager.switchGroup(QStringLiteral("Streaming"), QStringLiteral("node-b"), ProxyState::stopped)));
    runSync(manager.cacheSelection(QStringLiteral("🚀 节点选择"), QStringLiteral("node-a")));
    runSync(manager.cacheSelection(QStringLiteral("Streaming"), QStringLiteral("DIRECT")));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxyGroupManager] 切换策略组: Streaming -> node-b")));
    EXPECT_TRUE(env.logs.contains(
        QStringLiteral("[ProxyGroupManager] ⚠️ 代理未运行，已缓存选择，连接后自动生效")));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxyGroupManager] 💾 策略组选择已缓存: Streaming -> DIRECT")));

    // A later choice replaces the group's entry where it stands.
    const GroupSelections expected = {{QStringLiteral("Streaming"), QStringLiteral("DIRECT")},
                                      {QStringLiteral("🚀 节点选择"), QStringLiteral("node-a")}};
    EXPECT_EQ(runSync(manager.loadSelections()), expected);
    // The stored form is one compact JSON object, in the order in which the groups were first
    // chosen. Streaming keeps its first place although its node was replaced last.
    EXPECT_EQ(storedText(*store.storage, ProxyGroupManager::kSelectionsKey),
              QStringLiteral(R"({"Streaming":"DIRECT","🚀 节点选择":"node-a"})"));
    // They survive a restart of the store.
    ProxyGroupManager again(*env.controller, store.restart());
    // From here on only this second manager is used, because the first was built on the storage as
    // it was before the restart.
    EXPECT_EQ(runSync(again.loadSelections()), expected);

    // Nothing to prune: nothing is written.
    runSync(again.pruneSelections(parseJson(std::string_view(
        R"([{"name": "Streaming", "all": ["DIRECT"], "now": "DIRECT"},
            {"name": "🚀 节点选择", "all": ["node-a"], "now": "node-a"}])"))));
    EXPECT_FALSE(env.logs.contains(QStringLiteral("清理了")));

    // A group whose members no longer hold the node loses that entry only; the first group of a name decides.
    runSync(again.pruneSelections(parseJson(std::string_view(
        R"([{"name": "Streaming", "all": ["node-a"]}, {"name": "Streaming", "all": ["DIRECT"]},
            {"name": "🚀 节点选择", "all": ["node-a", "node-b"]}])"))));
    // Streaming was stored with DIRECT. The first group of that name lists only node-a, so the
    // entry goes, even though the second one lists DIRECT.
    EXPECT_EQ(runSync(again.loadSelections()),
              (GroupSelections{{QStringLiteral("🚀 节点选择"), QStringLiteral("node-a")}}));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxyGroupManager] 🧹 清理了 1 个过期的策略组缓存")));

    // A group that is gone loses its entry.
    runSync(again.pruneSelections(parseJson(std::string_view(R"([{"name": "Other", "all": ["node-a"]}])"))));
    // The remaining entry is node-a under 🚀 节点选择. Other also lists node-a, but entries are matched
    // by group name first, so that does not save it.
    EXPECT_TRUE(runSync(again.loadSelections()).empty());
    // Reading after another restart shows that the pruned state was written out. An emptied map
    // stays stored as "{}"; the key is not removed.
    EXPECT_EQ(storedText(store.restart(), ProxyGroupManager::kSelectionsKey), QStringLiteral("{}"));
}

TEST(ProxyGroupManager, CorruptStoredValuesGiveNeutralResults)
{
    conntest::CoreStandinEnv env;
    StorageFixture &store = env.storage;
    ProxyGroupManager manager(*env.controller, *store.storage);
    SecureStorage &storage = *store.storage;

    const struct {
        const char *name;
        QString selections;
        QString groupData;
        // Null where the stored selections are valid, as with "{}" in the last row; the check for
        // a failure line is then skipped.
        const char *selectionsLog;
        const char *groupDataLog;
    } cases[] = {
        {"bad JSON", QStringLiteral("{not json"), QStringLiteral("[{"),
         "加载策略组选择失败: ", "读取缓存策略组数据失败: "},
        {"the wrong kind", QStringLiteral(R"(["a"])"), QStringLiteral(R"({"name": "A"})"),
         "加载策略组选择失败: ", "读取缓存策略组数据失败: "},
        {"a group that is no object", QStringLiteral("{}"), QStringLiteral(R"([{"name": "A"}, 3])"), nullptr,
         "读取缓存策略组数据失败: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows expect the same messages, so without this a line left by an earlier row would
        // satisfy a later one.
        env.logs.clear();
        ASSERT_TRUE(runSync(storage.write(ProxyGroupManager::kSelectionsKey, c.selections)));
        ASSERT_TRUE(runSync(storage.write(ProxyGroupManager::kGroupDataKey, c.groupData)));
        EXPECT_TRUE(runSync(manager.loadSelections()).empty());
        // One bad element voids the whole list: for [{"name": "A"}, 3] the result is an empty
        // array, not the group A alone.
        EXPECT_EQ(runSync(manager.loadCachedGroupData()), Json::array());
        if (c.selectionsLog) {
            EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxyGroupManager] ") + QString::fromUtf8(c.selectionsLog)));
        }
        EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxyGroupManager] ") + QString::fromUtf8(c.groupDataLog)));
    }

    // The next choice replaces a corrupt map.
    ASSERT_TRUE(runSync(storage.write(ProxyGroupManager::kSelectionsKey, QStringLiteral("{not json"))));
    runSync(manager.cacheSelection(QStringLiteral("A"), QStringLiteral("n")));
    EXPECT_EQ(storedText(storage, ProxyGroupManager::kSelectionsKey), QStringLiteral(R"({"A":"n"})"));

    // Values that are not texts are read in their text form.
    ASSERT_TRUE(runSync(storage.write(ProxyGroupManager::kSelectionsKey, QStringLiteral(R"({"A": 1, "B": true})"))));
    EXPECT_EQ(runSync(manager.loadSelections()), (GroupSelections{{QStringLiteral("A"), QStringLiteral("1")},
                                                                  {QStringLiteral("B"), QStringLiteral("true")}}));

    // Group data round trip; member names become texts.
    ASSERT_TRUE(runSync(storage.remove(ProxyGroupManager::kGroupDataKey)));
    // A missing key gives the same empty array as a corrupt value, so callers need no separate
    // case for it.
    EXPECT_EQ(runSync(manager.loadCachedGroupData()), Json::array());
    runSync(manager.cacheGroupData(parseJson(std::string_view(R"([{"name": "A", "all": ["n", 7], "now": "n"}])"))));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxyGroupManager] 💾 策略组数据已缓存 (1 个组)")));
    // The number 7 went in and the text "7" comes out; the order of members and the chosen node
    // are unchanged.
    EXPECT_EQ(runSync(manager.loadCachedGroupData()),
              parseJson(std::string_view(R"([{"name": "A", "all": ["n", "7"], "now": "n"}])")));
}

TEST(ProxyGroupManager, ReadsTheCoreMapInItsOrderAndPutsSelectionsBack)
{
    conntest::CoreStandinEnv env;
    StorageFixture &store = env.storage;
    ProxyGroupManager manager(*env.controller, *store.storage);

    // Without a core: an empty map, logged by the controller client; cached selections still apply quietly.
    EXPECT_EQ(runSync(manager.getGroups()), Json::object());

    // An empty text means that the core started. The test stops here otherwise, since the steps
    // below need a live core.
    ASSERT_EQ(env.startCore(conntest::kTwoNodeGroups), QString());
    // The map's order is pinned before the main and automatic groups are asked for, because both
    // lookups depend on it.
    const Json groups = runSync(manager.getGroups());
    QStringList names;
    for (auto it = groups.begin(); it != groups.end(); ++it)
        names << QString::fromStdString(it.key());
    // The core's bytewise order: the emoji names sort after the plain ones.
    EXPECT_EQ(names, (QStringList{"COMPATIBLE", "DIRECT", "GLOBAL", "PASS", "REJECT", "REJECT-DROP", "Streaming",
                                  "node-a", "node-b", "♻️ 自动选择", "🚀 节点选择"}));
    EXPECT_EQ(ProxyGroupManager::findMainGroup(groups), QStringLiteral("🚀 节点选择"));
    EXPECT_EQ(ProxyGroupManager::resolveAutoGroup(groups), QStringLiteral("♻️ 自动选择"));

    // Must come before the first cacheSelection, as it checks the message for an empty cache.
    runSync(manager.applyCachedSelections());
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxyGroupManager] 没有缓存的策略组选择")));

    runSync(manager.cacheSelection(QStringLiteral("🚀 节点选择"), QStringLiteral("node-b")));
    runSync(manager.cacheSelection(QStringLiteral("Streaming"), QStringLiteral("DIRECT")));
    // cacheSelection only stores; this call is what sends both choices to the core.
    runSync(manager.applyCachedSelections());
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxyGroupManager] 🔄 应用 2 个缓存的策略组选择...")));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxyGroupManager]   ✅ 🚀 节点选择 -> node-b")));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxyGroupManager] ✅ 策略组选择应用完成")));
    // Each map is a snapshot, so it has to be fetched again after a change to see the new node.
    Json now = runSync(manager.getGroups());
    EXPECT_EQ(now["🚀 节点选择"]["now"], "node-b");
    EXPECT_EQ(now["Streaming"]["now"], "DIRECT");

    // While running, a switch reaches the core at once.
    EXPECT_TRUE(
        runSync(manager.switchGroup(QStringLiteral("Streaming"), QStringLiteral("node-a"), ProxyState::running)));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxyGroupManager] ✅ 策略组热切换成功")));
    now = runSync(manager.getGroups());
    EXPECT_EQ(now["Streaming"]["now"], "node-a");
}

TEST(ProxyGroupManager, ASwitchTheRunningCoreRefusesKeepsTheSavedChoice)
{
    conntest::CoreStandinEnv env;
    ProxyGroupManager manager(*env.controller, *env.storage.storage);
    // The variable is set only around the start of the core, which goes on refusing Streaming
    // after it is unset. Unsetting it before the assertion keeps it from leaking into later tests
    // when the start fails.
    qputenv("TAMSEL_STANDIN_REFUSE_SELECT", "Streaming");
    const QString started = env.startCore(conntest::kTwoNodeGroups);
    qunsetenv("TAMSEL_STANDIN_REFUSE_SELECT");
    ASSERT_EQ(started, QString());

    // Saved while stopped; the core refuses every later switch of that group.
    ASSERT_TRUE(
        runSync(manager.switchGroup(QStringLiteral("Streaming"), QStringLiteral("node-b"), ProxyState::stopped)));
    // The state passed in decides, not the core: one is running and refuses this group, but with
    // the stopped state the choice above was saved and reported as a success.
    const GroupSelections saved = {{QStringLiteral("Streaming"), QStringLiteral("node-b")}};

    const struct {
        const char *group;
        const char *node;
        bool accepted;
        // The whole stored map after the row. Rows share one storage, so the accepted last row
        // adds its entry behind the one saved earlier.
        GroupSelections stored;
    } cases[] = {
        {"Streaming", "DIRECT", false, saved},
        {"Streaming", "node-a", false, saved},
        {"🚀 节点选择", "no such node", false, saved},
        {"🚀 节点选择", "node-b", true, {saved[0], {QStringLiteral("🚀 节点选择"), QStringLiteral("node-b")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.group) + " -> " + c.node);
        // Success and failure lines are also checked for absence, so leftovers from the previous
        // row would fail this one.
        env.logs.clear();
        EXPECT_EQ(
            runSync(manager.switchGroup(QString::fromUtf8(c.group), QString::fromUtf8(c.node), ProxyState::running)),
            c.accepted);
        // A refused switch must leave the map untouched: after Streaming -> DIRECT is turned down,
        // node-b is still stored.
        EXPECT_EQ(runSync(manager.loadSelections()), c.stored);
        EXPECT_EQ(env.logs.contains(QStringLiteral("[ProxyGroupManager] ❌ 策略组切换失败: ")), !c.accepted);
        EXPECT_EQ(env.logs.contains(QStringLiteral("[ProxyGroupManager] ✅ 策略组热切换成功")), c.accepted);
    }
    Json now = runSync(manager.getGroups());
    // The core stays on node-a while node-b is stored, so the live and the saved choice can differ
    // for a group.
    EXPECT_EQ(now["Streaming"]["now"], "node-a");
    EXPECT_EQ(now["🚀 节点选择"]["now"], "node-b");

    // Putting the saved choices back names the refused one as failed.
    env.logs.clear();
    // Streaming is stored first and fails first, and 🚀 节点选择 is still applied, so one refusal does
    // not end the run.
    runSync(manager.applyCachedSelections());
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxyGroupManager]   ⚠️ Streaming 应用失败: ")));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxyGroupManager]   ✅ 🚀 节点选择 -> node-b")));
}
