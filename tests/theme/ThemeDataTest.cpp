// The light and dark theme values built from the current record.

#include "theme/ThemeData.h"
#include "storage/StorageFixture.h"
#include "theme/ThemeProvider.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace tamsel;
using testutil::runSync;

namespace {

// Every colour of a theme by name, so that two builds can be compared role by role.
std::map<std::string, QRgb> coloursOf(const ThemeData &t)
{
    // Scheme roles get a prefix and the other keys are plain, so scheme.primary and primaryColor
    // stay two entries even when they hold the same colour.
    std::map<std::string, QRgb> out;
    for (const auto &[name, colour] : t.colorScheme.roles())
        out[std::string("scheme.") + name] = colour.rgba();
    // A colour takes part in the comparison only when it has an entry here. A new theme field
    // needs its own line before changedBetween can report it.
    out["primaryColor"] = t.primaryColor.rgba();
    out["scaffoldBackground"] = t.scaffoldBackground.rgba();
    out["divider"] = t.divider.rgba();
    out["icon"] = t.icon.rgba();
    out["card.color"] = t.card.color.rgba();
    out["card.border"] = t.card.borderColor.rgba();
    out["button.background"] = t.raisedButton.background.rgba();
    out["button.foreground"] = t.raisedButton.foreground.rgba();
    out["input.fill"] = t.inputField.fill.rgba();
    for (const auto &style : t.textTheme)
        out[std::string("text.") + style.name] = style.color.rgba();
    return out;
}

// Compares the two colour maps entry by entry and returns the names whose ARGB value differs. An
// empty set means that no listed colour changed.
std::set<std::string> changedBetween(const ThemeData &before, const ThemeData &after)
{
    const auto a = coloursOf(before), b = coloursOf(after);
    std::set<std::string> changed;
    for (const auto &[name, value] : a) {
        // Both maps come from coloursOf, so they should hold the same names. If a scheme role or
        // text style were missing from the second theme, at() would throw and end the test instead
        // of passing over it.
        if (b.at(name) != value)
            changed.insert(name);
    }
    return changed;
}

}  // namespace

TEST(ThemeData, TheDefaultRecordGivesTheBuiltInLook)
{
    // Nothing is applied to this object, so both builds rest on the values the code falls back to.
    VorlaTheme theme;
    const ThemeData light = buildLightTheme(theme);
    const ThemeData dark = buildDarkTheme(theme);

    struct Row {
        const char *name;
        QColor value;
        QRgb expected;
    };
    // Expected values are ARGB, so alpha counts too: the dark input fill 0x14FFFFFF is white at
    // alpha 20 of 255. A missing dark input side becomes an invalid QColor, which reads as opaque
    // black and fails its row by name.
    const Row rows[] = {
        {"light scaffold", light.scaffoldBackground, 0xFFF8FAFC},
        {"dark scaffold", dark.scaffoldBackground, 0xFF0F0F1A},
        {"light primary", light.colorScheme.primary, 0xFF4ADE80},
        {"dark primary", dark.colorScheme.primary, 0xFF4ADE80},
        {"light secondary", light.colorScheme.secondary, 0xFF3B82F6},
        {"dark secondary", dark.colorScheme.secondary, 0xFF6366F1},
        {"light onError", light.colorScheme.onError, 0xFFFFFFFF},
        {"dark onError", dark.colorScheme.onError, 0xFF000000},
        {"light background", light.colorScheme.background, 0xFFFFFFFF},
        {"dark background", dark.colorScheme.background, 0xFF121212},
        {"light container", light.colorScheme.primaryContainer, 0xFF86EFAC},
        {"dark container", dark.colorScheme.primaryContainer, 0xFF22C55E},
        {"light input fill", light.inputField.fill, 0xFFFFFFFF},
        {"dark input fill", dark.inputField.fill, 0x14FFFFFF},
        {"dark input side", dark.inputField.borderColor.value_or(QColor()), 0x26FFFFFF},
        {"dark card border", dark.card.borderColor, 0xFF2D2D3D},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.value.rgba(), row.expected) << row.name;
    EXPECT_FALSE(light.colorScheme.dark);
    EXPECT_TRUE(dark.colorScheme.dark);
    EXPECT_FALSE(light.inputField.borderColor) << "no visible side in the light theme";
    EXPECT_EQ(light.fontFamily, "Noto Sans SC");
    EXPECT_EQ(light.splashColor.alpha(), 0);
    // Measures do not depend on brightness, so both themes go through the same checks.
    for (const ThemeData *t : {&light, &dark}) {
        EXPECT_EQ(t->card.radius, 16);
        EXPECT_EQ(t->card.borderWidth, 1);
        EXPECT_EQ(t->raisedButton.paddingHorizontal, 24);
        EXPECT_EQ(t->raisedButton.paddingVertical, 14);
        EXPECT_EQ(t->raisedButton.radius, 14);
        EXPECT_EQ(t->inputField.padding, 16);
        EXPECT_EQ(t->inputField.radius, 14);
    }
}

