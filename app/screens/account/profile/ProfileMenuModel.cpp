/*
 * Serves a flat list of menu rows to QML through four named roles. setRows() swaps the whole list
 * inside a model reset, and rowCount() and data() read from it.
 */
#include "screens/account/profile/ProfileMenuModel.h"

namespace tamsel {

int ProfileMenuModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProfileMenuModel::data(const QModelIndex &index, int role) const
{
    // An index that is out of range or has a parent gets an empty value here, before at() is
    // reached.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case RowRole:
        return r.row;
    case TitleRole:
        return r.title;
    case SubtitleRole:
        return r.subtitle;
    case IconRole:
        return r.icon;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProfileMenuModel::roleNames() const
{
    return {{RowRole, "row"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"}, {IconRole, "icon"}};
}

void ProfileMenuModel::setRows(QList<Row> rows)
{
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

}  // namespace tamsel
