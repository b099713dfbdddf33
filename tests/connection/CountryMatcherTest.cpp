// Node names to countries: table order, whole-word short codes, flag emojis,
// the caches (a miss included) and the display name without leading flags.

#include "connection/CountryMatcher.h"
#include "connection/NodeDisplayName.h"

#include <QFile>
#include <QSvgRenderer>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// Turns a miss into plain text, so that the tables can list it beside the codes and a failure
// prints readably. "none" cannot be mistaken for a two-letter code.
std::string shown(const std::optional<QString> &code)
{
    return code ? code->toStdString() : "none";
}

}  // namespace

TEST(CountryMatcher, TheFirstMatchingRowWinsAndShortCodesCountOnlyAsWholeWords)
{
    CountryMatcher matcher(nullptr);
    // A short code needs a word boundary on both sides: "JP-01" has one after the P, while in
    // "JP01" the digit continues the word. "香港HK01" still gives hk, through the alias 香港 and not
    // through HK. Letter case does not matter, as "hk-02" shows.
    const struct {
        const char *name;
        const char *code;
    } cases[] = {
        {"中国香港 01", "cn"},                   // both rows hold an alias; China's comes first
        {"HK 中国", "cn"},     {"US-HK", "hk"},  // Hong Kong's row comes before the United States'
        {"LA 01", "us"},                         // Los Angeles; the Laos row has no "LA"
        {"Laos 01", "la"},     {"JP01", "none"},      {"JPN 01", "none"}, {"HKT 02", "none"},
        {"HK_02", "none"},  // "_" is a word character
        {"JP-01", "jp"},       {"hk-02", "hk"},       {"[HK] 02", "hk"},  {"🇯🇵 Tokyo 01", "jp"},
        {"Japan-Osaka", "jp"}, {"香港HK01", "hk"},    {"🇩🇪 01", "de"},  // the flag emoji alone
        {"TÜRKIYE 1", "tr"},   {"Sao Paulo", "none"}, {"", "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(matcher.matchCountry(QString::fromUtf8(c.name))), c.code);
        EXPECT_EQ(shown(matcher.countryCode(QString::fromUtf8(c.name))), c.code);
    }
}

TEST(CountryMatcher, EveryRowAnswersToItsFlagEmojiAndHasAFlagThatRenders)
{
    const QStringList codes = CountryMatcher::countryCodes();
    // The two checks together prove that the list has the declared length and holds no code twice.
    ASSERT_EQ(codes.size(), CountryMatcher::kRowCount);
    ASSERT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), codes.size());
    CountryMatcher matcher(nullptr);
    for (const QString &code : codes) {
        SCOPED_TRACE(code.toStdString());
        // Maps each letter to its regional indicator, counted from 0x1F1E6 for "a". For "jp", j is
        // 9 and p is 15, which gives 0x1F1EF and 0x1F1F5, the flag 🇯🇵. This needs codes of two
        // lower-case letters from a to z.
        const char32_t pair[] = {char32_t(0x1F1E6 + (code[0].unicode() - 'a')),
                                 char32_t(0x1F1E6 + (code[1].unicode() - 'a'))};
        const QString name = QString::fromUcs4(pair, 2) + QStringLiteral(" 01");
        EXPECT_EQ(shown(matcher.matchCountry(name)), code.toStdString());
        const std::optional<QString> path = matcher.flagAssetPath(name);
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, QStringLiteral("assets/images/icon/svg/country/") + code + QStringLiteral(".svg"));
        // The same relative path is used with two prefixes: ":/" for QFile and QSvgRenderer,
        // "qrc:/" for the URL that flagSource returns.
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/") + *path));
        EXPECT_TRUE(QSvgRenderer(QStringLiteral(":/") + *path).isValid());
        EXPECT_EQ(matcher.flagSource(name), QStringLiteral("qrc:/") + *path);
    }
}

TEST(CountryMatcher, ACachedMissStaysUntilTheCachesAreCleared)
{
    CountryMatcher matcher(nullptr);
    // cachedCode returns an optional within an optional. The outer one is empty when the name has
    // no entry; an outer value with an empty inner one is a stored miss, as checked below.
    EXPECT_FALSE(matcher.cachedCode(QStringLiteral("JP01")));
    EXPECT_EQ(matcher.countryCode(QStringLiteral("JP01")), std::nullopt);
    EXPECT_EQ(matcher.flagAssetPath(QStringLiteral("JP01")), std::nullopt);
    EXPECT_EQ(matcher.flagSource(QStringLiteral("JP01")), QString());
    const auto cached = matcher.cachedCode(QStringLiteral("JP01"));
    ASSERT_TRUE(cached) << "a miss is a real entry";
    EXPECT_EQ(*cached, std::nullopt);

    EXPECT_EQ(matcher.countryCode(QStringLiteral("JP 01")), QStringLiteral("jp"));
    EXPECT_EQ(matcher.cachedCode(QStringLiteral("JP 01")), std::optional<std::optional<QString>>(QStringLiteral("jp")));

    // Has to drop hits and misses alike; the lookup at the end shows that a cleared name is
    // matched afresh.
    matcher.clearCache();
    EXPECT_FALSE(matcher.cachedCode(QStringLiteral("JP01")));
    EXPECT_FALSE(matcher.cachedCode(QStringLiteral("JP 01")));
    EXPECT_EQ(matcher.countryCode(QStringLiteral("JP 01")), QStringLiteral("jp"));
}

TEST(StripFlagEmoji, LeadingFlagPairsAndTheirBlanksGoThenTheNameIsTrimmed)
{
    // In the first row each flag goes together with the blank after it, so two rounds leave "HK
    // 01". A name without a flag is still trimmed, and one made only of a flag becomes empty.
    const struct {
        const char *name;
        const char *display;
    } cases[] = {
        {"🇭🇰 🇺🇸 HK 01", "HK 01"},
        {"🇯🇵 Tokyo 01", "Tokyo 01"},
        {"🇭🇰🇺🇸HK", "HK"},
        {"  HK 01 ", "HK 01"},
        {"HK 🇭🇰 01", "HK 🇭🇰 01"},  // only leading flags
        {"🇭 HK", "🇭 HK"},          // a lone regional indicator is no flag
        {"🇭🇰", ""},
        {"", ""},
        {"香港 01", "香港 01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stripFlagEmoji(QString::fromUtf8(c.name)).toStdString(), c.display);
    }
}
