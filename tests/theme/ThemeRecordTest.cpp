// The colour getters of a theme record, its gradients, copies and mode.

#include "config/ThemeConfig.h"
#include "theme/ThemeTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace tamsel;
using themetest::argb;

namespace {

// The text must be the theme object itself, without an enclosing "theme" key.
ThemeConfig read(std::string_view object)
{
    return ThemeConfig::fromJson(parseJson(object));
}

// The built-in colour of each getter, by field.
const std::map<std::string, QRgb> kFallbacks = {
    {"primary", 0xFF4ADE80},
    {"primaryDark", 0xFF22C55E},
    {"primaryLight", 0xFF86EFAC},
    {"darkBackground", 0xFF0F0F1A},
    {"darkSurface", 0xFF1A1A2E},
    {"darkSurfaceVariant", 0xFF16213E},
    {"darkTextPrimary", 0xFFFFFFFF},
    {"darkTextSecondary", 0xFFB3B3B3},
    {"darkTextHint", 0xFF808080},
    {"darkBorder", 0xFF2D2D3D},
    {"lightBackground", 0xFFF8FAFC},
    {"lightSurface", 0xFFFFFFFF},
    {"lightSurfaceVariant", 0xFFEEF2FF},
    {"lightTextPrimary", 0xFF0F172A},
    {"lightTextSecondary", 0xFF475569},
    {"lightTextHint", 0xFF64748B},
    {"lightBorder", 0xFFE2E8F0},
    {"success", 0xFF4ADE80},
    {"warning", 0xFFF59E0B},
    {"error", 0xFFEF4444},
    {"info", 0xFF3B82F6},
    {"decorPurple", 0xFF6366F1},
    {"decorPurpleLight", 0xFF8B5CF6},
    {"decorCyan", 0xFF06B6D4},
    {"decorPink", 0xFFEC4899},
    {"decorPinkLight", 0xFFF472B6},
    {"decorBlue", 0xFF3B82F6},
    {"decorBlueLight", 0xFF60A5FA},
    {"lightSecondaryContainer", 0xFFDBEAFE},
    {"darkSecondaryContainer", 0xFF312E81},
    {"delayExcellent", 0xFF22C55E},
    {"delayGood", 0xFF84CC16},
    {"delayMedium", 0xFFEAB308},
    {"delaySlow", 0xFFF97316},
    {"delayTimeout", 0xFFEF4444},
    {"brandTelegram", 0xFF2AABEE},
    {"brandCustomerServiceIcon", 0xFFFF0000},
};

}  // namespace

