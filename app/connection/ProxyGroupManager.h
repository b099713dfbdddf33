#pragma once

#include "connection/ProxyState.h"
#include "util/Json.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tamsel {

class CoreController;
class SecureStorage;

// The user's member choice per selector group, in the order it was stored.
using GroupSelections = std::vector<std::pair<QString, QString>>;

// Reads the core's group map (the "proxies" object of GET /proxies, in the
// core's order): which selector is the main group, which group chooses
// automatically, whether a group holds real nodes. Remembers the user's choice
// per group and a copy of the group list in the secure store; keeps nothing in
// memory. No operation fails towards the caller.
class ProxyGroupManager {
public:
    static inline const QString kSelectionsKey = QStringLiteral("proxy_group_selections");
    static inline const QString kGroupDataKey = QStringLiteral("proxy_group_data");
    static inline const QString kAutoSelect = QStringLiteral("自动选择");

    // Main group names that win at once, whichever of them comes first in the map.
    static const QStringList &preferredMainGroups();
    // Built-in entries: never a main group, never a real member.
    static const QStringList &builtInNames();
    // A member of one of these types (in lower case) is a group, not a node.
    static const QStringList &groupTypes();

    ProxyGroupManager(CoreController &controller, SecureStorage &storage, std::function<void()> onChanged = {});

    // The core's group map; an empty map on failure.
    QCoro::Task<Json> getGroups();

    static std::optional<QString> findMainGroup(const Json &groups);
    static bool hasRealNodes(const Json &group, const Json &groups);
    // The first name containing "自动选择", else "自动选择" itself.
    static QString resolveAutoGroup(const Json &groups);

    // While connected, hands the choice to the core and caches it only when the
    // core took it; otherwise caches it for the next connect. False on failure.
    QCoro::Task<bool> switchGroup(QString group, QString node, ProxyState state);
    QCoro::Task<> cacheSelection(QString group, QString node);
    QCoro::Task<GroupSelections> loadSelections();
    // Puts every cached choice back into the core, one by one.
    QCoro::Task<> applyCachedSelections();
    // Drops choices whose group or member is gone from `groups` (a list of
    // {"name", "all", "now"} objects as the node screen loaded them).
    QCoro::Task<> pruneSelections(Json groups);
    QCoro::Task<> cacheGroupData(Json groups);
    // The cached list of group objects; an empty list when none or unreadable.
    QCoro::Task<Json> loadCachedGroupData();

private:
    // Throws when the store does not keep the value.
    QCoro::Task<> writeSelections(const GroupSelections &selections);

    CoreController &m_controller;
    SecureStorage &m_storage;
    std::function<void()> m_onChanged;
};

}  // namespace tamsel
