/*
 * Checks how a theme object becomes colours, a customisation switch and a list of presets, and how
 * hex text becomes a colour. The mode decides how much is read: simple takes the primary colour
 * and leaves the background and status colours absent, while advanced also looks into the nested
 * groups, with flat keys as the fallback. The theme key, too, is read twice, as a source and as
 * the section, and the two can disagree about the same object. Writing drops the mode, so a theme
 * does not survive a round trip unchanged.
 */
#include "ConfigTestUtil.h"

#include "util/ColorUtil.h"

using namespace tamsel;
using namespace configtest;

namespace {

ThemeConfig readTheme(const char *object)
{
    return ThemeConfig::fromJson(json(object));
}

QStringList idsOf(const ThemeConfig &theme)
{
    QStringList ids;
    for (const auto &preset : theme.presets)
        ids << preset.id;
    return ids;
}

}  // namespace

TEST(ThemeConfig, NestedKeysComeFirstAndSimpleModeReadsOnlyThePrimaryColours)
{
    // Gives the primary colour in both places to show that the nested one wins. The other colours
    // are valid, so they can be absent below only because the mode is missing and falls back to
    // simple.
    const char *simple = R"({"primary": "#111111", "darkBackground": "#000000", "success": "#00FF00",
                             "colors": {"primary": "#22C55E", "dark": {"background": "#123456"}},
                             "darkBackgroundGradient": ["#000000", "#111111"]})";
    const ThemeConfig s = readTheme(simple);
    EXPECT_EQ(s.mode, QStringLiteral("simple"));
    EXPECT_EQ(s.primary, QStringLiteral("#22C55E"));
    EXPECT_FALSE(s.darkBackground.has_value());
    EXPECT_FALSE(s.success.has_value());
    EXPECT_FALSE(s.darkBackgroundGradient.has_value());

    // A mode that only differs in case is simple too, and keeps its text.
    const ThemeConfig upper = readTheme(R"({"mode": "Advanced", "darkBackground": "#000000"})");
    EXPECT_EQ(upper.mode, QStringLiteral("Advanced"));
    EXPECT_FALSE(upper.darkBackground.has_value());

    // With no dark group under "colors", the flat key is used.
    const ThemeConfig flat = readTheme(R"({"mode": "advanced", "darkBackground": "#000000",
                                           "colors": {"primary": "#22C55E"}})");
    EXPECT_EQ(flat.darkBackground, QStringLiteral("#000000"));

    // darkBackground stands in both places with different values, so the check below tells which
    // one was taken. The list entry 5 is skipped and does not spoil its gradient.
    const ThemeConfig a = readTheme(R"({"mode": "advanced", "darkBackground": "#000000", "delaySlow": "#FF0000",
        "colors": {"primaryDark": "#0A0A0A", "disabled": "#999999",
                   "dark": {"background": "#123456", "backgroundGradient": ["#010101", 5, "#020202"],
                            "secondaryContainer": "#333333"},
                   "light": {"surface": "#FEFEFE"},
                   "gradient": {"modeSmart": "not a list"},
                   "semantic": {"error": "#EF4444"},
                   "brand": {"telegram": "#0088CC"}},
        "modeSmartGradient": ["#A", "#B"]})");
    EXPECT_EQ(a.darkBackground, QStringLiteral("#123456"));
    EXPECT_EQ(a.darkBackgroundGradient, (QStringList{"#010101", "#020202"}));
    EXPECT_EQ(a.darkSecondaryContainer, QStringLiteral("#333333"));
    EXPECT_EQ(a.lightSurface, QStringLiteral("#FEFEFE"));
    EXPECT_EQ(a.primaryDark, QStringLiteral("#0A0A0A"));
    EXPECT_EQ(a.disabled, QStringLiteral("#999999"));
    EXPECT_EQ(a.error, QStringLiteral("#EF4444"));
    EXPECT_EQ(a.brandTelegram, QStringLiteral("#0088CC"));
    // No delay group: the flat key serves.
    EXPECT_EQ(a.delaySlow, QStringLiteral("#FF0000"));
    // A nested gradient that is no list gives nothing, so the flat one serves.
    EXPECT_EQ(a.modeSmartGradient, (QStringList{"#A", "#B"}));
}

