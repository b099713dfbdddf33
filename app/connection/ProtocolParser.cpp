/*
 * Turns subscription text into proxy nodes, from Clash YAML or from a list of share links. For
 * YAML it tries one-line entries by regular expression first, then a real YAML reader, then a
 * split into text blocks; the last two share one block reader. For links, the prefix picks a
 * reader, and most readers share one URI splitter and add only their protocol's parameters. A bad
 * entry is logged and dropped without stopping the rest. A node's position is the count of nodes
 * already accepted, so ids stay consecutive.
 */
#include "connection/ProtocolParser.h"

#include "connection/Base64Text.h"
#include "connection/LinkText.h"
#include "util/Log.h"
#include "util/Text.h"
#include "util/YamlReader.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <exception>
#include <string>

namespace tamsel {

namespace {

// The node patterns are written with the ECMAScript meaning of "\s": every
// Unicode blank and line break, where PCRE takes ASCII only ("\w" and "\d"
// are ASCII in both).
QString ecmaScriptPattern(const char *pattern)
{
    // Written without brackets so that it also fits into a class that is already open: "\s*"
    // becomes "[\s…]*", while "[^\s,]" becomes "[^\s…,]".
    static const QString blanks = QStringLiteral(
        "\\s\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
    QString out;
    bool inClass = false;
    for (const char *p = pattern; *p; ++p) {
        // Escapes are taken as pairs, so an escaped bracket never changes inClass. A backslash at
        // the very end has no partner and is copied as it is.
        if (*p == '\\' && p[1]) {
            if (p[1] == 's') {
                out += inClass ? blanks : QLatin1Char('[') + blanks + QLatin1Char(']');
            } else {
                out += QLatin1Char(p[0]);
                out += QLatin1Char(p[1]);
            }
            ++p;
            continue;
        }
        if (*p == '[')
            inClass = true;
        else if (*p == ']')
            inClass = false;
        out += QLatin1Char(*p);
    }
    return out;
}

QRegularExpression compile(const char *pattern)
{
    QRegularExpression re(ecmaScriptPattern(pattern));
    // Q_ASSERT is active in debug builds only, so run a changed pattern there once; a release
    // build would not report a mistake here.
    Q_ASSERT(re.isValid());
    return re;
}

// The value patterns below are searched inside the remainder of a flow entry, so they do not
// depend on the order of its keys.
struct Patterns {
    QRegularExpression flowEntry = compile(
        R"(-\s*\{\s*name:\s*["']?([^"'},]+)["']?\s*,\s*type:\s*(\w+)\s*,\s*server:\s*([^\s,]+)\s*,\s*port:\s*(\d+)\s*,\s*([^}]+)\})");
    QRegularExpression cipher = compile(R"(cipher:\s*([^\s,}]+))");
    QRegularExpression password = compile(R"(password:\s*([^\s,}]+))");
    QRegularExpression uuid = compile(R"(uuid:\s*([^\s,}]+))");
    QRegularExpression udp = compile(R"(udp:\s*(true|false))");
    QRegularExpression alterId = compile(R"(alterId:\s*(\d+))");
    QRegularExpression network = compile(R"(network:\s*([^\s,}]+))");
    QRegularExpression tls = compile(R"(tls:\s*(true|false))");
    // Splits at a list dash indented by two to four blanks. The lookahead leaves the first word in
    // place, so after "\n  - name: A" the next piece starts with "name: A".
    QRegularExpression blockSplit = compile(R"(\n\s{2,4}-\s*(?:\n|\s+(?=\w)))");
};

const Patterns &patterns()
{
    // Compiled on the first call and shared from then on; the language makes this initialization
    // happen once, even with several threads.
    static const Patterns compiled;
    return compiled;
}

std::string std8(const QString &s)
{
    return s.toStdString();
}

// UTF-8 of a text view, without a detour for plain ASCII.
std::string utf8(QStringView s)
{
    std::string out;
    out.reserve(std::size_t(s.size()));
    for (QChar c : s) {
        // The first character beyond ASCII drops what was gathered and converts the whole view at
        // once, so surrogate pairs are never split.
        if (c.unicode() >= 0x80)
            return s.toUtf8().toStdString();
        out += char(c.unicode());
    }
    return out;
}

// "vless:// (120 chars)": what a log line may say about a link.
QString linkSummary(const QString &line)
{
    // A link holds credentials, so only its scheme and length are given. The line must contain
    // "://": left(-1) would return all of it. Both uses in parse() meet this, one by testing for
    // it, the other because only a line with a known prefix can make a reader throw.
    return line.left(line.indexOf(QLatin1String("://"))) + QStringLiteral(":// (") + QString::number(line.size())
           + QStringLiteral(" chars)");
}

QString skipLine(const QString &name, const QString &server, int port)
{
    return QStringLiteral("跳过无效节点: ") + name + QStringLiteral(" (server=") + server + QStringLiteral(", port=")
           + QString::number(port) + QLatin1Char(')');
}

// Runs one reader body; a failure is logged with the reader's text and gives nothing.
template<typename Body>
std::optional<ProxyNode> guarded(const char *failureText, const Body &body)
{
    // Catches what derives from std::exception; anything else goes through to the caller. An empty
    // result from the body passes without a log line here.
    try {
        return body();
    } catch (const std::exception &e) {
        appLog(QString::fromUtf8(failureText) + errorText(e));
        return std::nullopt;
    }
}

// --- vmess ---

Json parseLinkJson(const QString &text)
{
    const std::string bytes = text.toStdString();
    // The parser calls this with the current depth while it reads. Throwing at the limit ends the
    // parse early, so a link made of thousands of "[" becomes an error instead of a huge nested
    // value.
    const Json::parser_callback_t depthGuard = [](int depth, Json::parse_event_t, Json &) {
        if (depth >= kMaxJsonDepth)
            throw LinkFormatError("FormatException: JSON nests too deep");
        return true;
    };
    try {
        // Nesting never exceeds the count of opening brackets: with fewer than the limit the guard
        // cannot fire, and the parser runs without calling it for every value.
        if (std::count_if(bytes.begin(), bytes.end(), [](char c) { return c == '[' || c == '{'; }) < kMaxJsonDepth)
            return Json::parse(bytes);
        // Brackets inside strings are counted too, so a shallow document can also come here; that
        // costs time but does not change the result.
        return Json::parse(bytes, depthGuard);
    } catch (const Json::parse_error &e) {
        // The parser's own message quotes the text it read.
        throw LinkFormatError("FormatException: Invalid JSON (at byte " + std::to_string(e.byte) + ")");
    }
}

// A member that must be a text when present.
std::optional<QString> textMember(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    // A wrong type fails the whole link: a vmess "id" given as a number throws instead of being
    // converted.
    if (!value->is_string())
        throw LinkFormatError(
            QStringLiteral("TypeError: \"%1\" is %2, not String").arg(QLatin1String(key), jsonTypeName(*value)));
    return QString::fromStdString(value->get_ref<const std::string &>());
}

// --- URI links ---

struct LinkUri {
    // The raw form is kept because decoding must wait until the reader has split the text;
    // parseTuic depends on this.
    QString userInfo;  // as written
    QString host;
    // Stays 0 when the link names no port.
    int port = 0;
    Json query = Json::object();
    QString fragment;  // as written
};

bool isIpv6Character(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' || c == u'.';
}

// A query part decoded as UTF-8; one without escapes goes straight from the view.
std::string queryText(QStringView text)
{
    // "+" also sends the text to the decoder, since in a query it can stand for a blank.
    const bool plain = std::none_of(text.begin(), text.end(), [](QChar c) { return c == u'%' || c == u'+'; });
    return plain ? utf8(text) : std8(percentDecodeOrKeep(text, true));
}

Json readQuery(QStringView query)
{
    Json params = Json::object();
    for (QStringView element : query.split(u'&')) {
        // Splits at the first "=", so "a=b=c" gives "b=c" for a. An element without a name, as in
        // "=x" or "&&", is skipped, and "flag" alone becomes an empty text.
        const qsizetype eq = element.indexOf(u'=');
        if (eq == 0 || element.isEmpty())
            continue;
        std::string key = queryText(eq < 0 ? element : element.left(eq));
        // A repeated key keeps its last value. Every value is stored as text, which the readers
        // rely on when they fetch one as a string.
        params[std::move(key)] = eq < 0 ? std::string() : queryText(element.mid(eq + 1));
    }
    return params;
}

// scheme://[userinfo@]host[:port][/path][?query][#fragment]
LinkUri readLinkUri(const QString &line)
{
    LinkUri uri;
    const qsizetype start = line.indexOf(QLatin1String("://")) + 3;
    qsizetype end = line.size();
    // The fragment goes first because it may itself contain "?" or "/"; the later steps then
    // compare their hits with the shrunken end.
    const qsizetype hash = line.indexOf(u'#', start);
    if (hash >= 0) {
        uri.fragment = line.mid(hash + 1);
        end = hash;
    }
    const qsizetype question = line.indexOf(u'?', start);
    if (question >= 0 && question < end) {
        uri.query = readQuery(QStringView(line).mid(question + 1, end - question - 1));
        end = question;
    }
    // A slash beyond end belongs to the query or fragment and is ignored. The path itself is not
    // kept.
    qsizetype authorityEnd = line.indexOf(u'/', start);
    if (authorityEnd < 0 || authorityEnd > end)
        authorityEnd = end;
    const QStringView authority = QStringView(line).mid(start, authorityEnd - start);
    // The last "@" separates the host, so an unescaped one in the credentials stays with them:
    // "a@b@host" gives "a@b" and "host".
    const qsizetype at = authority.lastIndexOf(u'@');
    qsizetype hostStart = start;
    QStringView hostPort = authority;
    if (at >= 0) {
        uri.userInfo = authority.left(at).toString();
        hostPort = authority.mid(at + 1);
        // hostStart keeps the offset within the whole line, because the error texts below give
        // positions counted from 1 in the link.
        hostStart += at + 1;
    }

    QStringView portText;
    qsizetype portStart = 0;
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        const QStringView address = close < 0 ? QStringView() : hostPort.mid(1, close - 1);
        // Requires a closing bracket and at least one colon, so a name or a plain IPv4 address in
        // brackets is refused.
        if (close < 0 || !address.contains(u':') || !std::all_of(address.begin(), address.end(), isIpv6Character))
            throw LinkFormatError(
                QStringLiteral("FormatException: Invalid IPv6 address (at character %1)").arg(hostStart + 1));
        // Stored without the brackets and in lower case.
        uri.host = address.toString().toLower();
        const QStringView rest = hostPort.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            throw LinkFormatError(
                QStringLiteral("FormatException: Invalid port (at character %1)").arg(hostStart + close + 2));
        // Drops the colon. With nothing after the bracket the text is empty and the port stays 0.
        portText = rest.mid(1);
        portStart = hostStart + close + 2;
    } else {
        // Without brackets the first colon ends the host, so an IPv6 address must be bracketed:
        // "2001:db8::1" would give the port text "db8::1" and throw below.
        const qsizetype colon = hostPort.indexOf(u':');
        uri.host = (colon < 0 ? hostPort : hostPort.left(colon)).toString().toLower();
        if (colon >= 0) {
            portText = hostPort.mid(colon + 1);
            portStart = hostStart + colon + 1;
        }
    }
    // "host" and "host:" both leave the port at 0; only a text that is present but unreadable is
    // an error.
    if (!portText.isEmpty()) {
        // isDigit() alone accepts digits of other scripts; the limit of 0x80 leaves 0 to 9. Signs
        // and blanks are refused as well.
        const bool digits =
            std::all_of(portText.begin(), portText.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
        const std::optional<int> port = digits ? readDecimalInt(portText) : std::nullopt;
        if (!port)
            throw LinkFormatError(QStringLiteral("FormatException: Invalid port (at character %1)").arg(portStart + 1));
        uri.port = usablePort(port);
    }
    return uri;
}

// The common part of the URI readers; `fill` sets uuid and the added parameters.
std::optional<ProxyNode> readUriLink(const QString &line, int position, const char *type, const char *failureText,
                                     void (*fill)(const LinkUri &, ProxyNode &))
{
    return guarded(failureText, [&]() -> std::optional<ProxyNode> {
        const LinkUri uri = readLinkUri(line);
        ProxyNode node;
        node.id = QString::number(position);
        // The default name is used only when the fragment is empty.
        node.name = percentDecodeOrKeep(uri.fragment.isEmpty() ? defaultNodeName(position) : uri.fragment);
        node.type = QString::fromLatin1(type);
        node.server = uri.host;
        node.port = uri.port;
        // The whole query goes in first, so parameters that no reader knows are kept, and fill can
        // then add to them or replace them.
        node.additionalParams = uri.query;
        fill(uri, node);
        return node;
    });
}

void copyIfPresent(Json &params, const Json &query, const char *from, const char *to)
{
    // The value is copied under the new name; its old name stays in params as well. A missing
    // source leaves the target as it was.
    if (const Json *v = member(query, from))
        params[to] = *v;
}

void markInsecure(Json &params, const Json &query)
{
    // Turns the accepted spellings into one boolean, replacing a text such as "1" under the same
    // key. It never writes false, so without a match the parameters stay untouched.
    if (ProtocolParser::isInsecure(query))
        params["skip-cert-verify"] = true;
}

// --- YAML ---

QString firstGroup(const QRegularExpression &re, const QString &text)
{
    const QRegularExpressionMatch m = re.match(text);
    // The patterns used with this need at least one character in the group, so an empty result
    // means that the key is absent.
    return m.hasMatch() ? m.captured(1) : QString();
}

std::optional<ProxyNode> readFlowEntry(const QRegularExpressionMatch &m, int position)
{
    const Patterns &p = patterns();
    const QString name = m.hasCaptured(1) ? m.captured(1).trimmed() : defaultNodeName(position);
    const QString type = m.hasCaptured(2) ? m.captured(2).toLower() : QStringLiteral("ss");
    const QString server = m.captured(3).trimmed();
    const int port = usablePort(readDecimalInt(m.captured(4)));
    // An entry without a server or with an unusable port gives no node, and its position goes to
    // the next one.
    if (server.isEmpty() || port == 0) {
        appLog(skipLine(name, server, port));
        return std::nullopt;
    }
    const QString rest = m.captured(5);
    const QString cipher = firstGroup(p.cipher, rest);
    const QString password = firstGroup(p.password, rest);
    const QString uuid = firstGroup(p.uuid, rest);

    Json params = Json::object();
    // The key is written only when the entry has it, so "not stated" stays distinct from false.
    if (const auto udp = p.udp.match(rest); udp.hasMatch())
        params["udp"] = udp.captured(1) == QLatin1String("true");
    if (const auto alterId = p.alterId.match(rest); alterId.hasMatch()) {
        const std::optional<int> value = readDecimalInt(alterId.captured(1));
        // The pattern allows a number of unlimited length, so reading it can still fail. The
        // exception drops this entry alone, because parseClashYamlLines catches around each match.
        if (!value)
            throw LinkFormatError("FormatException: Invalid alterId");
        params["alterId"] = *value;
    }
    if (const auto network = p.network.match(rest); network.hasMatch())
        params["network"] = std8(network.captured(1));
    if (const auto tls = p.tls.match(rest); tls.hasMatch())
        params["tls"] = tls.captured(1) == QLatin1String("true");

    ProxyNode node;
    node.id = QString::number(position);
    node.name = name;
    node.type = type;
    node.server = server;
    node.port = port;
    // One field carries the credential whichever key it came from; uuid wins over password.
    node.uuid = uuid.isEmpty() ? password : uuid;
    node.cipher = cipher;
    node.additionalParams = std::move(params);
    return node;
}

// A YAML mapping as "key: value" lines, nested values in their one-line form.
QString blockText(const Json &entry)
{
    // Brings a parsed mapping into the form that parseYamlProxyBlocks reads, so both YAML paths
    // share one set of rules. {"port": 443, "udp": true} becomes "port: 443" and "udp: true" on
    // two lines.
    std::string block;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (!block.empty())
            block += '\n';
        block += it.key();
        block += ": ";
        const Json &value = it.value();
        if (value.is_string())
            block += value.get_ref<const std::string &>();
        else if (value.is_number_integer())
            block += value.dump();
        else if (value.is_boolean())
            block += value.get<bool>() ? "true" : "false";
        else
            block += textForm(value).toStdString();
    }
    return QString::fromStdString(block);
}

