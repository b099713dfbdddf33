/*
 * Picks groups out of the core's proxy map and keeps the user's member choices in the secure
 * store. The static functions work on JSON alone; the rest waits on the core or the store. A
 * choice goes from switchGroup through cacheSelection, which loads the whole stored object, edits
 * it and writes it back, and applyCachedSelections later replays the stored choices into the core.
 * The public coroutines turn failures into a log line and an empty or false result, while
 * writeSelections throws so that its callers log the failure once.
 */
#include "connection/ProxyGroupManager.h"

#include "core/CoreController.h"
#include "storage/SecureStorage.h"
#include "util/Log.h"
#include "util/Text.h"

#include <stdexcept>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ProxyGroupManager] ");

// Lower-cases the type so that "Selector" and "selector" compare alike. A missing or non-text type
// gives an empty string, which matches no type list here.
QString entryType(const Json &entry)
{
    const Json *type = member(entry, "type");
    if (!type || !type->is_string())
        return {};
    return fromStd(type->get<std::string>()).toLower();
}

// Accepts both spellings, "selector" and "select". The object test comes first because the map may
// hold values of another kind, which have no type to look up.
bool isSelector(const Json &entry)
{
    if (!entry.is_object())
        return false;
    const QString type = entryType(entry);
    return type == u"selector" || type == u"select";
}

// The "all" members that are texts; others cannot name a member.
QStringList memberNames(const Json &group)
{
    QStringList names;
    // A missing or non-list "all" leaves the names empty, so pruneSelections finds no member there
    // and drops the choice.
    const Json *all = member(group, "all");
    if (!all || !all->is_array())
        return names;
    for (const Json &m : *all)
        if (m.is_string())
            names << fromStd(m.get<std::string>());
    return names;
}

// Turns a plain false from the store's write into an exception, so a refused write and a thrown
// error end in the same catch block.
std::runtime_error storeRefused()
{
    return std::runtime_error("the secure store did not keep the value");
}

}  // namespace

// Names are compared exactly, including case, spaces and emoji, which is why near-identical
// spellings have their own entries. The order of this list has no effect, because findMainGroup
// walks the map and not the list.
const QStringList &ProxyGroupManager::preferredMainGroups()
{
    static const QStringList names = {
        QStringLiteral("🚀 节点选择"), QStringLiteral("🚀节点选择"), QStringLiteral("节点选择"),
        QStringLiteral("V2Board"),    QStringLiteral("PROXY"),     QStringLiteral("Proxy"),
        QStringLiteral("🔰国外流量"),  QStringLiteral("国外流量"),
    };
    return names;
}

// Compared exactly and in upper case, so a user's group called "Direct" is not taken for a
// built-in one.
const QStringList &ProxyGroupManager::builtInNames()
{
    static const QStringList names = {
        QStringLiteral("GLOBAL"),      QStringLiteral("DIRECT"), QStringLiteral("REJECT"),
        QStringLiteral("REJECT-DROP"), QStringLiteral("PASS"),   QStringLiteral("COMPATIBLE"),
    };
    return names;
}

// Entries must stay in lower case, because they are compared with the result of entryType.
const QStringList &ProxyGroupManager::groupTypes()
{
    static const QStringList types = {
        QStringLiteral("selector"), QStringLiteral("select"),       QStringLiteral("url-test"),
        QStringLiteral("fallback"), QStringLiteral("load-balance"), QStringLiteral("relay"),
        QStringLiteral("smart"),
    };
    return types;
}

// Holds references only, so the controller and the store must outlive this object. The callback
// may be empty; switchGroup tests it before calling.
ProxyGroupManager::ProxyGroupManager(CoreController &controller, SecureStorage &storage,
                                     std::function<void()> onChanged)
    : m_controller(controller), m_storage(storage), m_onChanged(std::move(onChanged))
{}

// The empty object returned on failure is still valid input for the static functions:
// findMainGroup then finds nothing and resolveAutoGroup falls back to its default name.
QCoro::Task<Json> ProxyGroupManager::getGroups()
{
    try {
        co_return co_await m_controller.getProxies();
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("获取代理组信息失败: ") + errorText(e));
    }
    co_return Json::object();
}

// Ranks selectors in one pass: a preferred name returns at once, then comes the first selector
// with real nodes, then the first selector of any content. With GLOBAL, A (holding only DIRECT)
// and B (holding a server) in that order, GLOBAL is skipped and B wins over A; a selector "PROXY"
// after them would still beat B. A preferred name whose entry is not a selector is ignored.
std::optional<QString> ProxyGroupManager::findMainGroup(const Json &groups)
{
    if (!groups.is_object())
        return std::nullopt;
    std::optional<QString> firstSelector;
    std::optional<QString> firstWithNodes;
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        if (!isSelector(it.value()))
            continue;
        const QString name = fromStd(it.key());
        if (preferredMainGroups().contains(name))
            return name;
        if (builtInNames().contains(name))
            continue;
        if (!firstSelector)
            firstSelector = name;
        // The cheap test comes first, so members are no longer walked once a group with nodes is
        // known.
        if (!firstWithNodes && hasRealNodes(it.value(), groups))
            firstWithNodes = name;
    }
    return firstWithNodes ? firstWithNodes : firstSelector;
}

