#pragma once

#include "screens/support/chat/ChatMessages.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QQmlEngine>

#include <functional>

namespace tamsel {

// The chat page's messages, oldest first, with what the list shows of each:
// the day header above the first message of a calendar day, the time, and the
// pictures and files.
class ChatMessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the chat page's holder owns it")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        ContentRole,
        FromUserRole,
        EchoIdRole,
        CreatedAtRole,
        // The header's text; empty for none.
        DayLabelRole,
        TimeRole,
        // [{"type", "url", "name", "ordinal"}]: the ordinal counts its kind over the whole list
        AttachmentsRole,
    };
    struct Labels {
        QString today;
        QString yesterday;
    };

    // `now` and `labels` are read whenever a header is shown.
    ChatMessageListModel(std::function<QDateTime()> now, std::function<Labels()> labels, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_messages.size()); }

    const QList<ChatMessage> &messages() const { return m_messages; }
    void setMessages(QList<ChatMessage> messages);
    void append(ChatMessage message);
    // The header of row i: none unless it starts a calendar day.
    QString dayLabel(int row) const;

signals:
    void countChanged();

private:
    std::function<QDateTime()> m_now;
    std::function<Labels()> m_labels;
    QList<ChatMessage> m_messages;
};

}  // namespace tamsel