QList<ProxyNode> readBlockFallback(const QString &text)
{
    const qsizetype start = text.indexOf(QLatin1String("proxies:"));
    if (start < 0) {
        appLog(QStringLiteral("未找到 proxies: 标记"));
        return {};
    }
    QString section = text.mid(start);
    qsizetype cut = section.size();
    // The leading line break limits these to keys at the start of a line. The nearest hit wins,
    // whatever order the sections have.
    for (const char *next : {"\nproxy-groups:", "\nrules:", "\nrule-providers:", "\nproxy-providers:"}) {
        const qsizetype at = section.indexOf(QLatin1String(next));
        if (at >= 0)
            cut = std::min(cut, at);
    }
    section.truncate(cut);

    // The first piece is the text before the first dash, with the "proxies:" heading, so it is
    // neither counted nor read.
    const QStringList pieces = section.split(patterns().blockSplit);
    appLog(QStringLiteral("找到 %1 个节点块").arg(pieces.size() - 1));
    QList<ProxyNode> nodes;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        try {
            // Caught for each piece, so one bad block does not lose those after it.
            if (std::optional<ProxyNode> node = ProtocolParser::parseYamlProxyBlocks(pieces[i], int(nodes.size())))
                nodes.append(std::move(*node));
        } catch (const std::exception &e) {
            appLog(QStringLiteral("解析多行节点失败: ") + errorText(e));
        }
    }
    appLog(QStringLiteral("从多行 YAML 成功解析 %1 个节点").arg(nodes.size()));
    return nodes;
}

