#pragma once

#include "net/metron/SSPanelMetronBaseApi.h"
#include "net/metron/SSPanelMetronTicket.h"

#include <QList>

#include <QCoro/QCoroTask>

namespace tamsel {

// The user's support tickets on an SSPanel-Metron panel: the list, one ticket
// from JSON or its scraped page, creation, replies and closing. None throws.
class SSPanelMetronTicketApi : public SSPanelMetronBaseApi {
public:
    static inline const QString kListPath = QStringLiteral(
        "/user/ajax_data/table/ticket?pagination[page]=1&pagination[perpage]=20&sort[sort]=desc&sort[field]=id");

    using SSPanelMetronBaseApi::SSPanelMetronBaseApi;

    QCoro::Task<SSPanelMetronResult<QList<SSPanelMetronTicket>>> fetch();
    QCoro::Task<SSPanelMetronResult<SSPanelMetronTicketDetail>> getDetail(qint64 id);
    // The new ticket's id.
    QCoro::Task<SSPanelMetronResult<qint64>> create(QString content, QString title);
    QCoro::Task<SSPanelMetronResult<bool>> reply(QString content, qint64 id);
    QCoro::Task<SSPanelMetronResult<bool>> close(qint64 id);

    static SSPanelMetronTicket parseTicketHtml(qint64 id, const QString &page);
    static QList<SSPanelMetronTicketComment> parseCommentsHtml(const QString &page,
                                                               const std::optional<QString> &ownerName);
    // "YYYY-MM-DD HH:MM:SS" as local time, in Unix seconds; none when it has another shape.
    static std::optional<qint64> parseLocalTime(const QString &text);
    // The user's text as one paragraph, with "&", "<" and ">" escaped.
    static QString paragraph(const QString &text);
};

}  // namespace tamsel
