/*
 * Holds a newest-first copy of the notices for a list view and works out preview, date and
 * importance on request with the NoticeRules functions. The notices and the read ids arrive
 * separately and in either order: setNotices resets the rows, while setReadIds leaves them and
 * refreshes the unread role alone. toJson walks the same rows with the same helpers, so it agrees
 * with what data returns.
 */
#include "screens/account/notices/NoticeListModel.h"

#include "screens/account/notices/NoticeRules.h"

#include <algorithm>

namespace tamsel {

int NoticeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

bool NoticeListModel::isUnread(const Notice &notice) const
{
    // An unknown set and an empty one give the same answer, unread.
    return !m_read || !m_read->contains(notice.id);
}

QVariant NoticeListModel::data(const QModelIndex &index, int role) const
{
    // Refuses an index that is out of range, has a parent or belongs to another model, so the row
    // access below stays in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Notice &n = m_rows[index.row()];
    switch (role) {
    case IdRole:
        return n.id;
    case Qt::DisplayRole:
    case TitleRole:
        return n.title;
    case PreviewRole:
        return noticePreviewText(n);
    case DateRole:
        return formatNoticeDate(n);
    case UnreadRole:
        return isUnread(n);
    case ImportantRole:
        return isImportantNotice(n);
    default:
        return {};
    }
}

QHash<int, QByteArray> NoticeListModel::roleNames() const
{
    return {{IdRole, "noticeId"}, {TitleRole, "title"},   {PreviewRole, "preview"},
            {DateRole, "date"},   {UnreadRole, "unread"}, {ImportantRole, "important"}};
}

void NoticeListModel::setNotices(const QList<Notice> &notices)
{
    QList<Notice> sorted = notices;
    // Stable, so notices with the same createdAt keep the order they came in.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Notice &a, const Notice &b) { return a.createdAt > b.createdAt; });
    // Compared before m_rows is replaced; the signal waits until after the reset, so its listeners
    // read the new count.
    const bool counted = sorted.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(sorted);
    endResetModel();
    if (counted)
        emit countChanged();
}

void NoticeListModel::setReadIds(std::optional<QSet<qint64>> ids)
{
    m_read = std::move(ids);
    // With no rows there is no first or last index to report.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {UnreadRole});
}

std::optional<Notice> NoticeListModel::notice(qint64 id) const
{
    for (const Notice &n : m_rows) {
        if (n.id == id)
            return n;
    }
    return std::nullopt;
}

Json NoticeListModel::toJson() const
{
    Json rows = Json::array();
    for (const Notice &n : m_rows) {
        Json r = Json::object();
        r["id"] = n.id;
        r["title"] = n.title.toStdString();
        r["preview"] = noticePreviewText(n).toStdString();
        r["date"] = formatNoticeDate(n).toStdString();
        r["unread"] = isUnread(n);
        r["important"] = isImportantNotice(n);
        rows.push_back(r);
    }
    return rows;
}

}  // namespace tamsel