std::optional<ProxyNode> readLink(const QString &line, int position)
{
    struct Reader {
        const char *prefix;
        std::optional<ProxyNode> (*read)(const QString &, int);
    };
    static const Reader readers[] = {
        {"ss://", &ProtocolParser::parseSs},
        {"vmess://", &ProtocolParser::parseVmess},
        {"vless://", &ProtocolParser::parseVless},
        {"trojan://", &ProtocolParser::parseTrojan},
        {"hysteria2://", &ProtocolParser::parseHysteria2},
        {"hy2://", &ProtocolParser::parseHysteria2},
        {"hysteria://", &ProtocolParser::parseHysteria},
        {"tuic://", &ProtocolParser::parseTuic},
        {"anytls://", &ProtocolParser::parseAnytls},
    };
    for (const Reader &reader : readers) {
        if (line.startsWith(QLatin1String(reader.prefix)))
            return reader.read(line, position);
    }
    // An unknown scheme gives nothing instead of throwing; parse() then logs it if the line looks
    // like a link.
    return std::nullopt;
}

}  // namespace

QList<ProxyNode> ProtocolParser::parse(const QString &text)
{
    // Either marker anywhere in the text selects the YAML path, and the text is then not searched
    // for links.
    if (text.contains(QLatin1String("proxies:")) || text.contains(QLatin1String("mixed-port:"))) {
        appLog(QStringLiteral("检测到 Clash YAML 配置格式，使用 YAML 解析器"));
        return parseClashYamlLines(text);
    }
    QList<ProxyNode> nodes;
    qsizetype lineCount = 0;
    for (QStringView raw : QStringView(text).split(u'\n')) {
        ++lineCount;
        // Also removes the "\r" that a Windows line end leaves after the split.
        const QStringView trimmed = raw.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QString line = trimmed.toString();
        std::optional<ProxyNode> node;
        try {
            node = readLink(line, int(nodes.size()));
        } catch (const std::exception &e) {
            appLog(QStringLiteral("[ProtocolParser] ❌ 解析异常: ") + linkSummary(line) + QStringLiteral(", 错误: ")
                   + errorText(e));
            continue;
        }
        if (node) {
            nodes.append(std::move(*node));
        } else if (line.contains(QLatin1String("://"))) {
            // Lines without "://", such as remarks, are passed over silently.
            appLog(QStringLiteral("[ProtocolParser] ⚠️ 解析返回 null: ") + linkSummary(line));
        }
    }
    appLog(QStringLiteral("[ProtocolParser] ✅ 成功解析 %1 个节点 (共 %2 行)").arg(nodes.size()).arg(lineCount));
    return nodes;
}

