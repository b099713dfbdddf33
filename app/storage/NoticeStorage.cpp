/*
 * Keeps the ids of read notices as one JSON array under a single key of the secure store. The
 * first query loads the array into a list, which keeps the order, and a set, which answers
 * lookups; later queries use memory. Marking an id appends it and writes the whole array again.
 * Storage and parse errors are logged here and do not reach the caller.
 */
#include "storage/NoticeStorage.h"

#include "util/Json.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

NoticeStorage::NoticeStorage(SecureStorage &storage) : m_storage(storage) {}

void NoticeStorage::insert(qint64 id)
{
    // Needs m_readIds to hold a list already, so callers load first. Dropping duplicates keeps
    // list and set equal: a stored [5,7,5] loads as [5,7].
    if (m_index.contains(id))
        return;
    m_index.insert(id);
    m_readIds->append(id);
}

QCoro::Task<QList<qint64>> NoticeStorage::getReadIds()
{
    if (m_readIds)
        co_return copyOf(*m_readIds);
    m_readIds = QList<qint64>();
    m_index.clear();
    try {
        const auto raw = co_await m_storage.read(kKey);
        if (raw && !raw->isEmpty()) {
            const Json parsed = parseJson(*raw);
            if (!parsed.is_array())
                throw JsonError("type '" + jsonTypeName(parsed).toStdString()
                                + "' is not a subtype of type 'List<dynamic>'");
            for (const auto &e : parsed) {
                auto id = asInteger(e);
                if (!id)
                    throw JsonError("type '" + jsonTypeName(e).toStdString() + "' is not a subtype of type 'int'");
                insert(*id);
            }
        }
        QStringList parts;
        for (qint64 id : *m_readIds)
            parts << QString::number(id);
        appLog(QStringLiteral("[NoticeStorage] 已读公告: {") + parts.join(QStringLiteral(", ")) + QLatin1Char('}'));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[NoticeStorage] 读取已读状态失败: ") + errorText(e));
        // One rejected element also discards the ids inserted before it. The list stays set,
        // though empty, so later calls do not read the store again.
        m_readIds = QList<qint64>();
        m_index.clear();
    }
    co_return copyOf(*m_readIds);
}

QCoro::Task<bool> NoticeStorage::isRead(qint64 id)
{
    co_await getReadIds();
    co_return m_index.contains(id);
}

QCoro::Task<bool> NoticeStorage::hasUnread(QList<qint64> ids)
{
    if (ids.isEmpty())
        co_return false;
    co_await getReadIds();
    for (qint64 id : ids)
        if (!m_index.contains(id))
            co_return true;
    co_return false;
}

QCoro::Task<> NoticeStorage::markAsRead(qint64 id)
{
    try {
        co_await getReadIds();
        // An id already marked costs no rewrite.
        if (m_index.contains(id))
            co_return;
        insert(id);
        Json list = Json::array();
        for (qint64 v : *m_readIds)
            list.push_back(v);
        co_await m_storage.write(kKey, dumpCompactText(list));
        appLog(QStringLiteral("[NoticeStorage] 标记公告 ") + QString::number(id) + QStringLiteral(" 为已读"));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[NoticeStorage] 标记已读失败: ") + errorText(e));
    }
}

QCoro::Task<> NoticeStorage::clearAll()
{
    try {
        // The store goes first: if the removal throws, list and set keep their ids.
        co_await m_storage.remove(kKey);
        m_readIds = QList<qint64>();
        m_index.clear();
        appLog(QStringLiteral("[NoticeStorage] 已清除所有已读记录"));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[NoticeStorage] 清除已读记录失败: ") + errorText(e));
    }
}

}  // namespace tamsel
