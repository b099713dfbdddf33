/*
 * Checks that EcmaRegex, which runs on a Qt regular expression, gives a pattern its ECMAScript
 * meaning. A table covers matching: white space, the dot, anchors, digits and case folding, each
 * with texts on both sides of the line. The later tests cover replacing, searching from an offset
 * and the two trim functions, which must agree with \s on what white space is.
 */
#include "core/EcmaRegex.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

using namespace tamsel;

// The patterns of the configuration patches carry ECMAScript meaning; these
// are the places where PCRE's own reading of the same pattern would differ.
TEST(EcmaRegex, MatchesWithEcmaScriptMeaning)
{
    // Many cases come in pairs, one character that must match and a near neighbour that must not.
    // NEL (U+0085) recurs because it counts as white space and as a line end in Unicode but as
    // neither in ECMAScript. The ignoreCase cases use letters that full Unicode folding would join
    // to ASCII ones, such as the Kelvin sign with k.
    const struct {
        const char *name;
        QString pattern;
        int flags;
        QString text;
        bool matches;
    } cases[] = {
        {"\\s takes NBSP", "^a\\sb$", EcmaRegex::none, QStringLiteral("a\u00A0b"), true},
        {"\\s takes BOM", "^a\\sb$", EcmaRegex::none, QStringLiteral("a\uFEFFb"), true},
        {"\\s takes LS", "^a\\sb$", EcmaRegex::none, QStringLiteral("a\u2028b"), true},
        {"\\s takes ideographic space", "^a\\sb$", EcmaRegex::none, QStringLiteral("a\u3000b"), true},
        {"\\s takes a line break", "^a\\s+b$", EcmaRegex::none, QStringLiteral("a\n\r\tb"), true},
        {"\\s leaves NEL", "^a\\sb$", EcmaRegex::none, QStringLiteral("a\u0085b"), false},
        {"\\s leaves zero-width space", "^a\\sb$", EcmaRegex::none, QStringLiteral("a\u200Bb"), false},
        {"\\S takes NEL", "^\\S$", EcmaRegex::none, QStringLiteral("\u0085"), true},
        {"\\S leaves NBSP", "^\\S$", EcmaRegex::none, QStringLiteral("\u00A0"), false},
        {"\\s inside brackets", "^[^,\\s]+$", EcmaRegex::none, QStringLiteral("a\u00A0b"), false},
        {". stops at CR", "^a.b$", EcmaRegex::none, QStringLiteral("a\rb"), false},
        {". stops at PS", "^a.b$", EcmaRegex::none, QStringLiteral("a\u2029b"), false},
        {". takes NEL", "^a.b$", EcmaRegex::none, QStringLiteral("a\u0085b"), true},
        {"$ is the end only", "^a$", EcmaRegex::none, QStringLiteral("a\n"), false},
        {"^ is the start only", "^b", EcmaRegex::none, QStringLiteral("a\nb"), false},
        {"multi-line ^ after LF", "^b", EcmaRegex::multiLine, QStringLiteral("a\nb"), true},
        {"multi-line ^ after CR", "^b", EcmaRegex::multiLine, QStringLiteral("a\rb"), true},
        {"multi-line ^ after LS", "^b", EcmaRegex::multiLine, QStringLiteral("a\u2028b"), true},
        {"multi-line ^ not after NEL", "^b", EcmaRegex::multiLine, QStringLiteral("a\u0085b"), false},
        {"multi-line $ before CR", "a$", EcmaRegex::multiLine, QStringLiteral("a\rb"), true},
        {"multi-line $ not before a letter", "a$", EcmaRegex::multiLine, QStringLiteral("ab"), false},
        {"\\d is ASCII", "^\\d$", EcmaRegex::none, QStringLiteral("\u0663"), false},
        {"ignoreCase folds ASCII", "^ip-cidr$", EcmaRegex::ignoreCase, QStringLiteral("IP-Cidr"), true},
        {"ignoreCase leaves dotless i", "^ip$", EcmaRegex::ignoreCase, QStringLiteral("\u0131p"), false},
        {"ignoreCase leaves dotted I", "^ip$", EcmaRegex::ignoreCase, QStringLiteral("\u0130p"), false},
        {"ignoreCase leaves the Kelvin sign", "^k$", EcmaRegex::ignoreCase, QStringLiteral("\u212A"), false},
        {"ignoreCase leaves the long s", "^s$", EcmaRegex::ignoreCase, QStringLiteral("\u017F"), false},
        {"non-capturing group under ignoreCase", "^(?:ab)$", EcmaRegex::ignoreCase, QStringLiteral("AB"), true},
        {"without ignoreCase", "^ip$", EcmaRegex::none, QStringLiteral("IP"), false},
    };
    for (const auto &c : cases) {
        const EcmaRegex re(c.pattern, c.flags);
        // An invalid expression matches nothing, so without this check the cases that expect false
        // would pass for the wrong reason.
        EXPECT_TRUE(re.regex().isValid()) << c.name;
        // Prints the pattern as held by the Qt expression, which shows what c.pattern was turned
        // into when a case fails.
        EXPECT_EQ(re.hasMatch(c.text), c.matches) << c.name << ": " << re.regex().pattern().toStdString();
    }
}