QList<ProxyNode> ProtocolParser::parseClashYamlLines(const QString &text)
{
    QList<ProxyNode> nodes;
    // The matches are independent of each other, so text between entries or an entry in another
    // form is simply stepped over.
    QRegularExpressionMatchIterator it = patterns().flowEntry.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        try {
            if (std::optional<ProxyNode> node = readFlowEntry(m, int(nodes.size()))) {
                appLog(QStringLiteral("成功解析节点: ") + node->name + QStringLiteral(" (") + node->type
                       + QLatin1Char(')'));
                nodes.append(std::move(*node));
            }
        } catch (const std::exception &e) {
            appLog(QStringLiteral("解析 YAML 节点失败: ") + errorText(e));
        }
    }
    // One accepted node is enough to stop here; the slower YAML reading runs only when this pass
    // found none.
    if (!nodes.isEmpty()) {
        appLog(QStringLiteral("从 Clash YAML 成功解析 %1 个节点").arg(nodes.size()));
        return nodes;
    }
    appLog(QStringLiteral("单行格式未匹配，尝试多行 YAML 格式解析..."));
    return parseClashYaml(text);
}

QList<ProxyNode> ProtocolParser::parseClashYaml(const QString &text)
{
    // Stays empty when the reader throws YamlError, which leads to the text fallback at the end.
    std::optional<Json> document;
    try {
        document = YamlReader::read(text);
    } catch (const YamlError &e) {
        appLog(QStringLiteral("YAML 解析器失败，回退到正则: ") + errorText(e));
    }
    const Json *proxies = document ? member(*document, "proxies") : nullptr;
    if (proxies && proxies->is_array()) {
        appLog(QStringLiteral("YAML 解析器找到 %1 个节点").arg(proxies->size()));
        QList<ProxyNode> nodes;
        for (const Json &entry : *proxies) {
            // List items that are not mappings cannot describe a node.
            if (!entry.is_object())
                continue;
            try {
                if (std::optional<ProxyNode> node = parseYamlProxyBlocks(blockText(entry), int(nodes.size())))
                    nodes.append(std::move(*node));
            } catch (const std::exception &e) {
                appLog(QStringLiteral("解析 YAML 节点失败: ") + errorText(e));
            }
        }
        if (!nodes.isEmpty()) {
            appLog(QStringLiteral("从 YAML 解析器成功解析 %1 个节点").arg(nodes.size()));
            return nodes;
        }
    }
    // Reached when the text is not readable as YAML, has no proxies list, or its list gave no
    // usable node.
    return readBlockFallback(text);
}

