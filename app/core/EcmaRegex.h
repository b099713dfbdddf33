#pragma once

#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QString>

#include <functional>

namespace tamsel {

// A regular expression written and matched with ECMAScript meaning, on top of
// PCRE: `\s` and `\S` are the ECMAScript white-space set (line breaks and the
// Unicode spaces included), `.` stops at every ECMAScript line terminator
// (\n, \r, U+2028, U+2029), `$` outside multi-line mode is the end of the text
// only, and in multi-line mode `^` and `$` sit at every line terminator. With
// ignoreCase an ASCII letter matches only its two ASCII cases (letters inside
// brackets are not folded). The configuration patches are written in this
// dialect so that their matches do not depend on the engine underneath.
class EcmaRegex {
public:
    enum Flag { none = 0, multiLine = 1, ignoreCase = 2 };
    using Replacer = std::function<QString(const QRegularExpressionMatch &)>;

    explicit EcmaRegex(const QString &pattern, int flags = none);

    // The first match at or after `from`; what lies before `from` still counts for `^` and lookbehind.
    QRegularExpressionMatch match(const QString &text, qsizetype from = 0) const;
    bool hasMatch(const QString &text) const { return match(text).hasMatch(); }

    // The text with the first (or every) match replaced. A literal replacement is taken as it is.
    QString replaceFirst(const QString &text, const QString &literal) const;
    QString replaceFirst(const QString &text, const Replacer &replacer) const;
    QString replaceAll(const QString &text, const QString &literal) const;
    QString replaceAll(const QString &text, const Replacer &replacer) const;
    // The text with `insertion` placed right after the first match; unchanged without one.
    QString insertAfterFirst(const QString &text, const QString &insertion) const;

    // The PCRE form of an ECMAScript pattern.
    static QString translate(const QString &pattern, int flags);
    const QRegularExpression &regex() const { return m_regex; }

private:
    QRegularExpression m_regex;
};

// Whether the character is white space in the ECMAScript sense (what `\s` matches).
bool isEcmaWhiteSpace(QChar c);
// The text without its leading (or leading and trailing) ECMAScript white space.
QString trimEcmaStart(const QString &text);
QString trimEcma(const QString &text);

}  // namespace tamsel
