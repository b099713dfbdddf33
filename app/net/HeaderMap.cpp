/*
 * Keeps headers in a plain list and finds them by a linear, case-insensitive search that the other
 * methods share through indexOf(). Because writes go through set(), a name occurs at most once.
 */
#include "net/HeaderMap.h"

namespace tamsel {

HeaderMap::HeaderMap(std::initializer_list<Entry> entries)
{
    for (const auto &[name, value] : entries)
        set(name, value);
}

qsizetype HeaderMap::indexOf(const QString &name) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Setting "user-agent" over "User-Agent" keeps the position but takes the new spelling along with
// the new value.
void HeaderMap::set(const QString &name, const QString &value)
{
    const qsizetype i = indexOf(name);
    if (i < 0)
        m_entries.append({name, value});
    else
        m_entries[i] = {name, value};
}

void HeaderMap::setAll(const HeaderMap &other)
{
    for (const auto &[name, value] : other.m_entries)
        set(name, value);
}

// An unknown name is ignored; later entries move up and keep their order.
void HeaderMap::remove(const QString &name)
{
    const qsizetype i = indexOf(name);
    if (i >= 0)
        m_entries.removeAt(i);
}

bool HeaderMap::contains(const QString &name) const
{
    return indexOf(name) >= 0;
}

std::optional<QString> HeaderMap::value(const QString &name) const
{
    const qsizetype i = indexOf(name);
    if (i < 0)
        return std::nullopt;
    return m_entries[i].second;
}

}  // namespace tamsel