// Works for a block cut out of the text and for one built by blockText. The table holds views into
// the block, so whatever goes into the node is copied out as a string.
std::optional<ProxyNode> ProtocolParser::parseYamlProxyBlocks(const QString &block, int position)
{
    // The flat table of the block; a later line with the same key replaces the value.
    QVarLengthArray<std::pair<QStringView, QStringView>, 32> fields;
    for (QStringView line : QStringView(block).tokenize(u'\n')) {
        // Only the first colon separates, so a value may contain more: "server: ::1" gives "::1".
        // Lines without a colon are skipped.
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QStringView key = line.left(colon).trimmed();
        QStringView value = line.mid(colon + 1).trimmed();
        // The size test keeps a lone quote from counting as both ends. One matching pair is
        // removed, and escapes inside are left as written.
        if (value.size() >= 2
            && ((value.front() == u'\'' && value.back() == u'\'') || (value.front() == u'"' && value.back() == u'"')))
            value = value.mid(1, value.size() - 2);
        // A key starting with "-" belongs to a list item, so the flat block ends there and what
        // was gathered so far is used.
        if (key.isEmpty() || key.startsWith(u'-'))
            break;
        auto same = std::find_if(fields.begin(), fields.end(), [&](const auto &f) { return f.first == key; });
        if (same != fields.end())
            same->second = value;
        else
            fields.append({key, value});
    }
    auto find = [&](const char *key) -> const QStringView * {
        const QLatin1String name(key);
        for (const auto &[k, v] : fields) {
            if (k == name)
                return &v;
        }
        return nullptr;
    };
    auto text = [&](const char *key) {
        const QStringView *v = find(key);
        // Absent and empty look the same here; callers that need the difference use find().
        return v ? v->toString() : QString();
    };

    const QStringView *nameField = find("name");
    const QString name = nameField ? nameField->toString() : defaultNodeName(position);
    const QStringView *typeField = find("type");
    const QString type = typeField ? typeField->toString().toLower() : QStringLiteral("ss");
    const QString server = text("server");
    const QStringView *portField = find("port");
    const int port = portField ? usablePort(readDecimalInt(*portField)) : 0;
    if (server.isEmpty() || port == 0) {
        appLog(skipLine(name, server, port));
        return std::nullopt;
    }

    Json params = Json::object();
    auto copy = [&](const char *key) {
        if (const QStringView *v = find(key))
            params[key] = utf8(*v);
    };
    auto flag = [&](const char *key) {
        // Only the exact text "true" gives true; any other value gives false, and an absent key is
        // not written.
        if (const QStringView *v = find(key))
            params[key] = *v == QLatin1String("true");
    };
    // Each protocol takes over its own keys only; keys that neither these lists nor the shared
    // ones below name do not reach the node.
    if (type == QLatin1String("ssr")) {
        for (const char *key : {"obfs", "obfs-param", "protocol", "protocol-param"})
            copy(key);
    } else if (type == QLatin1String("vless")) {
        copy("flow");
        copy("servername");
        flag("skip-cert-verify");
        copy("client-fingerprint");
    } else if (type == QLatin1String("trojan")) {
        copy("sni");
        flag("skip-cert-verify");
    } else if (type == QLatin1String("hysteria2")) {
        for (const char *key : {"auth", "obfs", "obfs-password", "sni"})
            copy(key);
        flag("skip-cert-verify");
    }
    flag("udp");
    flag("tls");
    copy("network");
    if (const QStringView *alterId = find("alterId"))
        params["alterId"] = readDecimalInt(*alterId).value_or(0);
    // For a block from blockText, these hold the nested mapping in its one-line form, as text and
    // not as an object.
    copy("ws-opts");
    copy("grpc-opts");

    ProxyNode node;
    node.id = QString::number(position);
    node.name = name;
    node.type = type;
    node.server = server;
    node.port = port;
    const QStringView *uuid = find("uuid");
    // An empty uuid counts as absent, so the password takes its place.
    node.uuid = uuid && !uuid->isEmpty() ? uuid->toString() : text("password");
    node.cipher = text("cipher");
    node.additionalParams = std::move(params);
    return node;
}

