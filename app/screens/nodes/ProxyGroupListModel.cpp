/*
 * Holds the policy groups as list rows for QML and converts them to and from JSON. Reading JSON
 * drops entries that can't be shown, so one bad entry doesn't lose the rest. The model compares
 * each new list with its current rows to choose between a full reset and row updates. The open
 * group is kept by name, apart from the rows, so it survives both.
 */
#include "screens/nodes/ProxyGroupListModel.h"

namespace tamsel {

Json ProxyGroupEntry::toJson() const
{
    Json j = Json::object();
    j["name"] = name.toStdString();
    Json members = Json::array();
    for (const QString &member : all)
        members.push_back(member.toStdString());
    j["all"] = members;
    j["now"] = now.toStdString();
    return j;
}

// A missing "now" leaves the current member empty, but a missing, non-array or empty "all" rejects
// the group.
std::optional<ProxyGroupEntry> ProxyGroupEntry::fromJson(const Json &value)
{
    if (!value.is_object() || !value.contains("name") || !value["name"].is_string())
        return std::nullopt;
    ProxyGroupEntry entry;
    entry.name = textForm(value["name"]);
    if (value.contains("all") && value["all"].is_array()) {
        for (const Json &member : value["all"])
            entry.all << textForm(member);
    }
    if (value.contains("now"))
        entry.now = textForm(value["now"]);
    if (entry.all.isEmpty())
        return std::nullopt;
    return entry;
}

Json ProxyGroupEntry::listToJson(const QList<ProxyGroupEntry> &groups)
{
    Json list = Json::array();
    for (const ProxyGroupEntry &group : groups)
        list.push_back(group.toJson());
    return list;
}

QList<ProxyGroupEntry> ProxyGroupEntry::listFromJson(const Json &value)
{
    QList<ProxyGroupEntry> groups;
    if (!value.is_array())
        return groups;
    for (const Json &item : value) {
        if (std::optional<ProxyGroupEntry> entry = fromJson(item))
            groups << *entry;
    }
    return groups;
}

ProxyGroupListModel::ProxyGroupListModel(QObject *parent) : QAbstractListModel(parent) {}

int ProxyGroupListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_groups.size());
}

QVariant ProxyGroupListModel::data(const QModelIndex &index, int role) const
{
    // The at() below needs a row in range, so invalid, out-of-range and other models' indexes end
    // here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ProxyGroupEntry &group = m_groups.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return group.name;
    case NowRole:
        return group.now;
    case MembersRole:
        return group.all;
    case OpenRole:
        // An empty m_open means none is open, so it must not match a group whose name is empty.
        return !m_open.isEmpty() && group.name == m_open;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProxyGroupListModel::roleNames() const
{
    return {{NameRole, "name"}, {NowRole, "now"}, {MembersRole, "members"}, {OpenRole, "isOpen"}};
}

void ProxyGroupListModel::setGroups(QList<ProxyGroupEntry> groups)
{
    // Names are compared by position: A, B becoming B, A has the same count but still resets,
    // without countChanged.
    bool sameNames = groups.size() == m_groups.size();
    for (qsizetype i = 0; sameNames && i < groups.size(); ++i)
        sameNames = groups[i].name == m_groups[i].name;
    if (!sameNames) {
        // Taken before the move below replaces the old list.
        const bool countChanges = groups.size() != m_groups.size();
        beginResetModel();
        m_groups = std::move(groups);
        endResetModel();
        if (countChanges)
            emit countChanged();
        return;
    }
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups[i] == m_groups[i])
            continue;
        m_groups[i] = groups[i];
        // Names match at this point, so only the current member and the member list can differ.
        emit dataChanged(index(int(i)), index(int(i)), {NowRole, MembersRole});
    }
}

int ProxyGroupListModel::rowOf(const QString &name) const
{
    if (name.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        if (m_groups[i].name == name)
            return int(i);
    }
    return -1;
}

void ProxyGroupListModel::setOpenGroup(const QString &name)
{
    if (name == m_open)
        return;
    // The old row must be looked up before m_open changes; -1 means no row to repaint, as when
    // nothing was open.
    const int before = rowOf(m_open);
    m_open = name;
    const int after = rowOf(m_open);
    if (before >= 0)
        emit dataChanged(index(before), index(before), {OpenRole});
    if (after >= 0 && after != before)
        emit dataChanged(index(after), index(after), {OpenRole});
}

bool ProxyGroupListModel::setNow(const QString &group, const QString &member)
{
    const int row = rowOf(group);
    if (row < 0)
        return false;
    if (m_groups[row].now != member) {
        m_groups[row].now = member;
        emit dataChanged(index(row), index(row), {NowRole});
    }
    // True means the group was found, even if the member was already current and nothing was
    // emitted.
    return true;
}

}  // namespace tamsel
