/*
 * Serves ticket rows to a Qt view, which asks rowCount and then data, with roles that roleNames
 * maps to QML names. Rows arrive only through setEntries, which swaps the whole list inside a
 * model reset.
 */
#include "screens/support/tickets/TicketListModel.h"

namespace tamsel {

int TicketListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant TicketListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TicketListEntry &e = m_entries[index.row()];
    switch (role) {
    case TicketIdRole:
        return e.id;
    case Qt::DisplayRole:
    case SubjectRole:
        return e.subject;
    case PreviewRole:
        return e.preview.value_or(QString());
    case ClosedRole:
        return e.isClosed();
    case NewReplyRole:
        // A closed ticket answers false here even when its record has hasNewReply set.
        return e.hasNewReply && !e.isClosed();
    case TimeTextRole:
        return e.timeText();
    default:
        return {};
    }
}

QHash<int, QByteArray> TicketListModel::roleNames() const
{
    return {{TicketIdRole, "ticketId"}, {SubjectRole, "subject"},   {PreviewRole, "preview"},
            {ClosedRole, "closed"},     {NewReplyRole, "newReply"}, {TimeTextRole, "timeText"}};
}

void TicketListModel::setEntries(QList<TicketListEntry> entries)
{
    // Read before the move, as count() looks at m_entries; replacing three rows with three others
    // resets the model without countChanged.
    const int before = count();
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
    if (count() != before)
        emit countChanged();
}

}  // namespace tamsel
