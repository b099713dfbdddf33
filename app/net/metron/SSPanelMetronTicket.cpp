/*
 * Converts support tickets and their comments between the panel's JSON and the app's own JSON, and
 * turns comment HTML into plain text. The fromJson readers take the panel's snake_case keys, while
 * toJson writes camelCase ones, so the output of toJson is not input for fromJson. A detail's
 * toJson builds on those of its ticket and comments, and a comment's adds plain text derived
 * through plainContent and stripMarkup.
 */
#include "net/metron/SSPanelMetronTicket.h"

#include "net/metron/SSPanelMetronBaseApi.h"
#include "net/v2board/PanelJson.h"

#include <QRegularExpression>

namespace tamsel {

namespace {

using Base = SSPanelMetronBaseApi;

}  // namespace

SSPanelMetronTicket SSPanelMetronTicket::fromJson(const Json &object)
{
    Base::objectOf(object);
    SSPanelMetronTicket t;
    t.id = Base::integer(object, "id").value_or(0);
    t.title = Base::text(object, "title").value_or(QString());
    t.userName = Base::text(object, "user_name");
    t.datetime = Base::integer(object, "datetime");
    // A ticket without a status counts as open.
    t.status = Base::integer(object, "status").value_or(1);
    // The values of these two reads are dropped, so the calls matter just for the error a badly
    // typed field can raise.
    Base::text(object, "user_pic");
    Base::integer(object, "caozuo");
    return t;
}

Json SSPanelMetronTicket::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["title"] = title.toStdString();
    j["userName"] = PanelJson::orNull(userName);
    j["datetime"] = PanelJson::orNull(datetime);
    j["status"] = status;
    return j;
}

SSPanelMetronTicketComment SSPanelMetronTicketComment::fromJson(const Json &object)
{
    Base::objectOf(object);
    SSPanelMetronTicketComment c;
    c.id = Base::integer(object, "id");
    c.content = Base::text(object, "content");
    // The older key is no more than a fallback: "comment" is read when "content" yields nothing,
    // and "created_at" likewise stands in for "datetime".
    if (!c.content)
        c.content = Base::text(object, "comment");
    c.datetime = Base::integer(object, "datetime");
    if (!c.datetime)
        c.datetime = Base::integer(object, "created_at");
    const Json *admin = member(object, "is_admin");
    // Accepts true or the integer 1; a missing field, 0 or the string "1" leaves the comment as
    // the user's.
    c.isAdmin = admin && ((admin->is_boolean() && admin->get<bool>()) || (isInteger(*admin) && *admin == 1));
    if (!Base::text(object, "commenter_name"))
        Base::text(object, "user_name");
    if (!Base::text(object, "commenter_pic"))
        Base::text(object, "user_pic");
    return c;
}

// Tags go first, or text such as "&lt;b&gt;" would become "<b>" and then be deleted. "&amp;" goes
// last, so "&amp;lt;" ends as "&lt;" and is not decoded twice.
QString SSPanelMetronTicketComment::stripMarkup(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = html;
    text.remove(tag);
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

QString SSPanelMetronTicketComment::plainContent() const
{
    return content ? stripMarkup(*content).trimmed() : QString();
}

Json SSPanelMetronTicketComment::toJson() const
{
    Json j = Json::object();
    // Absent optionals go through orNull, so their keys stay in the output.
    j["id"] = PanelJson::orNull(id);
    j["content"] = PanelJson::orNull(content);
    j["datetime"] = PanelJson::orNull(datetime);
    j["isAdmin"] = isAdmin;
    j["plainContent"] = plainContent().toStdString();
    return j;
}

Json SSPanelMetronTicketDetail::toJson() const
{
    Json list = Json::array();
    for (const SSPanelMetronTicketComment &c : comments)
        list.push_back(c.toJson());
    Json j = Json::object();
    j["ticket"] = ticket.toJson();
    j["comments"] = std::move(list);
    return j;
}

}  // namespace tamsel