std::optional<ProxyNode> ProtocolParser::parseSs(const QString &line, int position)
{
    return guarded("解析 SS 链接失败: ", [&]() -> std::optional<ProxyNode> {
        QString body = line.mid(5);
        QString name = defaultNodeName(position);
        if (const qsizetype hash = body.indexOf(u'#'); hash >= 0) {
            // An empty fragment keeps the default, as for the URI links: the core needs a name.
            if (hash + 1 < body.size())
                name = percentDecode(QStringView(body).mid(hash + 1));
            body.truncate(hash);
        }
        QString userPart;
        QString hostPart;
        // Without "@" the whole body is Base64 of "method:password@host:port". With it, only the
        // user part may be encoded.
        if (const qsizetype at = body.indexOf(u'@'); at < 0) {
            const QString decoded = decodeBase64Text(body);
            const qsizetype decodedAt = decoded.indexOf(u'@');
            if (decodedAt < 0)
                return std::nullopt;
            userPart = decoded.left(decodedAt);
            hostPart = decoded.mid(decodedAt + 1);
        } else {
            hostPart = body.mid(at + 1);
            const QStringView user = QStringView(body).left(at);
            // A colon is no Base64 character: such a user part is plain, and needs no failed decoding to tell.
            std::optional<QString> decoded;
            if (!user.contains(u':')) {
                try {
                    // A failure here is no error: it means that the user part is plain, so it is
                    // caught on the spot and not left to guarded().
                    decoded = decodeBase64Text(user);
                } catch (const Base64Error &) {
                }
            }
            // Plain "method:password", percent-encoded as in any URI user-info.
            userPart = decoded ? *decoded : percentDecodeOrKeep(user);
        }
        // The first colon ends the method, so a password may contain colons: "m:a:b" gives "a:b".
        // In the host part the last one counts, because an IPv6 address has colons of its own.
        const qsizetype colon = userPart.indexOf(u':');
        const qsizetype portColon = hostPart.lastIndexOf(u':');
        if (colon < 0 || portColon < 0)
            return std::nullopt;

        ProxyNode node;
        node.id = QString::number(position);
        node.name = name;
        node.type = QStringLiteral("ss");
        node.server = hostPart.left(portColon);
        node.port = usablePort(readDecimalInt(QStringView(hostPart).mid(portColon + 1)));
        node.uuid = userPart.mid(colon + 1);
        node.cipher = userPart.left(colon);
        return node;
    });
}

