#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tamsel {

// Who the user is to the inbox. Absent members are left out of the request.
struct ChatwootContact {
    std::optional<QString> identifier;
    std::optional<QString> identifierHash;
    std::optional<QString> name;
    std::optional<QString> email;
    // Text keys to values.
    std::optional<Json> customAttributes;
};

// One message of the conversation.
struct ChatwootMessage {
    qint64 id = 0;
    std::optional<QString> content;
    // 0 the contact's, 1 an agent's.
    int messageType = 0;
    // A local date-time text ("2025-03-05T10:04:00"); the server's own text when it sent one.
    QString createdAt;
    // A list of objects ("file_type", "data_url", ...), or null.
    Json attachments;
    std::optional<QString> senderName;
    std::optional<QString> echoId;

    bool isFromAgent() const { return messageType == 1; }
    // From the server's JSON; false when it holds no message id.
    static std::optional<ChatwootMessage> fromJson(const Json &json);
    Json toJson() const;
};

struct ChatwootError {
    // "HTTP <status>" when the server answered with a failing status, else the transport's text.
    QString description;
    // The failing status the server answered with; 0 when no answer came.
    int status = 0;
};

// The failure of creating a client.
class ChatwootFailure : public std::runtime_error {
public:
    explicit ChatwootFailure(ChatwootError error)
        : std::runtime_error(error.description.toStdString()), m_error(std::move(error))
    {}
    const ChatwootError &error() const { return m_error; }

private:
    ChatwootError m_error;
};

// Each optional; all arrive on the UI loop.
struct ChatwootCallbacks {
    std::function<void()> onWelcome;
    std::function<void(const ChatwootMessage &)> onMessageReceived;
    std::function<void(const ChatwootMessage &, const QString &echoId)> onMessageSent;
    std::function<void(const QList<ChatwootMessage> &)> onPersistedMessagesRetrieved;
    std::function<void(const QList<ChatwootMessage> &)> onMessagesRetrieved;
    std::function<void()> onConversationStartedTyping;
    std::function<void()> onConversationStoppedTyping;
    std::function<void(const ChatwootError &)> onError;
};

}  // namespace tamsel
