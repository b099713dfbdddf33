// The runtime-settings patches of ProxyConfigManager: text edits with
// ECMAScript-meaning patterns, each inside one top-level key block.
#include "core/DnsDefaults.h"
#include "core/EcmaRegex.h"
#include "core/ProxyConfigManager.h"
#include "core/YamlQuote.h"
#include "util/Log.h"

#include <QRegularExpression>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ProxyConfigManager] ");
// Forced on a new and an existing TUN block alike, whatever stack the text named before.
const QString kStack = QStringLiteral("gvisor");
// Written into a new TUN block, or into an existing one that has no dns-hijack key; a list already
// there stays as it is.
const QString kDnsHijack = QStringLiteral("any:53");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The enable line when it is the tun block's first key.
const EcmaRegex &tunEnableLine()
{
    static const EcmaRegex re(QStringLiteral("(tun:\\s*\\n\\s*enable:\\s*(?:true|false))"));
    return re;
}

// Keeps the captured line break and indentation and puts `value` after it.
EcmaRegex::Replacer keepPrefix(QString value)
{
    // The pattern in use must capture the break and blanks as its group 1. With "stack: gvisor" as
    // the value, "\n    stack: system" becomes "\n    stack: gvisor", still at its own depth.
    return [value = std::move(value)](const QRegularExpressionMatch &m) { return m.captured(1) + value; };
}

// The text with the block of `key` passed through `edit`; unchanged without a block.
template<typename Edit>
QString editBlock(const QString &text, const ProxyConfigManager::Block &block, Edit edit)
{
    // The edit sees nothing but the slice, so keys of the same name in other blocks, such as
    // another "enable:", cannot match. The offsets must come from this very text; a block found
    // before an earlier edit may no longer fit.
    const QString edited = edit(text.mid(block.start, block.end - block.start));
    return text.left(block.start) + edited + text.mid(block.end);
}

int indentationOf(const QString &line)
{
    // Counts leading whitespace characters, so a tab weighs as much as a blank.
    return int(line.size() - trimEcmaStart(line).size());
}

}  // namespace

const QStringList &ProxyConfigManager::blockedDnsMarkers()
{
    static const QStringList markers{
        QStringLiteral("cloudflare-dns"), QStringLiteral("1.1.1.1"), QStringLiteral("1.0.0.1"),
        QStringLiteral("dns.google"),     QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4"),
        QStringLiteral("quad9"),          QStringLiteral("9.9.9.9"), QStringLiteral("dns.adguard-dns.com"),
        QStringLiteral("dns.sb"),         QStringLiteral("opendns"), QStringLiteral("nextdns"),
    };
    return markers;
}

std::optional<ProxyConfigManager::Block> ProxyConfigManager::findTopLevelBlock(const QString &text, const QString &key)
{
    // The key is escaped to be taken literally and must stand at the start of a line, so an
    // indented key of the same name is passed over. The first match decides.
    const EcmaRegex keyLine(QStringLiteral("^") + QRegularExpression::escape(key) + QStringLiteral(":"),
                            EcmaRegex::multiLine);
    const QRegularExpressionMatch start = keyLine.match(text);
    if (!start.hasMatch())
        return std::nullopt;
    // Any non-blank character in the first column ends the block, a comment there included; blank
    // and indented lines belong to it. For "dns:\n  enable: true\nrules:" the block of dns is [0,
    // 20), its last line break included. Without a later top-level line it runs to the end of the
    // text.
    static const EcmaRegex nextTopLevel(QStringLiteral("^\\S"), EcmaRegex::multiLine);
    const QRegularExpressionMatch next = nextTopLevel.match(text, start.capturedEnd());
    return Block{start.capturedStart(), next.hasMatch() ? next.capturedStart() : text.size()};
}

QString ProxyConfigManager::applyRuntimeSettings(const QString &text, const QString &interfaceName, bool tunEnabled,
                                                 const RuntimeValues &values)
{
    // Each patch works on the result of the one before and looks up its own position in it,
    // because lines put in or taken out shift all offsets behind them.
    QString out = patchExternalController(text, values.controllerPort);
    out = patchMixedPort(out, values.mixedPort);
    out = patchTun(out, tunEnabled, interfaceName, values.deviceName);
    return patchDns(out, tunEnabled, values.dns);
}

