#pragma once

#include "util/Json.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

// One secondary policy group as the node page shows and caches it.
struct ProxyGroupEntry {
    QString name;
    QStringList all;
    QString now;

    bool operator==(const ProxyGroupEntry &) const = default;
    // {"name", "all", "now"}
    Json toJson() const;
    // None unless a map with a text name and a non-empty member list.
    static std::optional<ProxyGroupEntry> fromJson(const Json &value);
    static Json listToJson(const QList<ProxyGroupEntry> &groups);
    static QList<ProxyGroupEntry> listFromJson(const Json &value);
};

// The groups of the node page's group panel, in the order shown, and which of
// them is open. A reload with the same groups changes rows in place.
class ProxyGroupListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the node page's state holds it")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, NowRole, MembersRole, OpenRole };

    explicit ProxyGroupListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ProxyGroupEntry> &groups() const { return m_groups; }
    void setGroups(QList<ProxyGroupEntry> groups);
    // Empty: none open.
    void setOpenGroup(const QString &name);
    // The first entry of that name takes `member` as its current one; false when there is none.
    bool setNow(const QString &group, const QString &member);

signals:
    void countChanged();

private:
    int rowOf(const QString &name) const;

    QList<ProxyGroupEntry> m_groups;
    QString m_open;
};

}  // namespace tamsel
