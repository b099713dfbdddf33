/*
 * Sends the support ticket requests through call and callAction, each with its own log prefixes
 * and failure text. The lookups are GET requests without a body; the changes build a JSON object
 * and move it into a POST. reply and close give back just a bool, so a caller that wants the
 * ticket's new state has to fetch it again.
 */
#include "net/v2board/TicketApi.h"

#include "net/v2board/PanelLists.h"

namespace tamsel {

QCoro::Task<ApiResult<QList<TicketInfo>>> TicketApi::fetch()
{
    return call<QList<TicketInfo>>(Send::get, QStringLiteral("api/v1/user/ticket/fetch"), Json(), true,
                                   [](const Json &d) { return readPanelList<TicketInfo>(d, &TicketInfo::fromJson); },
                                   {std::nullopt, QStringLiteral("[TicketApi.fetch] Error: "),
                                    QStringLiteral("获取工单列表失败，请稍后重试"),
                                    QStringLiteral("[TicketApi.fetch] Response: ")});
}

QCoro::Task<ApiResult<TicketDetail>> TicketApi::getDetail(qint64 id)
{
    // Same path as the list request; the id in the query asks for one ticket, so a reader for a
    // single record replaces the list reader.
    return call<TicketDetail>(
        Send::get, QStringLiteral("api/v1/user/ticket/fetch?id=%1").arg(id), Json(), true, &TicketDetail::fromJson,
        {std::nullopt, QStringLiteral("[TicketApi.getDetail] Error: "), QStringLiteral("获取工单详情失败，请稍后重试"),
         QStringLiteral("[TicketApi.getDetail] Response: ")});
}

QCoro::Task<ApiResult<TicketInfo>> TicketApi::create(qint64 level, QString message, QString subject)
{
    Json b = Json::object();
    b["subject"] = subject.toStdString();
    b["message"] = message.toStdString();
    b["level"] = level;
    // The reader runs once the reply is in, when create has already returned its task. It must
    // therefore hold copies of subject and message, since captured references would dangle. They
    // are passed along with the reply so that the new ticket's record can be built from both.
    return call<TicketInfo>(
        Send::post, QStringLiteral("api/v1/user/ticket/save"), std::move(b), true,
        [subject, message](const Json &d) { return TicketInfo::fromCreationReply(d, subject, message); },
        {std::nullopt, QStringLiteral("[TicketApi.create] Error: "), QStringLiteral("创建工单失败，请稍后重试"),
         QStringLiteral("[TicketApi.create] Response: ")});
}

QCoro::Task<ApiResult<bool>> TicketApi::reply(QString message, qint64 id)
{
    Json b = Json::object();
    b["id"] = id;
    b["message"] = message.toStdString();
    return callAction(Send::post, QStringLiteral("api/v1/user/ticket/reply"), std::move(b), true,
                      {std::nullopt, QStringLiteral("[TicketApi.reply] Error: "),
                       QStringLiteral("回复工单失败，请稍后重试"), QStringLiteral("[TicketApi.reply] Response: ")});
}

QCoro::Task<ApiResult<bool>> TicketApi::close(qint64 id)
{
    Json b = Json::object();
    b["id"] = id;
    return callAction(
        Send::post, QStringLiteral("api/v1/user/ticket/close"), std::move(b), true,
        {std::nullopt, QStringLiteral("[TicketApi.close] Error: "), QStringLiteral("关闭工单失败，请稍后重试"), {}});
}

}  // namespace tamsel
