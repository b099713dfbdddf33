/*
 * Declares the model behind a conversation's bubbles, exposing text, side and time of each
 * TicketConversationMessage as roles. It owns its messages, and C++ replaces them as a whole
 * through setMessages.
 */
#pragma once

#include "screens/support/tickets/TicketRecords.h"

#include <QAbstractListModel>
#include <QQmlEngine>

namespace tamsel {

// A ticket's messages as bubbles, in the panel's order.
class TicketMessageModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by TicketDetailState")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        TextRole = Qt::UserRole + 1,
        // True for the user's own message, false for the other side's.
        MineRole,
        TimeTextRole,
    };

    explicit TicketMessageModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Qt models count rows in int, hence the cast from the list's wider size.
    int count() const { return int(m_messages.size()); }
    void setMessages(QList<TicketConversationMessage> messages);

signals:
    void countChanged();

private:
    QList<TicketConversationMessage> m_messages;
};

}  // namespace tamsel