// Stops at the first member that counts as a node. A name without an object entry in the map
// counts as one, since only a known entry can show that it is a group. For ["DIRECT", "Auto"] with
// "Auto" typed "fallback", both are passed over and the result is false.
bool ProxyGroupManager::hasRealNodes(const Json &group, const Json &groups)
{
    const Json *all = member(group, "all");
    if (!all || !all->is_array())
        return false;
    for (const Json &m : *all) {
        const QString name = m.is_string() ? fromStd(m.get<std::string>()) : textForm(m);
        if (name.isEmpty() || builtInNames().contains(name))
            continue;
        // When the map is not an object the lookup is skipped, so the first name that is neither
        // empty nor built-in makes the result true.
        const Json *entry = groups.is_object() ? member(groups, toStd(name)) : nullptr;
        if (!entry || !entry->is_object())
            return true;
        // An entry without a type proves nothing and is passed over. One whose type is not a text
        // gives an empty type, which is in no group list, and so counts as a node.
        const Json *type = member(*entry, "type");
        if (!type)
            continue;
        // The core's REST words ("URLTest") lower-case to no group type: such a member counts as a node.
        if (!groupTypes().contains(entryType(*entry)))
            return true;
    }
    return false;
}

// Matches a part of the name, so a group with an emoji before the words is found too. The fallback
// is a bare name: getting it back does not prove that the core has such a group.
QString ProxyGroupManager::resolveAutoGroup(const Json &groups)
{
    if (groups.is_object()) {
        for (auto it = groups.begin(); it != groups.end(); ++it) {
            const QString name = fromStd(it.key());
            if (name.contains(kAutoSelect))
                return name;
        }
    }
    return kAutoSelect;
}

// The parameters are taken by value because the coroutine still needs them after it suspends. The
// result speaks of the switch alone: cacheSelection logs its own failures, so true does not prove
// that the choice was stored.
QCoro::Task<bool> ProxyGroupManager::switchGroup(QString group, QString node, ProxyState state)
{
    try {
        appLog(kTag + QStringLiteral("切换策略组: ") + group + QStringLiteral(" -> ") + node);
        if (state == ProxyState::running) {
            // Only a choice the running core took is kept: a refused one would come back at the next connect.
            const QString refusal = co_await m_controller.changeProxy(group, node);
            // The controller answers with a refusal text, and an empty text means the core
            // accepted the choice. A thrown error takes the catch below and gives false as well.
            if (!refusal.isEmpty()) {
                appLog(kTag + QStringLiteral("❌ 策略组切换失败: ") + refusal);
                co_return false;
            }
            appLog(kTag + QStringLiteral("✅ 策略组热切换成功"));
            co_await cacheSelection(group, node);
        } else {
            co_await cacheSelection(group, node);
            appLog(kTag + QStringLiteral("⚠️ 代理未运行，已缓存选择，连接后自动生效"));
        }
        if (m_onChanged)
            m_onChanged();
        co_return true;
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("❌ 策略组切换失败: ") + errorText(e));
    }
    co_return false;
}

// Replaces the whole stored object, so the caller must pass the full list and not just a change.
// The list is taken by reference and must live until this task ends; the callers keep it in their
// own coroutine frame. If a group appeared twice, its last node would win.
QCoro::Task<> ProxyGroupManager::writeSelections(const GroupSelections &selections)
{
    Json json = Json::object();
    for (const auto &[group, node] : selections)
        json[toStd(group)] = toStd(node);
    if (!co_await m_storage.write(kSelectionsKey, dumpCompactText(json)))
        throw storeRefused();
}

// Replaces a known group's node in place and appends a new group at the end, so the stored order
// stays stable. From (A, x), (B, y), caching (A, z) gives (A, z), (B, y), and caching (C, w) then
// adds a third pair.
QCoro::Task<> ProxyGroupManager::cacheSelection(QString group, QString node)
{
    try {
        GroupSelections selections = co_await loadSelections();
        bool found = false;
        for (auto &[g, n] : selections) {
            if (g == group) {
                n = node;
                found = true;
            }
        }
        if (!found)
            selections.emplace_back(group, node);
        co_await writeSelections(selections);
        appLog(kTag + QStringLiteral("💾 策略组选择已缓存: ") + group + QStringLiteral(" -> ") + node);
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("策略组选择缓存失败: ") + errorText(e));
    }
}

// Nothing stored is a normal first run and gives an empty list without a log line. Unreadable or
// non-object text is logged and also gives an empty list, so callers cannot tell the two apart.
QCoro::Task<GroupSelections> ProxyGroupManager::loadSelections()
{
    GroupSelections selections;
    try {
        const std::optional<QString> stored = co_await m_storage.read(kSelectionsKey);
        if (!stored || stored->isEmpty())
            co_return selections;
        const Json json = parseJson(*stored);
        // Thrown inside the try on purpose: the catch below logs it like a parse error, and pairs
        // from a half-read object are never returned.
        if (!json.is_object())
            throw JsonError("not a JSON object but " + toStd(jsonTypeName(json)));
        for (auto it = json.begin(); it != json.end(); ++it) {
            const Json &value = it.value();
            selections.emplace_back(fromStd(it.key()),
                                    value.is_string() ? fromStd(value.get<std::string>()) : textForm(value));
        }
        co_return selections;
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("加载策略组选择失败: ") + errorText(e));
    }
    co_return GroupSelections{};
}

