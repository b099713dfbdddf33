/*
 * Strips flags from the front of a name by reading it code point by code point, since a regional
 * indicator takes two UTF-16 units.
 */
#include "connection/NodeDisplayName.h"

#include <utility>

namespace tamsel {
namespace {

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// The code point at `i` and how many UTF-16 units it takes (0 at the end).
std::pair<char32_t, qsizetype> codePointAt(const QString &text, qsizetype i)
{
    // Size 0 marks the end, because a code point of 0 could also be real text.
    if (i >= text.size())
        return {0, 0};
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    return {c.unicode(), 1};
}

}  // namespace

QString stripFlagEmoji(const QString &name)
{
    qsizetype at = 0;
    for (;;) {
        const auto [first, firstSize] = codePointAt(name, at);
        if (firstSize == 0 || !isRegionalIndicator(first))
            break;
        const auto [second, secondSize] = codePointAt(name, at + firstSize);
        if (secondSize == 0 || !isRegionalIndicator(second))
            break;
        // Moves on only after a full pair, so a lone indicator stays. In "🇭🇰 🇺🇸 HK 01" the index
        // goes 4, 5, 9, 10, and "HK 01" is left.
        at += firstSize + secondSize;
        while (true) {
            const auto [space, spaceSize] = codePointAt(name, at);
            if (spaceSize == 0 || !QChar::isSpace(space))
                break;
            at += spaceSize;
        }
    }
    return name.mid(at).trimmed();
}

}  // namespace tamsel