QString ProxyConfigManager::patchExternalController(const QString &text, int controllerPort)
{
    if (!text.contains(QLatin1String("external-controller")))
        return text;
    const QString port = QString::number(controllerPort);
    const QString wanted = QStringLiteral("external-controller: 127.0.0.1:") + port;
    // The address may be bare or in either kind of quotes; with the wanted port already there the
    // text goes back untouched.
    const EcmaRegex current(QStringLiteral("external-controller:\\s*['\"]?127\\.0\\.0\\.1:") + port
                            + QStringLiteral("['\"]?"));
    if (current.hasMatch(text)) {
        appLog(kTag + QStringLiteral("✅ external-controller 已是 ") + port + QStringLiteral("，无需替换"));
        return text;
    }
    // First attempt: replace just the loopback address with port 9090, leaving the rest of the
    // line alone. Whether the text changed tells if this form was present.
    static const EcmaRegex standard(QStringLiteral("external-controller:\\s*['\"]?127\\.0\\.0\\.1:9090['\"]?"));
    const QString replaced = standard.replaceAll(text, wanted);
    if (replaced != text) {
        appLog(kTag + QStringLiteral("✅ external-controller 端口已替换为 ") + port);
        return replaced;
    }
    static const EcmaRegex anyValue(QStringLiteral("external-controller:.*"));
    appLog(kTag + QStringLiteral("🔧 已强制替换 external-controller 为 ") + port);
    return anyValue.replaceAll(text, wanted);
}

QString ProxyConfigManager::patchMixedPort(const QString &text, int mixedPort)
{
    static const EcmaRegex pattern(QStringLiteral("mixed-port:\\s*(\\d+)"));
    const QString port = QString::number(mixedPort);
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        appLog(kTag + QStringLiteral("添加 mixed-port: ") + port);
        // Put in front of the first line, where it is a top-level key whatever block the text ends
        // with.
        return QStringLiteral("mixed-port: ") + port + QLatin1Char('\n') + text;
    }
    bool ok = false;
    const qint64 old = m.captured(1).toLongLong(&ok);
    // Digits too many for 64 bits fail the conversion, and the text then stays as it is, just as
    // when the port is already right.
    if (!ok || old == mixedPort)
        return text;
    appLog(kTag + QStringLiteral("mixed-port ") + m.captured(1) + QStringLiteral(" -> ") + port);
    // Splices at the match's offsets, so just the first occurrence changes: with 7892 in use,
    // "mixed-port: 7890" becomes "mixed-port: 7892".
    return text.left(m.capturedStart()) + QStringLiteral("mixed-port: ") + port + text.mid(m.capturedEnd());
}

