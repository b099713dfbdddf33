#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

// A support ticket and its conversation, read from JSON or scraped from the
// panel's ticket page. JSON readers throw PanelFormatError.

struct SSPanelMetronTicket {
    qint64 id = 0;
    QString title;
    std::optional<QString> userName;
    std::optional<qint64> datetime;  // Unix seconds
    qint64 status = 1;               // 1 open, 0 closed

    static SSPanelMetronTicket fromJson(const Json &object);
    Json toJson() const;
};

struct SSPanelMetronTicketComment {
    std::optional<qint64> id;
    std::optional<QString> content;  // HTML
    std::optional<qint64> datetime;
    bool isAdmin = false;

    static SSPanelMetronTicketComment fromJson(const Json &object);
    // The content without markup, the four entities turned back, trimmed.
    QString plainContent() const;
    Json toJson() const;

    // Tags removed, then "&nbsp;", "&lt;", "&gt;" and "&amp;" turned back, in that order.
    static QString stripMarkup(const QString &html);
};

struct SSPanelMetronTicketDetail {
    SSPanelMetronTicket ticket;
    QList<SSPanelMetronTicketComment> comments;

    Json toJson() const;
};

}  // namespace tamsel
