/*
 * Turns server chat records into what the page displays. ChatMessage::fromChatwoot() copies the
 * plain fields, reads the time and passes the raw attachment JSON through chatAttachments(), which
 * drops entries it can't use. The two text helpers format a message's time in the local zone and
 * hold no state.
 */
#include "screens/support/chat/ChatMessages.h"

#include "util/Log.h"

namespace tamsel {

namespace {

// A missing key gives nullopt, and a value that is not a string is turned into text, so a numeric
// file name still shows.
std::optional<QString> textOf(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return asText(*value);
    return textForm(*value);
}

}  // namespace

QList<ChatAttachment> chatAttachments(const Json &attachments)
{
    QList<ChatAttachment> kept;
    if (!attachments.is_array())
        return kept;
    for (const Json &item : attachments) {
        if (!item.is_object()) {
            appLog(QStringLiteral("[Chatwoot] 无法解析附件: not an object"));
            continue;
        }
        const std::optional<QString> type = textOf(item, "file_type");
        const std::optional<QString> url = textOf(item, "data_url");
        appLog(QStringLiteral("[Chatwoot] 附件: fileType=%1, dataUrl=%2...")
                   .arg(type.value_or(QStringLiteral("null")), url ? url->left(50) : QStringLiteral("null")));
        // A missing type equals neither text and is dropped too. So "image" without a URL goes,
        // "video" with one goes, and "file" with one stays.
        if (!url || (type != u"image" && type != u"file"))
            continue;
        kept.append({*type, *url, textOf(item, "file_name")});
    }
    return kept;
}

ChatMessage ChatMessage::fromChatwoot(const ChatwootMessage &message, const QDateTime &now)
{
    appLog(QStringLiteral("[Chatwoot] 解析消息 id=%1, attachments=%2")
               .arg(message.id)
               .arg(message.attachments.is_array() ? qsizetype(message.attachments.size()) : 0));
    // echoId stays unset here, so looking up an echo id in the page's list finds the user's local
    // copy and not a server message.
    ChatMessage shown;
    shown.id = message.id;
    shown.content = message.content;
    shown.fromUser = !message.isFromAgent();
    const QDateTime created = QDateTime::fromString(message.createdAt, Qt::ISODateWithMs);
    shown.createdAt = created.isValid() ? created.toLocalTime() : now;
    shown.attachments = chatAttachments(message.attachments);
    appLog(QStringLiteral("[Chatwoot] 解析到 %1 个附件").arg(shown.attachments.size()));
    return shown;
}

QString chatDayLabel(const QDateTime &createdAt, const QDateTime &now, const QString &today, const QString &yesterday)
{
    // Local calendar dates are compared, not elapsed time. With now at 09:00 on the 10th, 23:59 on
    // the 9th is yesterday though only nine hours old, and the 8th is written out as a date.
    const QDate day = createdAt.toLocalTime().date();
    if (day == now.toLocalTime().date())
        return today;
    if (day == now.addSecs(-24 * 3600).toLocalTime().date())
        return yesterday;
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString chatTimeText(const QDateTime &createdAt)
{
    return createdAt.toLocalTime().toString(QStringLiteral("HH:mm"));
}

}  // namespace tamsel
