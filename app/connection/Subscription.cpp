/*
 * Builds the three kinds of subscription that a fetch can end with and turns one into JSON. The
 * real and cached makers differ in id, name and the handling of the URL. Both take nodes and
 * headers by value and move them in, and the time comes from the caller, so nothing here reads a
 * clock.
 */
#include "connection/Subscription.h"

namespace tamsel {

namespace {

constexpr int kValidDays = 30;

}  // namespace

Subscription Subscription::real(QList<ProxyNode> nodes, const QDateTime &now, const QString &fetchUrl,
                                QMap<QString, QString> headers)
{
    Subscription s;
    s.id = QStringLiteral("sub_real");
    s.name = QStringLiteral("我的订阅");
    s.nodes = std::move(nodes);
    s.expireDate = now.addDays(kValidDays);
    s.trafficLimit = kFetchedTrafficLimit;
    s.isActive = true;
    s.fetchUrl = fetchUrl;
    s.headers = std::move(headers);
    return s;
}

Subscription Subscription::cached(QList<ProxyNode> nodes, const QDateTime &now, const std::optional<QString> &fetchUrl,
                                  QMap<QString, QString> headers)
{
    Subscription s;
    s.id = QStringLiteral("sub_cached");
    s.name = QStringLiteral("我的订阅（缓存）");
    s.nodes = std::move(nodes);
    // Counted from `now`, not from the moment the text was saved, so each load from the cache
    // starts a new 30 days.
    s.expireDate = now.addDays(kValidDays);
    s.trafficLimit = kFetchedTrafficLimit;
    s.isActive = true;
    // An absent and an empty URL both leave fetchUrl unset, so later code has one case to test
    // instead of two.
    if (fetchUrl && !fetchUrl->isEmpty())
        s.fetchUrl = fetchUrl;
    s.headers = std::move(headers);
    return s;
}

Subscription Subscription::empty(const QDateTime &now)
{
    Subscription s;
    s.id = QStringLiteral("sub_empty");
    s.name = QStringLiteral("暂无订阅");
    s.expireDate = now;
    return s;
}

Json Subscription::toJson() const
{
    Json nodeList = Json::array();
    for (const ProxyNode &node : nodes)
        nodeList.push_back(node.toJson());
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    json["nodes"] = std::move(nodeList);
    json["expireDate"] = expireDate.toString(Qt::ISODateWithMs).toStdString();
    json["trafficUsed"] = trafficUsed;
    json["trafficLimit"] = trafficLimit;
    json["isActive"] = isActive;
    return json;
}

}  // namespace tamsel
