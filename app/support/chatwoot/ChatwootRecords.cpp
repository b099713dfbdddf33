/*
 * Translates chat messages between JSON and ChatwootMessage. The same reader serves the server's
 * answers, cable events and the local store, so whatever toJson writes must stay readable by
 * fromJson.
 */
#include "support/chatwoot/ChatwootRecords.h"

#include <QDateTime>

namespace tamsel {

namespace {

QString localTimeText(const Json &value)
{
    // Seconds since the epoch become local time: 1741169040 reads "2025-03-05T10:04:00" where
    // local time is UTC. A fraction is cut off, and text passes unchanged, which lets stored times
    // survive being read again.
    if (const auto seconds = asInteger(value))
        return QDateTime::fromSecsSinceEpoch(*seconds).toString(Qt::ISODate);
    if (const auto number = asNumber(value))
        return QDateTime::fromSecsSinceEpoch(qint64(*number)).toString(Qt::ISODate);
    return asText(value).value_or(QString());
}

}  // namespace

std::optional<ChatwootMessage> ChatwootMessage::fromJson(const Json &json)
{
    const Json *id = member(json, "id");
    // The id is the one required member, since messages are told apart by it.
    if (!id || !asInteger(*id))
        return std::nullopt;
    ChatwootMessage message;
    message.id = *asInteger(*id);
    if (const Json *content = member(json, "content"))
        message.content = asText(*content);
    if (const Json *type = member(json, "message_type"))
        message.messageType = int(asInteger(*type).value_or(0));
    if (const Json *created = member(json, "created_at"))
        message.createdAt = localTimeText(*created);
    if (const Json *attachments = member(json, "attachments"); attachments && attachments->is_array())
        message.attachments = *attachments;
    if (const Json *sender = member(json, "sender"))
        if (const Json *name = member(*sender, "name"))
            message.senderName = asText(*name);
    if (const Json *echo = member(json, "echo_id"))
        message.echoId = asText(*echo);
    return message;
}

Json ChatwootMessage::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["content"] = content ? Json(content->toStdString()) : Json();
    json["message_type"] = messageType;
    json["created_at"] = createdAt.toStdString();
    json["attachments"] = attachments;
    // Nested under "sender" because fromJson looks for the name there.
    if (senderName)
        json["sender"] = Json{{"name", senderName->toStdString()}};
    if (echoId)
        json["echo_id"] = echoId->toStdString();
    return json;
}

}  // namespace tamsel