TEST(ThemeData, TextStylesTakeThePrimaryOrSecondaryTextColour)
{
    VorlaTheme theme;
    // Four different colours are used so that a style taking the wrong theme or the wrong text
    // role cannot pass by chance.
    theme.update(ThemeConfig::fromJson(parseJson(std::string_view(R"({"mode": "advanced",
        "colors": {"light": {"textPrimary": "#010101", "textSecondary": "#020202"},
                   "dark": {"textPrimary": "#030303", "textSecondary": "#040404"}}})"))));
    // These three styles take the secondary colour; the other twelve must take the primary one.
    const std::set<std::string> secondary = {"bodySmall", "labelMedium", "labelSmall"};
    for (bool dark : {false, true}) {
        const auto styles = buildTextTheme(theme, dark);
        // The size is asserted because first(), last() and the index 3 below need a filled list.
        // The position checks also pin the order of the styles.
        ASSERT_EQ(styles.size(), 15);
        EXPECT_EQ(std::string(styles.first().name), "displayLarge");
        EXPECT_EQ(styles.first().size, 57);
        EXPECT_EQ(std::string(styles.last().name), "labelSmall");
        EXPECT_EQ(styles.last().size, 11);
        EXPECT_EQ(styles[3].weight, 700) << "headlineLarge";
        for (const auto &style : styles) {
            const bool second = secondary.count(style.name) == 1;
            // Six digits read as opaque: labelSmall expects 0xFF040404 in the dark theme and
            // 0xFF020202 in the light one, while displayLarge expects 0xFF030303 and 0xFF010101.
            const QRgb expected = dark ? (second ? 0xFF040404 : 0xFF030303) : (second ? 0xFF020202 : 0xFF010101);
            EXPECT_EQ(style.color.rgba(), expected) << style.name << (dark ? " dark" : " light");
        }
    }
}

TEST(ThemeData, APresetOrACustomColourChangesOnlyItsRoles)
{
    StorageFixture fixture;
    VorlaTheme theme;
    ThemeProvider provider(*fixture.storage, theme);
    runSync(provider.init());
    provider.onThemeConfig(ThemeConfig{});
    // Both starting themes are taken after the empty configuration is applied, so the later
    // differences come from the selection alone.
    const ThemeData light = buildLightTheme(theme), dark = buildDarkTheme(theme);

    // These three names carry the primary colour. The sets are compared for equality, so a role
    // that fails to change is caught as well as one that changes without reason.
    const std::set<std::string> primaryRoles = {"scheme.primary", "primaryColor", "button.background"};
    provider.selectCustomColor(QColor::fromRgb(0x123456));
    EXPECT_EQ(changedBetween(light, buildLightTheme(theme)), primaryRoles);
    EXPECT_EQ(changedBetween(dark, buildDarkTheme(theme)), primaryRoles);
    EXPECT_EQ(buildDarkTheme(theme).colorScheme.primary.rgba(), 0xFF123456u);

    // A built-in preset brings its backgrounds too.
    provider.selectPreset(QStringLiteral("blue"));
    std::set<std::string> withBackground = primaryRoles;
    withBackground.insert("scaffoldBackground");
    // The comparison still starts from the themes built before the custom colour, so this also
    // shows that nothing else of that earlier selection remains.
    EXPECT_EQ(changedBetween(light, buildLightTheme(theme)), withBackground);
    EXPECT_EQ(changedBetween(dark, buildDarkTheme(theme)), withBackground);
    EXPECT_EQ(buildLightTheme(theme).scaffoldBackground.rgba(), 0xFFF0F7FFu);
    EXPECT_EQ(buildDarkTheme(theme).scaffoldBackground.rgba(), 0xFF0A1628u);
    // Lets the writes started by the two selections finish before the provider and the fixture
    // leave scope.
    runSync(provider.waitForStore());
}
