#pragma once

#include "connection/ProxyNode.h"
#include "util/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

// Turns a subscription text (Clash YAML, or share links one per line) into
// its nodes. Parsing never fails as a whole: what cannot be read is logged
// (the error kind and place, never the link, which carries credentials) and
// left out. Node ids count the accepted nodes only.
class ProtocolParser {
public:
    // YAML when the text holds "proxies:" or "mixed-port:" anywhere, else share links.
    static QList<ProxyNode> parse(const QString &text);

    // One-line flow entries ("- {name: ..., type: ..., server: ..., port: ..., ...}"),
    // handing over to parseClashYaml when none is found.
    static QList<ProxyNode> parseClashYamlLines(const QString &text);
    // The YAML reader over the "proxies" list, then the block fallback on the raw text.
    static QList<ProxyNode> parseClashYaml(const QString &text);
    // One node from "key: value" lines.
    static std::optional<ProxyNode> parseYamlProxyBlocks(const QString &block, int position);

    // One reader per scheme, from (line, position); each logs its own failure.
    static std::optional<ProxyNode> parseSs(const QString &line, int position);
    static std::optional<ProxyNode> parseVmess(const QString &line, int position);
    static std::optional<ProxyNode> parseVless(const QString &line, int position);
    static std::optional<ProxyNode> parseTrojan(const QString &line, int position);
    static std::optional<ProxyNode> parseHysteria2(const QString &line, int position);  // also "hy2://"
    static std::optional<ProxyNode> parseHysteria(const QString &line, int position);
    static std::optional<ProxyNode> parseTuic(const QString &line, int position);
    static std::optional<ProxyNode> parseAnytls(const QString &line, int position);

    // Whether link parameters (a map of texts) ask to skip certificate checks.
    static bool isInsecure(const Json &params);
};

}  // namespace tamsel
