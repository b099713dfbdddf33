#pragma once

#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

namespace tamsel {

// Request headers in the order they were added. Names compare in any letter
// case: a later entry replaces an earlier one of the same name in its place.
class HeaderMap {
public:
    using Entry = std::pair<QString, QString>;

    HeaderMap() = default;
    HeaderMap(std::initializer_list<Entry> entries);

    void set(const QString &name, const QString &value);
    // Lays every entry of `other` over this map.
    void setAll(const HeaderMap &other);
    void remove(const QString &name);

    bool contains(const QString &name) const;
    std::optional<QString> value(const QString &name) const;

    const QList<Entry> &entries() const { return m_entries; }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

    bool operator==(const HeaderMap &other) const = default;

private:
    qsizetype indexOf(const QString &name) const;

    QList<Entry> m_entries;
};

}  // namespace tamsel
