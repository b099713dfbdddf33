#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

// A support ticket; status 0 open, 1 closed; times in Unix seconds.
struct TicketInfo {
    std::optional<qint64> id;
    QString subject;
    std::optional<QString> message;
    std::optional<qint64> status;
    std::optional<qint64> createdAt;
    std::optional<qint64> updatedAt;

    static TicketInfo fromJson(const Json &json);
    // A creation reply: an object is the ticket, anything else the sent subject and message.
    static TicketInfo fromCreationReply(const Json &data, const QString &subject, const QString &message);
    Json toJson() const;
    bool operator==(const TicketInfo &) const = default;
};

// One message of a ticket's conversation; isMe marks the user's own.
struct TicketMessage {
    std::optional<qint64> id;
    std::optional<QString> message;
    bool isMe = false;
    std::optional<qint64> createdAt;

    static TicketMessage fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const TicketMessage &) const = default;
};

struct TicketDetail {
    TicketInfo ticket;
    QList<TicketMessage> messages;

    static TicketDetail fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const TicketDetail &) const = default;
};

}  // namespace tamsel
