/*
 * Turns the panel's ticket JSON into value types and writes them out again. Reading uses
 * snake_case keys and writing camelCase ones, so toJson output is not input for fromJson: its
 * times would be missed. A detail reply is one object gone over twice, first for the ticket's own
 * fields and then for the conversation held in the same "message" member.
 */
#include "net/v2board/TicketInfo.h"

#include "net/v2board/PanelJson.h"

namespace tamsel {

TicketInfo TicketInfo::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "ticket");
    TicketInfo t;
    t.id = P::intOrNone(json, "id");
    t.subject = P::textOrNone(json, "subject").value_or(QString());
    // "message" is either plain text or a conversation list, of which the first entry's text
    // stands for the ticket: [{"message":"Hi"},{"message":"Re"}] gives "Hi". An empty list or
    // another shape leaves it unset.
    if (const Json *m = member(json, "message")) {
        if (m->is_string()) {
            t.message = QString::fromStdString(m->get<std::string>());
        } else if (m->is_array() && !m->empty() && m->front().is_object()) {
            const Json *first = member(m->front(), "message");
            if (first && !first->is_null())
                t.message = textForm(*first);
        }
    }
    t.status = P::intOrNone(json, "status");
    t.createdAt = P::intOrNone(json, "created_at");
    t.updatedAt = P::intOrNone(json, "updated_at");
    // Neither value is stored; the calls matter only for their check of the member.
    P::expectInt(json, "level");
    P::expectInt(json, "reply_status");
    return t;
}

TicketInfo TicketInfo::fromCreationReply(const Json &data, const QString &subject, const QString &message)
{
    if (data.is_object())
        return fromJson(data);
    // The id, status and times stay unset here, so the result cannot be looked up by id.
    TicketInfo t;
    t.subject = subject;
    t.message = message;
    return t;
}

Json TicketInfo::toJson() const
{
    using P = PanelJson;
    Json j = Json::object();
    j["id"] = P::orNull(id);
    j["subject"] = subject.toStdString();
    j["message"] = P::orNull(message);
    j["status"] = P::orNull(status);
    j["createdAt"] = P::orNull(createdAt);
    j["updatedAt"] = P::orNull(updatedAt);
    return j;
}

TicketMessage TicketMessage::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "ticket message");
    TicketMessage m;
    m.id = P::intOrNone(json, "id");
    m.message = P::textOrNone(json, "message");
    m.isMe = P::trueOrOne(member(json, "is_me"));
    m.createdAt = P::intOrNone(json, "created_at");
    P::expectInt(json, "ticket_id");
    return m;
}

Json TicketMessage::toJson() const
{
    using P = PanelJson;
    Json j = Json::object();
    j["id"] = P::orNull(id);
    j["message"] = P::orNull(message);
    j["isMe"] = isMe;
    j["createdAt"] = P::orNull(createdAt);
    return j;
}

TicketDetail TicketDetail::fromJson(const Json &json)
{
    TicketDetail d;
    d.ticket = TicketInfo::fromJson(json);
    // Plain text leaves messages empty; it is then found only in ticket.message.
    if (const Json *m = member(json, "message"); m && m->is_array()) {
        for (const Json &e : *m)
            d.messages.append(TicketMessage::fromJson(e));
    }
    return d;
}

Json TicketDetail::toJson() const
{
    // Starting from an array makes an empty conversation [] instead of null.
    Json list = Json::array();
    for (const TicketMessage &m : messages)
        list.push_back(m.toJson());
    Json j = Json::object();
    j["ticket"] = ticket.toJson();
    j["messages"] = std::move(list);
    return j;
}

}  // namespace tamsel