std::optional<ProxyNode> ProtocolParser::parseVmess(const QString &line, int position)
{
    return guarded("解析 VMess 链接失败: ", [&]() -> std::optional<ProxyNode> {
        const Json object = parseLinkJson(decodeBase64Text(QStringView(line).mid(8)));
        if (!object.is_object())
            throw LinkFormatError(QStringLiteral("TypeError: the link holds %1, not Map").arg(jsonTypeName(object)));
        const std::optional<QString> ps = textMember(object, "ps");
        const std::optional<QString> add = textMember(object, "add");
        const std::optional<QString> id = textMember(object, "id");
        const std::optional<QString> scy = textMember(object, "scy");

        // Starts as a copy of the whole object, so unknown members are kept and the mapped names
        // below stand beside the original ones.
        Json params = object;
        copyIfPresent(params, object, "aid", "alterId");
        copyIfPresent(params, object, "net", "network");
        if (const Json *tls = member(object, "tls")) {
            // The text "tls" and a JSON true both become true. Any other value stays in params as
            // the link gave it.
            if ((tls->is_string() && tls->get_ref<const std::string &>() == "tls") || (tls->is_boolean() && *tls))
                params["tls"] = true;
        }
        copyIfPresent(params, object, "host", "ws-host");
        copyIfPresent(params, object, "path", "ws-path");

        ProxyNode node;
        node.id = QString::number(position);
        node.name = ps && !ps->isEmpty() ? *ps : defaultNodeName(position);
        node.type = QStringLiteral("vmess");
        node.server = add.value_or(QString());
        const Json *port = member(object, "port");
        // Going through the text form lets the port be written as 443 or as "443".
        node.port = port ? usablePort(readDecimalInt(textForm(*port))) : 0;
        node.uuid = id.value_or(QString());
        // Only an absent member gives "auto"; an empty text is taken over as it is.
        node.cipher = scy.value_or(QStringLiteral("auto"));
        node.additionalParams = std::move(params);
        return node;
    });
}

