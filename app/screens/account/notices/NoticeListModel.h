#pragma once

#include "net/v2board/Notice.h"
#include "util/Json.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tamsel {

// The list panel's rows: the notices newest first (a sorted copy), each with
// its preview, date, read state and importance. Until the read ids are known
// every row counts as unread.
class NoticeListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, PreviewRole, DateRole, UnreadRole, ImportantRole };

    explicit NoticeListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    void setNotices(const QList<Notice> &notices);
    // None: not known yet.
    void setReadIds(std::optional<QSet<qint64>> ids);
    // The notice of a row's id; none when it is not listed.
    std::optional<Notice> notice(qint64 id) const;

    // [{"id", "title", "preview", "date", "unread", "important"}], in row order.
    Json toJson() const;

signals:
    void countChanged();

private:
    bool isUnread(const Notice &notice) const;

    QList<Notice> m_rows;
    std::optional<QSet<qint64>> m_read;
};

}  // namespace tamsel