TEST(ThemeConfig, CustomisationSwitchAndPresets)
{
    EXPECT_TRUE(readTheme(R"({"allowUserCustomTheme": true})").allowCustomization);
    // Either key can turn the switch on, but allowCustomization wins when both are present, even
    // with false. With neither, customisation is off.
    EXPECT_FALSE(readTheme(R"({"allowCustomization": false, "allowUserCustomTheme": true})").allowCustomization);
    EXPECT_FALSE(readTheme(R"({})").allowCustomization);

    // A repeated id gets its position as a suffix, counted over the objects alone. The string
    // "skipped" takes no position, so the third "x" is at 2 and becomes x_2. Objects without an id
    // are called default; the second of them is at 4 and becomes default_4.
    const ThemeConfig theme = readTheme(R"({"defaultPresetId": "x", "presets": [
        {"id": "x", "name": "一", "primary": "#111111", "darkBackgroundGradient": ["#000000", 1]},
        {"id": "x"}, "skipped", {"id": "x"}, {}, {"name": "no id"}, {"id": "y"}]})");
    EXPECT_EQ(idsOf(theme), (QStringList{"x", "x_1", "x_2", "default", "default_4", "y"}));
    EXPECT_EQ(theme.defaultPresetId, QStringLiteral("x"));
    // A preset that gives just an id is filled up with a default name and primary colour.
    EXPECT_EQ(theme.presets[1].name, QStringLiteral("默认"));
    EXPECT_EQ(theme.presets[1].primary, QStringLiteral("#4ADE80"));
    EXPECT_EQ(theme.presets[0].darkBackgroundGradient, QStringList{QStringLiteral("#000000")});
    EXPECT_EQ(written(theme.presets[0].toJson()),
              R"({"id":"x","name":"一","primary":"#111111","darkBackgroundGradient":["#000000"]})");

    // The suffix is the position, not a count of repeats: the second "a" is at 2, so it becomes
    // a_2 and not a_1.
    EXPECT_EQ(idsOf(readTheme(R"({"presets": [{"id": "a"}, {"id": "b"}, {"id": "a"}]})")),
              (QStringList{"a", "b", "a_2"}));
    EXPECT_TRUE(readTheme(R"({"presets": {"id": "a"}})").presets.isEmpty());
}

