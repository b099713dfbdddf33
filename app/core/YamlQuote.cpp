/*
 * Turns text into double-quoted YAML scalars, singly or as list lines. Each UTF-16 unit is looked
 * at once and is either copied or replaced by an escape.
 */
#include "core/YamlQuote.h"

namespace tamsel {

QString yamlQuote(const QString &text)
{
    QString out;
    // Room for the text and its two quotes; the string grows further when escapes are added.
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        // The Unicode line breaks, which some YAML readers would fold.
        case 0x2028:
            out += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            out += QStringLiteral("\\u2029");
            break;
        default:
            // The other control characters become two-digit hex escapes: 0x07 is padded to \x07,
            // and 0x1B gives \x1B. Surrogate halves are copied one after the other, so a character
            // outside the basic plane stays whole.
            if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
                out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString yamlListEntries(const QStringList &entries)
{
    QStringList lines;
    lines.reserve(entries.size());
    // An empty list gives an empty text.
    for (const QString &entry : entries)
        lines << QStringLiteral("    - ") + yamlQuote(entry);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace tamsel