QString ProxyConfigManager::patchTun(const QString &text, bool tunEnabled, const QString &interfaceName,
                                     const QString &deviceName)
{
    const QString enable = boolText(tunEnabled);
    const std::optional<Block> block = findTopLevelBlock(text, QStringLiteral("tun"));
    if (!block) {
        QString escaped = interfaceName;
        // This escaped copy goes into the log message; the configuration line below gets the raw
        // name through yamlQuote.
        escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        appLog(kTag + QStringLiteral("添加完整 TUN 配置 (enable: ") + enable + QStringLiteral(", device: ") + deviceName
               + QStringLiteral(", interface: ") + (escaped.isEmpty() ? QStringLiteral("auto") : escaped)
               + QLatin1Char(')'));
        QStringList lines{
            QStringLiteral("# TUN 配置（自动添加）"), QStringLiteral("tun:"),
            QStringLiteral("  enable: ") + enable,    QStringLiteral("  device: ") + deviceName,
            QStringLiteral("  stack: ") + kStack,     QStringLiteral("  auto-route: true"),
        };
        // A named interface goes with detection switched off; an empty name leaves the choice to
        // auto-detection. patchTunInterface keeps the same pairing for an existing block.
        if (!interfaceName.isEmpty())
            lines << QStringLiteral("  auto-detect-interface: false")
                  << QStringLiteral("  interface-name: ") + yamlQuote(interfaceName);
        else
            lines << QStringLiteral("  auto-detect-interface: true");
        lines << QStringLiteral("  dns-hijack:") << QStringLiteral("    - ") + kDnsHijack;
        // The leading line break keeps the new block off the last line when the text does not end
        // with one.
        return text + QLatin1Char('\n') + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

    appLog(kTag + QStringLiteral("更新现有 TUN 配置 (enable: ") + enable + QStringLiteral(", interface: ")
           + (interfaceName.isEmpty() ? QStringLiteral("auto") : interfaceName) + QLatin1Char(')'));
    const QString patched = editBlock(text, *block, [&](QString b) {
        static const EcmaRegex enableValue(QStringLiteral("tun:\\s*\\n\\s*enable:\\s*(true|false)"));
        // Also rewrites the break and indentation to two blanks, the depth at which the lines
        // inserted below are written. It has to leave enable directly under "tun:", since
        // tunEnableLine looks for that pair.
        b = enableValue.replaceFirst(b, QStringLiteral("tun:\n  enable: ") + enable);

        static const EcmaRegex stackLine(QStringLiteral("(\\n\\s+)stack:\\s*\\S+"));
        // A missing stack is added, while device and auto-route below are rewritten where they
        // exist and not added. Every insertion goes directly behind the enable line, so a later
        // one lands above an earlier one: with both missing, the order becomes enable, dns-hijack,
        // stack.
        if (!stackLine.hasMatch(b))
            b = tunEnableLine().insertAfterFirst(b, QStringLiteral("\n  stack: ") + kStack);
        else
            b = stackLine.replaceFirst(b, keepPrefix(QStringLiteral("stack: ") + kStack));

        static const EcmaRegex deviceLine(QStringLiteral("(\\n\\s+)device:\\s*\\S+"));
        b = deviceLine.replaceFirst(b, keepPrefix(QStringLiteral("device: ") + deviceName));

        static const EcmaRegex autoRouteLine(QStringLiteral("(\\n\\s+)auto-route:\\s*\\S+"));
        b = autoRouteLine.replaceFirst(b, keepPrefix(QStringLiteral("auto-route: true")));

        if (!b.contains(QLatin1String("dns-hijack:"))) {
            appLog(kTag + QStringLiteral("添加 dns-hijack 配置"));
            b = tunEnableLine().insertAfterFirst(b, QStringLiteral("\n  dns-hijack:\n    - ") + kDnsHijack);
        }
        return b;
    });
    // The edits above may have changed the block's length, so this step gets the text and finds
    // the block again.
    return patchTunInterface(patched, interfaceName);
}

QString ProxyConfigManager::patchTunInterface(const QString &text, const QString &interfaceName)
{
    const std::optional<Block> block = findTopLevelBlock(text, QStringLiteral("tun"));
    if (!block)
        return text;
    return editBlock(text, *block, [&](QString b) {
        static const EcmaRegex autoDetect(QStringLiteral("\\n\\s+auto-detect-interface:\\s*\\S+"));
        // A double-quoted value ends at its first unescaped quote, so a name
        // with quotes or backslashes goes whole.
        static const EcmaRegex quotedName(QStringLiteral("\\n\\s+interface-name:\\s*\"(?:[^\"\\\\]|\\\\[\\s\\S])*\""));
        static const EcmaRegex plainName(QStringLiteral("\\n\\s+interface-name:\\s*\\S+"));
        // The old lines all go before the new ones are put in, so patching a text twice does not
        // leave duplicate keys. Each pattern starts at the line break, which takes the whole line
        // away and leaves no empty one.
        b = autoDetect.replaceAll(b, QString());
        // Must run before plainName: on "Wi-Fi 2" in double quotes, the plain pattern would stop
        // at the blank and leave the rest of the name behind.
        b = quotedName.replaceAll(b, QString());
        b = plainName.replaceAll(b, QString());
        const QString insertion =
            interfaceName.isEmpty()
                ? QStringLiteral("\n  auto-detect-interface: true")
                : QStringLiteral("\n  auto-detect-interface: false\n  interface-name: ") + yamlQuote(interfaceName);
        return tunEnableLine().insertAfterFirst(b, insertion);
    });
}

QString ProxyConfigManager::patchDns(const QString &text, bool tunEnabled, const DnsConfig &dns)
{
    appLog(kTag + QStringLiteral("处理 DNS 配置 (TUN=") + boolText(tunEnabled) + QStringLiteral(")..."));
    // Comes first so that blocked resolvers are dropped whether TUN is on or off. The block is
    // then looked up in the sanitized text, whose offsets may differ from the original's.
    const QString sanitized = sanitizeDns(text);
    const std::optional<Block> block = findTopLevelBlock(sanitized, QStringLiteral("dns"));
    if (!block) {
        appLog(kTag + QStringLiteral("⚠️ 未找到 DNS 配置，添加默认配置"));
        return sanitized + DnsDefaults::fallbackDnsBlock(dns);
    }
    // Without TUN the existing block needs no forced keys, so the sanitized text is the result.
    if (!tunEnabled) {
        appLog(kTag + QStringLiteral("✅ TUN 未启用，保留现有 DNS 配置"));
        return sanitized;
    }
    static const EcmaRegex enhancedMode(QStringLiteral("enhanced-mode:\\s*(\\S+)"));
    const QString blockText = sanitized.mid(block->start, block->end - block->start);
    const QRegularExpressionMatch mode = enhancedMode.match(blockText);
    // Another mode named in the block is the configuration's own choice and stays. A block without
    // the key goes on and is treated as fake-ip.
    if (mode.hasMatch() && mode.captured(1) != QLatin1String("fake-ip")) {
        appLog(kTag + QStringLiteral("✅ DNS enhanced-mode=") + mode.captured(1)
               + QStringLiteral("，非 fake-ip，保留不修改"));
        return sanitized;
    }
    appLog(kTag + QStringLiteral("🔧 TUN 启用 + fake-ip 模式，确保 DNS 配置正确"));
    return editBlock(sanitized, *block, [&](QString b) {
        static const EcmaRegex enableLine(QStringLiteral("(\\n\\s+)enable:\\s*\\S+"));
        b = enableLine.replaceFirst(b, keepPrefix(QStringLiteral("enable: true")));
        // The mode was matched before the edit and still tells whether the key was there. It is
        // added before the range, which needs the enhanced-mode line as its anchor. Under TUN,
        // "dns:\n  enable: false\n  ipv6: false" ends up with enable: true, enhanced-mode,
        // fake-ip-range and ipv6, in that order.
        if (!mode.hasMatch()) {
            static const EcmaRegex firstEnable(QStringLiteral("(dns:\\s*\\n\\s*enable:\\s*\\S+)"));
            b = firstEnable.insertAfterFirst(b, QStringLiteral("\n  enhanced-mode: fake-ip"));
        }
        if (!b.contains(QLatin1String("fake-ip-range:"))) {
            static const EcmaRegex modeLine(QStringLiteral("(enhanced-mode:\\s*\\S+)"));
            b = modeLine.insertAfterFirst(b, QStringLiteral("\n  fake-ip-range: ") + DnsDefaults::kFakeIpRange);
        }
        return b;
    });
}

QString ProxyConfigManager::sanitizeDns(const QString &text)
{
    const std::optional<Block> block = findTopLevelBlock(text, QStringLiteral("dns"));
    if (!block)
        return text;
    // Matches the key with nothing behind the colon, which means its entries follow as list lines;
    // "fallback-filter:" does not match.
    static const EcmaRegex fallbackKey(QStringLiteral("^(\\s*)fallback:\\s*$"));
    // A block that ends with a line break yields an empty last element, and joining the lines
    // later restores that break.
    const QStringList lines = text.mid(block->start, block->end - block->start).split(QLatin1Char('\n'));
    QStringList kept;
    int removed = 0;
    int left = 0;
    int fallbackIndent = 0;
    bool inFallback = false;
    for (const QString &line : lines) {
        if (!inFallback) {
            kept << line;
            const QRegularExpressionMatch m = fallbackKey.match(line);
            if (m.hasMatch()) {
                fallbackIndent = int(m.capturedLength(1));
                left = 0;
                inFallback = true;
            }
            continue;
        }
        const QString trimmed = trimEcmaStart(line);
        const int indent = int(line.size() - trimmed.size());
        // Empty lines and comments say nothing about nesting, so they are kept without ending the
        // list, whatever their indentation.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) {
            kept << line;
        } else if (indent <= fallbackIndent) {
            kept << line;
            inFallback = false;
        } else if (trimmed.startsWith(QLatin1String("- "))) {
            if (isBlockedDnsEntry(trimEcma(trimmed.mid(2)))) {
                ++removed;
            } else {
                kept << line;
                ++left;
            }
        } else {
            kept << line;
        }
    }
    // Returns the original rather than the joined lines, so a text with nothing to drop is the
    // same byte for byte.
    if (removed == 0)
        return text;
    QString result = kept.join(QLatin1Char('\n'));
    const QString count = QString::number(removed);
    if (left > 0) {
        appLog(kTag + QStringLiteral("🧹 DNS sanitizer: 清理 ") + count
               + QStringLiteral(" 条被封 DNS (fallback 剩 ") + QString::number(left) + QStringLiteral(" 条)"));
    } else {
        // With no resolver left the key would stand without a value, so it goes, and so does the
        // filter that belongs to it. Two calls are needed because the colon in the pattern keeps
        // "fallback" from matching "fallback-filter".
        result = removeKeyBlock(result, QStringLiteral("fallback"));
        result = removeKeyBlock(result, QStringLiteral("fallback-filter"));
        appLog(kTag + QStringLiteral("🧹 DNS sanitizer: 清理 ") + count
               + QStringLiteral(" 条被封 DNS，fallback 清空，移除 fallback + fallback-filter"));
    }
    // Whatever follows the block must start on a line of its own. This adds a break when the block
    // closed the text without one.
    if (!result.isEmpty() && !result.endsWith(QLatin1Char('\n')))
        result += QLatin1Char('\n');
    return text.left(block->start) + result + text.mid(block->end);
}

