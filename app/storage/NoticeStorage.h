#pragma once

#include "storage/SecureStorage.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QSet>

#include <optional>

namespace tamsel {

// The ids of the panel notices the user has read, in the order they were marked.
class NoticeStorage {
public:
    static inline const QString kKey = QStringLiteral("read_notice_ids");

    explicit NoticeStorage(SecureStorage &storage);

    QCoro::Task<QList<qint64>> getReadIds();
    QCoro::Task<bool> isRead(qint64 id);
    QCoro::Task<bool> hasUnread(QList<qint64> ids);
    QCoro::Task<> markAsRead(qint64 id);
    QCoro::Task<> clearAll();

private:
    void insert(qint64 id);

    SecureStorage &m_storage;
    std::optional<QList<qint64>> m_readIds;
    QSet<qint64> m_index;
};

}  // namespace tamsel
