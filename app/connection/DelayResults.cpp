/*
 * Keeps the entries in a list for their order and a hash from name to list position for quick
 * lookup. Entries are never removed singly, so stored positions stay valid until clear empties
 * both.
 */
#include "connection/DelayResults.h"

namespace tamsel {

void DelayResults::set(const QString &name, int delay)
{
    const auto found = m_index.constFind(name);
    if (found != m_index.constEnd()) {
        m_entries[*found].delay = delay;
        return;
    }
    // Taken before the append, the size is the very index the new entry will get.
    m_index.insert(name, m_entries.size());
    m_entries.append({name, delay});
}

std::optional<int> DelayResults::value(const QString &name) const
{
    const auto found = m_index.constFind(name);
    if (found == m_index.constEnd())
        return std::nullopt;
    return m_entries[*found].delay;
}

void DelayResults::clear()
{
    m_entries.clear();
    m_index.clear();
}

}  // namespace tamsel
