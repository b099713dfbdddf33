#pragma once

#include "util/Json.h"

#include <QString>

namespace tamsel {

// One node of a subscription, as the parsers read it. Treated as a value:
// nothing changes a node once it is read.
struct ProxyNode {
    QString id;                              // the node's position among the accepted nodes of its text ("0", "1", ...)
    QString name;                            // display name; defaultNodeName when the source has none
    QString type;                            // the protocol in lower case ("ss", "vmess", "hysteria2", ...)
    QString server;                          // may be empty
    int port = 0;                            // 0 when the source has no readable port
    QString uuid;                            // UUID, password or auth text, depending on the type
    QString cipher;                          // "" where the type has none
    Json additionalParams = Json::object();  // texts, booleans and integers, in reading order

    // "id", "name", "type", "server", "port", "uuid", "cipher", "additionalParams" in this order.
    Json toJson() const;

    bool operator==(const ProxyNode &) const = default;
};

// "节点" followed by position + 1.
QString defaultNodeName(int position);

// The name under which the automatic node choice is stored.
inline constexpr char16_t kAutoSelectNodeName[] = u"自动选择";
bool isAutoSelectName(const QString &name);

// An information entry of a subscription that carries no usable server: no
// server, no port (`port` may be an integer, a text or null for absent; a text
// counts when it reads as a decimal integer, any other kind counts as absent),
// port 0, or a loopback or wildcard address.
bool isPlaceholderNode(const QString &server, const Json &port);

}  // namespace tamsel