TEST(ThemeConfig, SourceAndInlineReadingsOfTheOneKey)
{
    struct Case {
        const char *value;
        bool hasSource;
        std::optional<QString> url;
        std::optional<QString> dns;
        bool sourceHasInline;
        std::optional<QString> sectionPrimary;
    };
    // Any "url" key keeps the object out of the section, whatever its type, whereas the source
    // needs a string there. The number 7 fits neither reading and is still no failure.
    const Case cases[] = {
        {R"("theme.example.com")", true, {}, "theme.example.com", false, {}},
        {R"("https://t.example.com/t.json, theme.example.com")",
         true,
         "https://t.example.com/t.json",
         "theme.example.com",
         false,
         {}},
        {R"({"url": "https://t.example.com", "primary": "#111111"})", true, "https://t.example.com", {}, false, {}},
        // A number under "url" makes the object an inline theme for the source, but the
        // section still expects a remote one.
        {R"({"url": 5, "mode": "advanced", "primary": "#111111"})", true, {}, {}, true, {}},
        {R"({"primary": "#111111"})", true, {}, {}, true, "#111111"},
        {R"(7)", false, {}, {}, false, {}},
    };
    for (const auto &c : cases) {
        const ConfigParseResult result = parse(std::string(R"({"theme": )") + c.value + "}");
        EXPECT_EQ(result.failedCount, 0) << c.value;
        const ThemeConfigSource *source = result.config.themeSource();
        ASSERT_EQ(source != nullptr, c.hasSource) << c.value;
        if (source) {
            EXPECT_EQ(source->url, c.url) << c.value;
            EXPECT_EQ(source->dns, c.dns) << c.value;
            EXPECT_EQ(source->inlineConfig.has_value(), c.sourceHasInline) << c.value;
        }
        EXPECT_EQ(result.config.theme().primary, c.sectionPrimary) << c.value;
    }

    const ConfigParseResult mixed = parse(R"({"theme": {"url": 5, "mode": "advanced", "primary": "#111111"}})");
    EXPECT_EQ(mixed.config.themeSource()->inlineConfig->mode, QStringLiteral("advanced"));
    // The section fell back to a default theme, so the mode from the text shows up in the source
    // alone.
    EXPECT_EQ(mixed.config.theme().mode, QStringLiteral("simple"));
}

TEST(ThemeConfig, AWrongTypeFailsTheSourceAndTheThemeInOrder)
{
    // The cases with a nested group name the advanced mode, because simple mode would not look at
    // the group. "colors" itself is checked in either mode.
    for (const char *value :
         {R"({"primary": 5})", R"({"colors": []})", R"({"mode": "advanced", "colors": {"dark": "black"}})",
          R"({"allowCustomization": "yes"})", R"({"presets": [{"id": 1}]})", R"({"mode": 1})",
          R"({"mode": "advanced", "colors": {"delay": {"slow": 3}}})"}) {
        const ConfigParseResult result = parse(std::string(R"({"theme": )") + value + "}");
        EXPECT_EQ(result.failedFields, (QStringList{"theme.source", "theme"})) << value;
        EXPECT_EQ(result.config.themeSource(), nullptr) << value;
        EXPECT_FALSE(result.config.theme().primary.has_value()) << value;
    }
    // In simple mode the groups and advanced flat keys are not looked at.
    for (const char *value : {R"({"colors": {"dark": "black"}})", R"({"darkBackground": 5})"})
        EXPECT_EQ(parse(std::string(R"({"theme": )") + value + "}").failedCount, 0) << value;
}

TEST(ThemeConfig, WrittenFormKeepsOnlyWhatReadsBackAsSimple)
{
    const ConfigParseResult result = AppConfig::fromJson(fixture("sspanel.json"));
    // Refers into result, which has to outlive it.
    const ThemeConfig &advanced = result.config.themeSource()->inlineConfig.value();
    EXPECT_EQ(advanced.darkBackground, QStringLiteral("#000000"));
    EXPECT_EQ(advanced.lightBackground, QStringLiteral("#FAFAFA"));

    const Json out = result.config.toJson()["theme"];
    // The inline theme of the source is what gets written, background colours included, but
    // without its mode. The switch goes out as allowUserCustomTheme, which reading accepts as
    // well.
    EXPECT_EQ(written(out), R"({"primary":"#22C55E","darkBackground":"#000000","lightBackground":"#FAFAFA",)"
                            R"("allowUserCustomTheme":false})");
    const ThemeConfig again = ThemeConfig::fromJson(out);
    EXPECT_EQ(again.mode, QStringLiteral("simple"));
    EXPECT_EQ(again.primary, QStringLiteral("#22C55E"));
    // The colour is in the written text, but with no mode beside it the theme reads as simple and
    // skips it.
    EXPECT_FALSE(again.darkBackground.has_value());
    EXPECT_TRUE(again.presets.isEmpty());

    ThemeConfig allowed;
    allowed.allowCustomization = true;
    EXPECT_EQ(written(allowed.toJson()), R"({"allowUserCustomTheme":true})");
    EXPECT_TRUE(ThemeConfig::fromJson(allowed.toJson()).allowCustomization);
}

TEST(ThemeConfig, ColourGettersFallBack)
{
    ThemeConfig theme;
    EXPECT_EQ(theme.delaySlowColor(), QColor(0xF9, 0x73, 0x16));
    EXPECT_EQ(theme.brandTelegramColor(), QColor(0x2A, 0xAB, 0xEE));
    // Text that does not parse gives the same default as an absent value. The short form doubles
    // its digits, so #08C is 00, 88, CC.
    theme.delaySlow = QStringLiteral("not-a-colour");
    theme.brandTelegram = QStringLiteral("#08C");
    EXPECT_EQ(theme.delaySlowColor(), QColor(0xF9, 0x73, 0x16));
    EXPECT_EQ(theme.brandTelegramColor(), QColor(0x00, 0x88, 0xCC));
}

TEST(ColorUtil, ParsesHexColours)
{
    struct Case {
        std::optional<QString> text;
        std::optional<QColor> colour;
    };
    // Spaces around the text and a missing # are accepted. Eight digits put alpha first, so
    // #80FF0000 is red with alpha 0x80. The texts with G, + and 0x have six characters after the
    // optional #, so a check of the length alone would let them through; each character has to be
    // a hex digit.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("#F97316"), QColor(0xF9, 0x73, 0x16)},
        {QStringLiteral("  2aabee "), QColor(0x2A, 0xAB, 0xEE)},
        {QStringLiteral("#abc"), QColor(0xAA, 0xBB, 0xCC)},
        {QStringLiteral("#80FF0000"), QColor(0xFF, 0x00, 0x00, 0x80)},
        {QStringLiteral("##abc"), std::nullopt},
        {QStringLiteral("#abcd"), std::nullopt},
        {QStringLiteral("#GGGGGG"), std::nullopt},
        {QStringLiteral("+12345"), std::nullopt},
        {QStringLiteral("#0x1234"), std::nullopt},
        {QStringLiteral("#"), std::nullopt},
    };
    for (const auto &c : cases) {
        const auto colour = parseHexColor(c.text);
        const std::string where = c.text ? c.text->toStdString() : "(absent)";
        ASSERT_EQ(colour.has_value(), c.colour.has_value()) << where;
        if (colour) {
            // Compares the 8-bit channels including alpha, which a plain rgb() would leave out.
            EXPECT_EQ(colour->rgba(), c.colour->rgba()) << where;
        }
    }
}
