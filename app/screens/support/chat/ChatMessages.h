#pragma once

#include "support/chatwoot/ChatwootRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

// A picture or a file of a message.
struct ChatAttachment {
    QString fileType;  // "image" or "file"
    QString dataUrl;
    std::optional<QString> fileName;
    bool operator==(const ChatAttachment &) const = default;
};

// One message as the chat page shows it: from the server, or the user's own
// before the server has it (no id, its echo id).
struct ChatMessage {
    std::optional<qint64> id;
    std::optional<QString> content;
    bool fromUser = true;
    std::optional<QString> echoId;
    QDateTime createdAt;
    QList<ChatAttachment> attachments;

    // createdAt is `now` when the server's text does not read as a date-time.
    static ChatMessage fromChatwoot(const ChatwootMessage &message, const QDateTime &now);
};

// Only pictures and files with an address are kept.
QList<ChatAttachment> chatAttachments(const Json &attachments);

// The day a message's header names: the today or yesterday text, else yyyy-MM-dd.
QString chatDayLabel(const QDateTime &createdAt, const QDateTime &now, const QString &today, const QString &yesterday);
// "HH:mm", 24-hour.
QString chatTimeText(const QDateTime &createdAt);

}  // namespace tamsel