TEST(ThemeRecord, EveryColourFallsBackUnlessItsTextReads)
{
    // Equal sizes here and the lookup by name in the loop tie the two lists together: a new getter
    // needs an entry in the table, and a removed one must leave it.
    ASSERT_EQ(ThemeConfig::colourGetters().size(), kFallbacks.size());
    const ThemeConfig empty = read("{}");
    for (const auto &getter : ThemeConfig::colourGetters()) {
        SCOPED_TRACE(getter.name);
        // Asserted before the lookup, because at() would throw for a getter that the table does
        // not know.
        ASSERT_EQ(kFallbacks.count(getter.name), 1u);
        const QRgb fallback = kFallbacks.at(getter.name);
        // Each table entry holds a pointer to a member function, so the getter is called here on
        // the record under test.
        EXPECT_EQ(argb((empty.*getter.get)()), fallback);

        // The flat key is the field's name; advanced mode reads every one of them.
        const std::string key = getter.name;
        // For primary the text becomes {"mode": "advanced", "primary": " #80123456 "}. The spaces
        // around the colour are dropped, and eight digits are read with the alpha first.
        const ThemeConfig readable = read(R"({"mode": "advanced", ")" + key + R"(": " #80123456 "})");
        EXPECT_EQ(argb((readable.*getter.get)()), 0x80123456u) << "alpha kept";
        // The G is no hex digit, so the whole text is refused. The five good digits before it do
        // not give a partial colour.
        const ThemeConfig unreadable = read(R"({"mode": "advanced", ")" + key + R"(": "#12345G"})");
        EXPECT_EQ(argb((unreadable.*getter.get)()), fallback);
    }
}

TEST(ThemeRecord, TheRecordIsReadAgainAtEveryCall)
{
    ThemeConfig theme;
    EXPECT_EQ(argb(theme.primaryColor()), 0xFF4ADE80u);
    // Fields are public and may change after a getter has run, so a getter must not keep an
    // earlier result. Here #abc doubles to 0xFFAABBCC.
    theme.primary = QStringLiteral("#abc");
    EXPECT_EQ(argb(theme.primaryColor()), 0xFFAABBCCu);
    // A single leading # is allowed. With two of them the text is unreadable and the built-in
    // green returns, not the colour read just before.
    theme.primary = QStringLiteral("##abc");
    EXPECT_EQ(argb(theme.primaryColor()), 0xFF4ADE80u);

    // A preset without a primary falls back to the same green as a theme without one.
    ThemePreset preset;
    EXPECT_EQ(argb(preset.primaryColor()), 0xFF4ADE80u);
    // The # may be left out.
    preset.primary = QStringLiteral("3B82F6");
    EXPECT_EQ(argb(preset.primaryColor()), 0xFF3B82F6u);
    // Qt knows "blue" as a colour name, but this reader takes hex digits alone, so the fallback
    // applies.
    preset.primary = QStringLiteral("blue");
    EXPECT_EQ(argb(preset.primaryColor()), 0xFF4ADE80u);
}

TEST(ThemeRecord, PageGradientsPreferTheListThenTheBackgroundThenTheBackdrop)
{
    // The expected lists differ in length on purpose: a configured list keeps its own number of
    // colours, while both fallbacks give three.
    struct Case {
        const char *name;
        const char *json;
        std::vector<QRgb> dark;
        std::vector<QRgb> light;
    };
    // A list counts with at least two readable entries. Failing that, a readable background fills
    // all three stops: ["#111111", "nope"] beside #222222 gives three times 0xFF222222. Failing
    // that too, the backdrop is built from the background and the surfaces, in a different order
    // per theme: dark goes background, surface, variant; light goes background, variant, surface.
    const Case cases[] = {
        {"nothing configured", "{}", {0xFF0F0F1A, 0xFF1A1A2E, 0xFF16213E}, {0xFFF8FAFC, 0xFFEEF2FF, 0xFFFFFFFF}},
        {"surfaces shape the backdrop",
         R"({"mode": "advanced", "darkSurface": "#010101", "darkSurfaceVariant": "#020202",
             "lightSurface": "#030303", "lightSurfaceVariant": "#040404"})",
         {0xFF0F0F1A, 0xFF010101, 0xFF020202},
         {0xFFF8FAFC, 0xFF040404, 0xFF030303}},
        {"a list with one readable entry falls to the background",
         R"({"mode": "advanced", "darkBackgroundGradient": ["#111111", "nope"], "darkBackground": "#222222",
             "lightBackgroundGradient": [], "lightBackground": "#333333"})",
         {0xFF222222, 0xFF222222, 0xFF222222},
         {0xFF333333, 0xFF333333, 0xFF333333}},
        {"one readable entry and no readable background",
         R"({"mode": "advanced", "darkBackgroundGradient": ["#111111"], "darkBackground": "x",
             "darkSurface": "#010101"})",
         {0xFF0F0F1A, 0xFF010101, 0xFF16213E},
         {0xFFF8FAFC, 0xFFEEF2FF, 0xFFFFFFFF}},
        {"the readable list wins, unreadable entries skipped",
         R"({"mode": "advanced", "darkBackgroundGradient": ["#111111", "nope", "#80222222"],
             "darkBackground": "#333333", "lightBackgroundGradient": ["#444444", "#555555", "#666666", "#777777"]})",
         {0xFF111111, 0x80222222},
         {0xFF444444, 0xFF555555, 0xFF666666, 0xFF777777}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ThemeConfig theme = read(c.json);
        // Whole lists are compared, so the order and number of the stops count as well as the
        // colours.
        EXPECT_EQ(themetest::argbs(theme.darkBackgroundGradientColors()), c.dark);
        EXPECT_EQ(themetest::argbs(theme.lightBackgroundGradientColors()), c.light);
    }
}

TEST(ThemeRecord, ModeGradientsNeedTwoReadableEntries)
{
    // The two gradients are judged separately, each with a built-in pair to fall back on.
    struct Case {
        const char *name;
        const char *json;
        std::vector<QRgb> global;
        std::vector<QRgb> direct;
    };
    // In ["#111", "x", "#222"] the bad entry is skipped and the two left are enough, so the result
    // is 0xFF111111 and 0xFF222222. The single #4ADE80 is too few and is dropped altogether rather
    // than paired with a built-in colour.
    const Case cases[] = {
        {"nothing configured", "{}", {0xFF6366F1, 0xFF8B5CF6}, {0xFFF59E0B, 0xFFD97706}},
        {"a single entry",
         R"({"mode": "advanced", "colors": {"gradient": {"modeGlobal": ["#4ADE80"]}}})",
         {0xFF6366F1, 0xFF8B5CF6},
         {0xFFF59E0B, 0xFFD97706}},
        {"two readable of three",
         R"({"mode": "advanced", "colors": {"gradient": {"modeGlobal": ["#111", "x", "#222"],
                                                       "modeDirect": ["#333", "#444"]}}})",
         {0xFF111111, 0xFF222222},
         {0xFF333333, 0xFF444444}},
        {"simple mode ignores the lists",
         R"({"modeGlobalGradient": ["#111", "#222"]})",
         {0xFF6366F1, 0xFF8B5CF6},
         {0xFFF59E0B, 0xFFD97706}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ThemeConfig theme = read(c.json);
        EXPECT_EQ(themetest::argbs(theme.modeGlobalGradientColors()), c.global);
        EXPECT_EQ(themetest::argbs(theme.modeDirectGradientColors()), c.direct);
    }
    // A missing list and an empty one both give no value, which leaves the choice of fallback to
    // the caller.
    EXPECT_FALSE(parseGradientColors(std::nullopt));
    EXPECT_FALSE(parseGradientColors(QStringList{}));
}

