#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

struct SSPanelMetronTicket;
struct SSPanelMetronTicketComment;
struct SSPanelMetronTicketDetail;
struct TicketDetail;
struct TicketInfo;
struct TicketMessage;

// The ticket pages' own records, the same on both panel families: status 0
// is open and 1 closed (SSPanel-Metron's own values are inverted), times are
// Unix seconds.

// Unix seconds as a local "2024-03-07 09:05"; "" for none.
QString formatTicketTime(const std::optional<qint64> &seconds);
// Unix seconds as a local "03-07 09:05"; "" for none.
QString formatMessageTime(const std::optional<qint64> &seconds);

// One row of the ticket list.
struct TicketListEntry {
    qint64 id = 0;
    QString subject;
    std::optional<QString> preview;
    qint64 status = 0;
    std::optional<qint64> createdAt;
    std::optional<qint64> updatedAt;
    bool hasNewReply = false;

    static TicketListEntry fromTicketInfo(const TicketInfo &ticket);
    // `userName`: the signed-in user's name, to tell whether the last word is someone else's.
    static TicketListEntry fromMetronTicket(const SSPanelMetronTicket &ticket, const std::optional<QString> &userName);

    bool isClosed() const { return status == 1; }
    // The updated time, else the created time.
    QString timeText() const;
    Json toJson() const;
    bool operator==(const TicketListEntry &) const = default;
};

struct TicketConversationMessage {
    QString text;
    bool isMine = false;
    std::optional<qint64> time;

    static TicketConversationMessage fromTicketMessage(const TicketMessage &message);
    static TicketConversationMessage fromMetronComment(const SSPanelMetronTicketComment &comment);

    QString timeText() const { return formatMessageTime(time); }
    Json toJson() const;
    bool operator==(const TicketConversationMessage &) const = default;
};

// One ticket with its messages, in the panel's order.
struct TicketConversation {
    QString subject;
    std::optional<qint64> id;
    qint64 status = 0;
    QList<TicketConversationMessage> messages;

    static TicketConversation fromTicketDetail(const TicketDetail &detail);
    static TicketConversation fromMetronDetail(const SSPanelMetronTicketDetail &detail);

    bool isClosed() const { return status == 1; }
    Json toJson() const;
    bool operator==(const TicketConversation &) const = default;
};

}  // namespace tamsel
