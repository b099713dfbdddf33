/*
 * Rewrites ECMAScript patterns into PCRE text and runs them through QRegularExpression. The
 * constructor translates and compiles once, and the search and replace methods all go through
 * match(), so they share one meaning of white space, line ends and letter case. Text without a
 * match comes back unchanged. The free trimming functions use the same white-space set, spelled
 * out as code units.
 */
#include "core/EcmaRegex.h"

namespace tamsel {

namespace {

// ECMAScript WhiteSpace and LineTerminator: tab, VT, FF, space, NBSP, BOM, the
// Zs category, LF, CR, LS and PS.
const QString kSpaceMembers = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
const QString kTerminators = QStringLiteral("\\n\\r\\x{2028}\\x{2029}");

}  // namespace

bool isEcmaWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x09 || u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x20 || u == 0xA0 || u == 0x1680
           || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000
           || u == 0xFEFF;
}

QString trimEcmaStart(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && isEcmaWhiteSpace(text[i]))
        ++i;
    return text.mid(i);
}

// The end is cut first, so text made of white space alone is already empty when trimEcmaStart()
// gets it.
QString trimEcma(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && isEcmaWhiteSpace(text[end - 1]))
        --end;
    return trimEcmaStart(text.left(end));
}

// One pass over the pattern, with inClass telling whether the position is inside brackets. With
// ignoreCase, "^a.\d" becomes "\A[Aa][^\n\r\x{2028}\x{2029}][0-9]".
QString EcmaRegex::translate(const QString &pattern, int flags)
{
    const bool multi = flags & multiLine;
    const bool fold = flags & ignoreCase;
    QString out;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // An escape is consumed as a pair, so an escaped bracket never toggles inClass and an
        // escaped letter is never folded. A lone backslash at the end falls through and is copied.
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            const QChar e = pattern[++i];
            // Inside brackets the members are added bare, because a nested pair of brackets would
            // end the class early.
            if (e == QLatin1Char('s'))
                out += inClass ? kSpaceMembers : QStringLiteral("[") + kSpaceMembers + QStringLiteral("]");
            else if (e == QLatin1Char('S') && !inClass)
                out += QStringLiteral("[^") + kSpaceMembers + QStringLiteral("]");
            else if (e == QLatin1Char('d'))
                out += inClass ? QStringLiteral("0-9") : QStringLiteral("[0-9]");
            else if (e == QLatin1Char('D') && !inClass)
                out += QStringLiteral("[^0-9]");
            else
                out += QLatin1Char('\\') + e;
            continue;
        }
        if (inClass) {
            if (c == QLatin1Char(']'))
                inClass = false;
            out += c;
            continue;
        }
        if (c == QLatin1Char('[')) {
            inClass = true;
            out += c;
            if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('^'))
                out += pattern[++i];
        } else if (c == QLatin1Char('.')) {
            out += QStringLiteral("[^") + kTerminators + QStringLiteral("]");
        } else if (c == QLatin1Char('^')) {
            // The double negative reads "not preceded by a character that is no terminator", which
            // also holds at the start of the text, where nothing precedes.
            out += multi ? QStringLiteral("(?<![^") + kTerminators + QStringLiteral("])") : QStringLiteral("\\A");
        } else if (c == QLatin1Char('$')) {
            // \z is used because PCRE's own $ would also match before a final line break.
            out += multi ? QStringLiteral("(?![^") + kTerminators + QStringLiteral("])") : QStringLiteral("\\z");
        } else if (fold && c.unicode() < 0x80 && c.isLetter()) {
            out += QStringLiteral("[") + c.toUpper() + c.toLower() + QStringLiteral("]");
        } else if (c == QLatin1Char('(') && i + 2 < pattern.size() && pattern[i + 1] == QLatin1Char('?')) {
            // Group syntax such as "(?:" is copied whole, so that its letters are not folded.
            out += c;
            out += pattern[++i];
            out += pattern[++i];
        } else {
            out += c;
        }
    }
    return out;
}

EcmaRegex::EcmaRegex(const QString &pattern, int flags) : m_regex(translate(pattern, flags))
{
    Q_ASSERT_X(m_regex.isValid(), "EcmaRegex", qPrintable(m_regex.errorString()));
    m_regex.optimize();
}

QRegularExpressionMatch EcmaRegex::match(const QString &text, qsizetype from) const
{
    return m_regex.match(text, from);
}

QString EcmaRegex::replaceFirst(const QString &text, const QString &literal) const
{
    return replaceFirst(text, [&literal](const QRegularExpressionMatch &) { return literal; });
}

QString EcmaRegex::replaceFirst(const QString &text, const Replacer &replacer) const
{
    const QRegularExpressionMatch m = match(text);
    if (!m.hasMatch())
        return text;
    return text.left(m.capturedStart()) + replacer(m) + text.mid(m.capturedEnd());
}

QString EcmaRegex::replaceAll(const QString &text, const QString &literal) const
{
    return replaceAll(text, [&literal](const QRegularExpressionMatch &) { return literal; });
}

// Copies the gap before each match, then the replacement. Replacing "a*" with "-" in "baa" gives
// "-b--": an empty match at 0, "aa" at 1, and an empty match at 3.
QString EcmaRegex::replaceAll(const QString &text, const Replacer &replacer) const
{
    QString out;
    bool matched = false;
    qsizetype copied = 0;
    qsizetype from = 0;
    // Position text.size() is still searched, so that an empty match at the very end is found.
    while (from <= text.size()) {
        const QRegularExpressionMatch m = match(text, from);
        if (!m.hasMatch())
            break;
        matched = true;
        out += QStringView(text).mid(copied, m.capturedStart() - copied);
        out += replacer(m);
        copied = m.capturedEnd();
        // An empty match moves on by one character, as String.prototype.replace does.
        from = m.capturedLength() > 0 ? m.capturedEnd() : m.capturedEnd() + 1;
    }
    if (!matched)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

QString EcmaRegex::insertAfterFirst(const QString &text, const QString &insertion) const
{
    const QRegularExpressionMatch m = match(text);
    if (!m.hasMatch())
        return text;
    return text.left(m.capturedEnd()) + insertion + text.mid(m.capturedEnd());
}

}  // namespace tamsel