TEST(ThemeRecord, CopyReplacesPrimaryAndOnlyTheGivenFields)
{
    // Every field that copyWith can replace is set except the light gradient, and others that it
    // cannot replace are set too, so a lost value would show.
    const ThemeConfig base = read(R"({"mode": "advanced", "allowCustomization": true, "defaultPresetId": "blue",
        "primary": "#111111", "primaryDark": "#121212", "darkBackground": "#222222",
        "darkBackgroundGradient": ["#010101", "#020202"], "lightBackground": "#333333",
        "brandCustomerServiceIcon": "#444444", "success": "#555555", "presets": [{"id": "a"}]})");

    const ThemeConfig primaryOnly = base.copyWith(QStringLiteral("#999999"));
    EXPECT_EQ(primaryOnly.primary, QStringLiteral("#999999"));
    // Changing one field of a plain copy and comparing the JSON checks the written fields
    // together. The direct comparisons after it name the fields that matter most.
    ThemeConfig expected = base;
    expected.primary = QStringLiteral("#999999");
    EXPECT_EQ(primaryOnly.toJson(), expected.toJson());
    EXPECT_EQ(primaryOnly.darkBackground, base.darkBackground);
    EXPECT_EQ(primaryOnly.darkBackgroundGradient, base.darkBackgroundGradient);
    EXPECT_EQ(primaryOnly.brandCustomerServiceIcon, base.brandCustomerServiceIcon);
    EXPECT_EQ(primaryOnly.mode, base.mode);
    EXPECT_EQ(primaryOnly.defaultPresetId, base.defaultPresetId);
    EXPECT_EQ(primaryOnly.presets.size(), 1);

    // The order is primary, dark background, dark gradient, light background, light gradient,
    // icon. Several neighbours share a type, so a swap would still compile; the different value in
    // each place makes it fail here.
    const ThemeConfig all =
        base.copyWith(QStringLiteral("#A1A1A1"), QStringLiteral("#A2A2A2"), QStringList{"#A3A3A3", "#A4A4A4"},
                      QStringLiteral("#A5A5A5"), QStringList{"#A6A6A6", "#A7A7A7"}, QStringLiteral("#A8A8A8"));
    EXPECT_EQ(all.darkBackground, QStringLiteral("#A2A2A2"));
    EXPECT_EQ(all.darkBackgroundGradient, (QStringList{"#A3A3A3", "#A4A4A4"}));
    EXPECT_EQ(all.lightBackground, QStringLiteral("#A5A5A5"));
    EXPECT_EQ(all.lightBackgroundGradient, (QStringList{"#A6A6A6", "#A7A7A7"}));
    EXPECT_EQ(all.brandCustomerServiceIcon, QStringLiteral("#A8A8A8"));
    // These two have no parameter in copyWith and must come through from the base.
    EXPECT_EQ(all.primaryDark, base.primaryDark);
    EXPECT_EQ(all.success, base.success);
    EXPECT_EQ(base.primary, QStringLiteral("#111111")) << "the original stays";
}

TEST(ThemeRecord, OnlyTheExactTextAdvancedIsAdvanced)
{
    // The mode is compared as it stands, without trimming or folding case, unlike colour texts,
    // where outer spaces are accepted. Absent, null and unknown values all mean not advanced.
    const std::pair<const char *, bool> cases[] = {
        {"{}", false},
        {R"({"mode": "advanced"})", true},
        {R"({"mode": "Advanced"})", false},
        {R"({"mode": " advanced"})", false},
        {R"({"mode": "simple"})", false},
        {R"({"mode": null})", false},
    };
    for (const auto &[json, advanced] : cases)
        EXPECT_EQ(read(json).isAdvanced(), advanced) << json;
}
