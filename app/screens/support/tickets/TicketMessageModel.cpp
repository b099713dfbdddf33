/*
 * Serves one conversation's messages to a Qt view by row and role. setMessages is the only way in
 * and replaces everything within a model reset, so a view rereads all rows.
 */
#include "screens/support/tickets/TicketMessageModel.h"

namespace tamsel {

int TicketMessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant TicketMessageModel::data(const QModelIndex &index, int role) const
{
    // Rejects rows out of range and indexes of other models, so the lookup below stays inside
    // m_messages.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TicketConversationMessage &m = m_messages[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return m.text;
    case MineRole:
        return m.isMine;
    case TimeTextRole:
        return m.timeText();
    default:
        return {};
    }
}

QHash<int, QByteArray> TicketMessageModel::roleNames() const
{
    return {{TextRole, "messageText"}, {MineRole, "mine"}, {TimeTextRole, "timeText"}};
}

void TicketMessageModel::setMessages(QList<TicketConversationMessage> messages)
{
    // Kept from before the move; countChanged goes out only when the number differs.
    const int before = count();
    beginResetModel();
    m_messages = std::move(messages);
    endResetModel();
    if (count() != before)
        emit countChanged();
}

}  // namespace tamsel
