/*
 * Feeds a QML list view from a plain list of chat messages. data() answers one role of one row,
 * and the day header, the time text and the attachment ordinals are worked out at each read, not
 * stored. A header depends on the row before it and an ordinal on all the earlier rows, so
 * messages must be handed over in display order. The list changes only through setMessages(),
 * which resets the view, and append(), which inserts one row.
 */
#include "screens/support/chat/ChatMessageListModel.h"

#include <QVariantMap>

namespace tamsel {

ChatMessageListModel::ChatMessageListModel(std::function<QDateTime()> now, std::function<Labels()> labels,
                                           QObject *parent)
    : QAbstractListModel(parent), m_now(std::move(now)), m_labels(std::move(labels))
{}

int ChatMessageListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_messages.size());
}

QString ChatMessageListModel::dayLabel(int row) const
{
    if (row < 0 || row >= m_messages.size())
        return QString();
    // The header goes to the first row of a run sharing one local date. With rows at 23:50, 00:10
    // and 00:20, rows 0 and 1 get one and row 2 gets an empty string. Row 0 has no predecessor and
    // is labelled in every case.
    const QDateTime at = m_messages[row].createdAt;
    if (row > 0 && m_messages[row - 1].createdAt.toLocalTime().date() == at.toLocalTime().date())
        return QString();
    const Labels labels = m_labels();
    return chatDayLabel(at, m_now(), labels.today, labels.yesterday);
}

QVariant ChatMessageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const ChatMessage &message = m_messages[index.row()];
    switch (role) {
    case IdRole:
        return message.id ? QVariant(*message.id) : QVariant();
    case ContentRole:
        return message.content.value_or(QString());
    case FromUserRole:
        return message.fromUser;
    case EchoIdRole:
        return message.echoId.value_or(QString());
    case CreatedAtRole:
        return message.createdAt;
    case DayLabelRole:
        return dayLabel(index.row());
    case TimeRole:
        return chatTimeText(message.createdAt);
    case AttachmentsRole: {
        // Each one's place among those of its kind in the whole list, for its object name.
        int images = 0;
        int files = 0;
        // Counting the earlier rows first makes the ordinals run on across messages. If row 0
        // holds two images and row 1 a file and an image, row 1 gives its file 0 and its image 2.
        for (int row = 0; row < index.row(); ++row)
            for (const ChatAttachment &a : m_messages[row].attachments)
                ++(a.fileType == u"image" ? images : files);
        QVariantList list;
        for (const ChatAttachment &a : message.attachments)
            list.append(QVariantMap{{QStringLiteral("type"), a.fileType},
                                    {QStringLiteral("url"), a.dataUrl},
                                    {QStringLiteral("name"), a.fileName.value_or(QString())},
                                    {QStringLiteral("ordinal"), a.fileType == u"image" ? images++ : files++}});
        return list;
    }
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ChatMessageListModel::roleNames() const
{
    return {{IdRole, "messageId"},  {ContentRole, "content"},        {FromUserRole, "fromUser"},
            {EchoIdRole, "echoId"}, {CreatedAtRole, "createdAt"},    {DayLabelRole, "dayLabel"},
            {TimeRole, "time"},     {AttachmentsRole, "attachments"}};
}

void ChatMessageListModel::setMessages(QList<ChatMessage> messages)
{
    // The sizes are compared before the move replaces the old list; a swap of equal length resets
    // the view but leaves count unannounced.
    const bool countChanges = messages.size() != m_messages.size();
    beginResetModel();
    m_messages = std::move(messages);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void ChatMessageListModel::append(ChatMessage message)
{
    // Adding at the end leaves the header and ordinals of earlier rows as they were, so no
    // dataChanged is needed for them.
    const int row = int(m_messages.size());
    beginInsertRows(QModelIndex(), row, row);
    m_messages.append(std::move(message));
    endInsertRows();
    emit countChanged();
}

}  // namespace tamsel