std::optional<ProxyNode> ProtocolParser::parseVless(const QString &line, int position)
{
    return readUriLink(line, position, "vless", "解析 VLESS 链接失败: ", [](const LinkUri &uri, ProxyNode &node) {
        node.uuid = percentDecodeOrKeep(uri.userInfo);
        // In the query "type" is the transport, not the protocol, so it goes to the key that the
        // YAML readers use too.
        copyIfPresent(node.additionalParams, uri.query, "type", "network");
        markInsecure(node.additionalParams, uri.query);
    });
}

std::optional<ProxyNode> ProtocolParser::parseTrojan(const QString &line, int position)
{
    return readUriLink(line, position, "trojan", "解析 Trojan 链接失败: ", [](const LinkUri &uri, ProxyNode &node) {
        node.uuid = percentDecodeOrKeep(uri.userInfo);
        // "peer" is a second name for the same setting and must not replace an "sni" that the link
        // gives.
        if (!member(uri.query, "sni"))
            copyIfPresent(node.additionalParams, uri.query, "peer", "sni");
        copyIfPresent(node.additionalParams, uri.query, "type", "network");
        markInsecure(node.additionalParams, uri.query);
    });
}

std::optional<ProxyNode> ProtocolParser::parseHysteria2(const QString &line, int position)
{
    // "hy2://" needs no rewriting: the link reader goes by "://", not by the scheme.
    return readUriLink(line, position, "hysteria2",
                       "解析 Hysteria2 链接失败: ", [](const LinkUri &uri, ProxyNode &node) {
                           node.uuid = percentDecodeOrKeep(uri.userInfo);
                           markInsecure(node.additionalParams, uri.query);
                       });
}

std::optional<ProxyNode> ProtocolParser::parseHysteria(const QString &line, int position)
{
    return readUriLink(line, position, "hysteria", "解析 Hysteria 链接失败: ", [](const LinkUri &uri, ProxyNode &node) {
        // The credential comes from the query here and not from the user part. readQuery stores
        // texts only, so fetching it as a string cannot meet another type.
        const Json *auth = member(uri.query, "auth");
        node.uuid = auth ? QString::fromStdString(auth->get<std::string>()) : QString();
        Json &params = node.additionalParams;
        if (!member(uri.query, "sni"))
            copyIfPresent(params, uri.query, "peer", "sni");
        markInsecure(params, uri.query);
        // Gives these settings the names under which the node carries them, beside the link's own.
        copyIfPresent(params, uri.query, "upmbps", "up");
        copyIfPresent(params, uri.query, "downmbps", "down");
        copyIfPresent(params, uri.query, "obfsParam", "obfs-password");
    });
}

std::optional<ProxyNode> ProtocolParser::parseTuic(const QString &line, int position)
{
    return readUriLink(line, position, "tuic", "解析 TUIC 链接失败: ", [](const LinkUri &uri, ProxyNode &node) {
        // Split first: an encoded ":" belongs to its piece.
        const QStringList pieces = uri.userInfo.split(u':');
        // Splitting an empty text still gives one piece, so first() has an element. "u%3Ax:pw"
        // gives "u:x" and "pw"; decoding before the split would have given three pieces.
        node.uuid = percentDecodeOrKeep(pieces.first());
        Json &params = node.additionalParams;
        // With a single piece the uuid serves as the password too.
        params["password"] = std8(pieces.size() >= 2 ? percentDecodeOrKeep(pieces[1]) : node.uuid);
        markInsecure(params, uri.query);
        // Only "1" becomes a boolean; any other value stays as query text.
        if (const Json *sni = member(uri.query, "disable_sni"); sni && *sni == "1")
            params["disable_sni"] = true;
    });
}

std::optional<ProxyNode> ProtocolParser::parseAnytls(const QString &line, int position)
{
    return readUriLink(line, position, "anytls", "解析 AnyTLS 链接失败: ", [](const LinkUri &uri, ProxyNode &node) {
        node.uuid = percentDecodeOrKeep(uri.userInfo);
        markInsecure(node.additionalParams, uri.query);
    });
}

bool ProtocolParser::isInsecure(const Json &params)
{
    // Compares exact texts, so a JSON boolean does not match; the queries passed in by
    // markInsecure hold texts only.
    auto is = [&](const char *key, const char *value) {
        const Json *v = member(params, key);
        return v && v->is_string() && v->get_ref<const std::string &>() == value;
    };
    return is("insecure", "1") || is("allowInsecure", "1") || is("allow_insecure", "1")
           || is("skip-cert-verify", "true") || is("skip-cert-verify", "1");
}

}  // namespace tamsel
