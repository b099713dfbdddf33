/*
 * Turns the answers of both panel families into the ticket pages' shared records, and those
 * records into display texts and JSON. The from... functions settle the differences, such as
 * status values and missing fields, so that code using the records need not know which panel they
 * came from. List rows show dates through formatTicketTime, messages through the shorter
 * formatMessageTime.
 */
#include "screens/support/tickets/TicketRecords.h"

#include "net/metron/SSPanelMetronTicket.h"
#include "net/v2board/PanelJson.h"
#include "net/v2board/TicketInfo.h"
#include "util/DateText.h"

#include <QDateTime>

namespace tamsel {
namespace {

// SSPanel-Metron stores 1 for open and 0 for closed.
qint64 fromMetronStatus(qint64 status)
{
    // Only 0 becomes closed: 0 gives 1, 1 gives 0, and another value such as 2 also counts as
    // open.
    return status == 0 ? 1 : 0;
}

}  // namespace

QString formatTicketTime(const std::optional<qint64> &seconds)
{
    return seconds ? formatDateTime(*seconds) : QString();
}

QString formatMessageTime(const std::optional<qint64> &seconds)
{
    if (!seconds)
        return QString();
    // fromSecsSinceEpoch yields local time, so the same message reads differently in another time
    // zone; the year is left out.
    return QDateTime::fromSecsSinceEpoch(*seconds).toString(QStringLiteral("MM-dd HH:mm"));
}

TicketListEntry TicketListEntry::fromTicketInfo(const TicketInfo &ticket)
{
    TicketListEntry e;
    // A missing id becomes 0, and a missing status below becomes 0, which means open. hasNewReply
    // keeps its default false for this panel.
    e.id = ticket.id.value_or(0);
    e.subject = ticket.subject;
    e.preview = ticket.message;
    e.status = ticket.status.value_or(0);
    e.createdAt = ticket.createdAt;
    e.updatedAt = ticket.updatedAt;
    return e;
}

TicketListEntry TicketListEntry::fromMetronTicket(const SSPanelMetronTicket &ticket,
                                                  const std::optional<QString> &userName)
{
    TicketListEntry e;
    e.id = ticket.id;
    e.subject = ticket.title;
    e.status = fromMetronStatus(ticket.status);
    e.createdAt = ticket.datetime;
    // This ticket has a single time, which fills both fields, so timeText shows it either way.
    e.updatedAt = ticket.datetime;
    const QString mine = userName.value_or(QString());
    const QString last = ticket.userName.value_or(QString());
    // With user "ann" and last name "support" this is true; with "ann" twice it is false. When
    // either name is missing there is nothing to compare, and no reply is reported.
    e.hasNewReply = !mine.isEmpty() && !last.isEmpty() && mine != last;
    return e;
}

QString TicketListEntry::timeText() const
{
    const QString updated = formatTicketTime(updatedAt);
    // An entry with neither time gives an empty text.
    return updated.isEmpty() ? formatTicketTime(createdAt) : updated;
}

Json TicketListEntry::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["subject"] = subject.toStdString();
    j["preview"] = PanelJson::orNull(preview);
    j["status"] = status;
    j["createdAt"] = PanelJson::orNull(createdAt);
    j["updatedAt"] = PanelJson::orNull(updatedAt);
    j["hasNewReply"] = hasNewReply;
    j["timeText"] = timeText().toStdString();
    return j;
}

TicketConversationMessage TicketConversationMessage::fromTicketMessage(const TicketMessage &message)
{
    return {message.message.value_or(QString()), message.isMe, message.createdAt};
}

TicketConversationMessage TicketConversationMessage::fromMetronComment(const SSPanelMetronTicketComment &comment)
{
    // The comment tells only whether an admin wrote it, so any other author counts as the user.
    return {comment.plainContent(), !comment.isAdmin, comment.datetime};
}

Json TicketConversationMessage::toJson() const
{
    Json j = Json::object();
    j["text"] = text.toStdString();
    j["isMine"] = isMine;
    j["time"] = PanelJson::orNull(time);
    j["timeText"] = timeText().toStdString();
    return j;
}

TicketConversation TicketConversation::fromTicketDetail(const TicketDetail &detail)
{
    TicketConversation c;
    c.subject = detail.ticket.subject;
    // A missing id stays missing here, unlike in a list entry, where it turns into 0.
    c.id = detail.ticket.id;
    c.status = detail.ticket.status.value_or(0);
    for (const TicketMessage &m : detail.messages)
        c.messages << TicketConversationMessage::fromTicketMessage(m);
    return c;
}

TicketConversation TicketConversation::fromMetronDetail(const SSPanelMetronTicketDetail &detail)
{
    TicketConversation c;
    c.subject = detail.ticket.title;
    c.id = detail.ticket.id;
    // Converted as in the list entry, since isClosed() tests for 1 on both panels.
    c.status = fromMetronStatus(detail.ticket.status);
    for (const SSPanelMetronTicketComment &comment : detail.comments)
        c.messages << TicketConversationMessage::fromMetronComment(comment);
    return c;
}

Json TicketConversation::toJson() const
{
    Json list = Json::array();
    for (const TicketConversationMessage &m : messages)
        list.push_back(m.toJson());
    Json j = Json::object();
    j["subject"] = subject.toStdString();
    j["id"] = PanelJson::orNull(id);
    j["status"] = status;
    j["messages"] = std::move(list);
    return j;
}

}  // namespace tamsel
