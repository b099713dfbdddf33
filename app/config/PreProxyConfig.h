#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

// A core proxy through which the client's own panel traffic may run.
struct PreProxyNode {
    QString name = {};
    QString type = QStringLiteral("ss");
    QString server = {};
    qint64 port = 0;
    std::optional<QString> cipher = std::nullopt;
    std::optional<QString> password = std::nullopt;
    std::optional<QString> uuid = std::nullopt;
    bool udp = true;
    Json extra = Json::object();  // every other key, passed on to the core as it is

    bool isUsable() const { return !server.isEmpty() && port >= 1; }

    // Throws ConfigReadError on a member of the wrong type. A "dialer-proxy"
    // key is dropped, not kept in extra.
    static PreProxyNode fromJson(const Json &object);
    // A node written as one flow-style text, "{name: a, port: 443, udp: false}";
    // nothing when it cannot be read.
    static std::optional<PreProxyNode> fromFlowText(const QString &text);
    Json toJson() const;
    // The core's proxy entry: the keys of toJson under the given entry name.
    Json toCoreProxyMap(const QString &entryName) const;
};

struct PreProxyConfig {
    bool enabled = false;
    bool forced = false;
    QList<PreProxyNode> nodes = {};  // usable nodes only

    bool isActive() const { return enabled && !nodes.isEmpty(); }
    // Forced only counts when there is a pre-proxy to force.
    bool isMandatory() const { return forced && isActive(); }

    // Fails only on its own level; each bad node is skipped by itself.
    static PreProxyConfig fromJson(const Json *value);
    Json toJson() const;
};

}  // namespace tamsel