bool ProxyConfigManager::isBlockedDnsEntry(const QString &value)
{
    QString entry = value;
    entry.remove(QLatin1Char('"'));
    entry.remove(QLatin1Char('\''));
    entry = trimEcma(entry);
    const qsizetype hash = entry.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        entry = trimEcma(entry.left(hash));
    // Nothing but quotes, blanks or a comment is no resolver, so the line is kept.
    if (entry.isEmpty())
        return false;
    entry = entry.toLower();
    for (const QString &marker : blockedDnsMarkers())
        if (entry.contains(marker))
            return true;
    return false;
}

QString ProxyConfigManager::removeKeyBlock(const QString &text, const QString &key)
{
    const EcmaRegex keyLine(QStringLiteral("^(\\s*)") + QRegularExpression::escape(key) + QStringLiteral(":"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList kept;
    bool removing = false;
    int keyIndent = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (removing) {
            if (trimEcmaStart(line).isEmpty()) {
                // The last element is empty when the text ends with a line break; keeping it
                // preserves that break. Other blank lines inside the removed block go with it.
                if (i == lines.size() - 1)
                    kept << line;
                continue;
            }
            // Deeper lines belong to the key. For "  fallback-filter:" the indent is 2, so "
            // geoip: true" at 4 is dropped and "  ipv6: false" at 2 ends the removal and is kept.
            if (indentationOf(line) > keyIndent)
                continue;
            removing = false;
            kept << line;
            continue;
        }
        const QRegularExpressionMatch m = keyLine.match(line);
        if (m.hasMatch()) {
            removing = true;
            keyIndent = int(m.capturedLength(1));
            continue;
        }
        kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

}  // namespace tamsel