QCoro::Task<> ProxyGroupManager::applyCachedSelections()
{
    try {
        const GroupSelections selections = co_await loadSelections();
        if (selections.empty()) {
            appLog(kTag + QStringLiteral("没有缓存的策略组选择"));
            co_return;
        }
        appLog(kTag + QStringLiteral("🔄 应用 ") + QString::number(selections.size())
               + QStringLiteral(" 个缓存的策略组选择..."));
        for (const auto &[group, node] : selections) {
            // Each choice has its own try, so a group the core no longer knows costs one log line
            // and the remaining choices are still applied.
            try {
                const QString refusal = co_await m_controller.changeProxy(group, node);
                if (refusal.isEmpty())
                    appLog(kTag + QStringLiteral("  ✅ ") + group + QStringLiteral(" -> ") + node);
                else
                    appLog(kTag + QStringLiteral("  ⚠️ ") + group + QStringLiteral(" 应用失败: ") + refusal);
            } catch (const std::exception &e) {
                appLog(kTag + QStringLiteral("  ⚠️ ") + group + QStringLiteral(" 应用失败: ") + errorText(e));
            }
        }
        appLog(kTag + QStringLiteral("✅ 策略组选择应用完成"));
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("策略组选择应用失败: ") + errorText(e));
    }
}

// Keeps a choice only if its group is in the list and still has the chosen member. Callers must
// pass a list that really loaded: an empty one, or a value that is no list, matches no group and
// so drops every choice.
QCoro::Task<> ProxyGroupManager::pruneSelections(Json groups)
{
    try {
        const GroupSelections selections = co_await loadSelections();
        if (selections.empty())
            co_return;
        GroupSelections kept;
        for (const auto &[group, node] : selections) {
            const Json *first = nullptr;
            if (groups.is_array()) {
                for (const Json &g : groups) {
                    const Json *name = member(g, "name");
                    if (name && name->is_string() && fromStd(name->get<std::string>()) == group) {
                        // Points into the coroutine's own copy of the list, which does not change
                        // while the pointer is in use. Only the first group of that name counts; a
                        // later duplicate is not searched.
                        first = &g;
                        break;
                    }
                }
            }
            if (first && memberNames(*first).contains(node))
                kept.emplace_back(group, node);
        }
        // Kept is a subset of the stored choices, so the difference cannot go below zero: 5 stored
        // and 3 kept gives 2. At zero the store is left untouched.
        const auto removed = selections.size() - kept.size();
        if (removed == 0)
            co_return;
        co_await writeSelections(kept);
        appLog(kTag + QStringLiteral("🧹 清理了 ") + QString::number(removed)
               + QStringLiteral(" 个过期的策略组缓存"));
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("清理过期缓存失败: ") + errorText(e));
    }
}

// Replaces the earlier copy as a whole. Anything but a list is rejected before the write, so the
// last good copy stays in the store.
QCoro::Task<> ProxyGroupManager::cacheGroupData(Json groups)
{
    try {
        if (!groups.is_array())
            throw JsonError("the group data is not a list but " + toStd(jsonTypeName(groups)));
        if (!co_await m_storage.write(kGroupDataKey, dumpCompactText(groups)))
            throw storeRefused();
        appLog(kTag + QStringLiteral("💾 策略组数据已缓存 (") + QString::number(groups.size())
               + QStringLiteral(" 个组)"));
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("策略组数据缓存失败: ") + errorText(e));
    }
}

// All or nothing: one element that is not an object rejects the whole cache, so the caller never
// gets a partial list.
QCoro::Task<Json> ProxyGroupManager::loadCachedGroupData()
{
    try {
        const std::optional<QString> stored = co_await m_storage.read(kGroupDataKey);
        if (!stored || stored->isEmpty())
            co_return Json::array();
        const Json json = parseJson(*stored);
        if (!json.is_array())
            throw JsonError("not a JSON array but " + toStd(jsonTypeName(json)));
        Json groups = Json::array();
        for (const Json &element : json) {
            if (!element.is_object())
                throw JsonError("a group is not a JSON object but " + toStd(jsonTypeName(element)));
            Json group = element;
            // The key is tested first because operator[] on a missing key would add it to the
            // group. Members that are not texts are then converted, so a list under "all" holds
            // only texts for the reader.
            if (group.contains("all") && group["all"].is_array()) {
                Json names = Json::array();
                for (const Json &m : group["all"])
                    names.push_back(toStd(m.is_string() ? fromStd(m.get<std::string>()) : textForm(m)));
                group["all"] = std::move(names);
            }
            groups.push_back(std::move(group));
        }
        co_return groups;
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("读取缓存策略组数据失败: ") + errorText(e));
    }
    co_return Json::array();
}

}  // namespace tamsel
