#pragma once

#include "connection/ProxyNode.h"
#include "util/Json.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace tamsel {

// The user's subscription as the node screen and the connection use it.
// Made only through the three named makers below.
struct Subscription {
    QString id;
    QString name;
    QList<ProxyNode> nodes;
    QDateTime expireDate;
    qint64 trafficUsed = 0;   // bytes
    qint64 trafficLimit = 0;  // bytes
    bool isActive = false;
    std::optional<QString> fetchUrl;  // the URL asked for, when there was one
    QMap<QString, QString> headers;   // the custom request headers sent with it

    // 10^11 bytes, the limit a fetched subscription is shown with.
    static constexpr qint64 kFetchedTrafficLimit = 100000000000;

    // "sub_real": freshly fetched and parsed, valid for 30 days from `now`.
    static Subscription real(QList<ProxyNode> nodes, const QDateTime &now, const QString &fetchUrl,
                             QMap<QString, QString> headers);
    // "sub_cached": parsed from the cached text; an empty URL counts as none.
    static Subscription cached(QList<ProxyNode> nodes, const QDateTime &now, const std::optional<QString> &fetchUrl,
                               QMap<QString, QString> headers);
    // "sub_empty": no nodes, expired at `now`, inactive.
    static Subscription empty(const QDateTime &now);

    // "id", "name", "nodes", "expireDate" (ISO 8601 with milliseconds),
    // "trafficUsed", "trafficLimit", "isActive"; no URL, no headers.
    Json toJson() const;

    bool operator==(const Subscription &) const = default;
};

}  // namespace tamsel
