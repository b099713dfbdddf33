#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

// Delays by node name, in the order the names first arrived. A later value for
// a name replaces the earlier one in its place: equal names share one entry.
class DelayResults {
public:
    struct Entry {
        QString name;
        int delay = -1;
        bool operator==(const Entry &) const = default;
    };

    void set(const QString &name, int delay);
    std::optional<int> value(const QString &name) const;
    bool contains(const QString &name) const { return m_index.contains(name); }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    void clear();
    const QList<Entry> &entries() const { return m_entries; }

    bool operator==(const DelayResults &other) const { return m_entries == other.m_entries; }

private:
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};

}  // namespace tamsel