TEST(EcmaRegex, ReplacesFirstOrEveryMatchAndSeesWhatLiesBeforeTheStart)
{
    const EcmaRegex digits(QStringLiteral("\\d+"));
    // The run 22 is one match, so replaceAll puts a single # there and gives a#b#c, not a#b##c.
    EXPECT_EQ(digits.replaceFirst(QStringLiteral("a1b22c"), QStringLiteral("#")), QStringLiteral("a#b22c"));
    EXPECT_EQ(digits.replaceAll(QStringLiteral("a1b22c"), QStringLiteral("#")), QStringLiteral("a#b#c"));
    // A literal replacement is not read for group references.
    EXPECT_EQ(digits.replaceAll(QStringLiteral("a1"), QStringLiteral("\\1$1")), QStringLiteral("a\\1$1"));
    EXPECT_EQ(digits.replaceAll(QStringLiteral("abc"), QStringLiteral("#")), QStringLiteral("abc"));
    // The match itself stays and the text goes in right behind it; with no match the input comes
    // back unchanged.
    EXPECT_EQ(digits.insertAfterFirst(QStringLiteral("a1b2"), QStringLiteral("!")), QStringLiteral("a1!b2"));
    EXPECT_EQ(digits.insertAfterFirst(QStringLiteral("ab"), QStringLiteral("!")), QStringLiteral("ab"));

    // In "ab\ncd" the line feed is at index 2, so the line starts are 0 and 3. A search from 1
    // must pass over b and find c at 3.
    const EcmaRegex lineStart(QStringLiteral("^\\S"), EcmaRegex::multiLine);
    // Searching from the middle of a line does not make that point a line start.
    EXPECT_EQ(lineStart.match(QStringLiteral("ab\ncd"), 1).capturedStart(), 3);
    EXPECT_EQ(lineStart.match(QStringLiteral("ab\ncd"), 0).capturedStart(), 0);
}

TEST(EcmaRegex, TrimsEcmaScriptWhiteSpace)
{
    // Only the front is trimmed here, so the trailing space stays.
    EXPECT_EQ(trimEcmaStart(QStringLiteral(" \t\u00A0\u3000x ")), QStringLiteral("x "));
    EXPECT_EQ(trimEcma(QStringLiteral("\uFEFF x \u2028")), QStringLiteral("x"));
    // NEL is kept, in line with \s above, although Unicode classes it as white space.
    EXPECT_EQ(trimEcma(QStringLiteral("\u0085x")), QStringLiteral("\u0085x"));
}
