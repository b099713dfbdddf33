// The theme sheet's chips per mode and their selection; the colour picker's
// field and colour rules, and confirm closing the picker and the sheet.

#include "theme/ColorPickerState.h"
#include "ui/ViewFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

namespace {

// Drives the theme sheet and the colour picker through the loaded view, and the picker's state
// class also on its own. Two configurations with the same presets but different modes show which
// chips the sheet offers. Selections go through the theme provider, whether a test calls it
// directly or taps a chip, and are read back from the chips, the provider and the resulting theme
// colour. The picker tests then follow a colour from the text field to the confirmed theme.
const char kSimple[] = R"({"theme": {"allowCustomization": true, "presets": [
    {"id": "default", "name": "Default", "primary": "#4ADE80"},
    {"id": "ocean", "name": "Ocean", "primary": "#3B82F6"},
    {"id": "rose", "name": "Rose", "primary": "#F43F5E"}]}})";
const char kAdvanced[] = R"({"theme": {"mode": "advanced", "allowCustomization": true, "presets": [
    {"id": "default", "name": "Default", "primary": "#4ADE80"},
    {"id": "ocean", "name": "Ocean", "primary": "#3B82F6"},
    {"id": "rose", "name": "Rose", "primary": "#F43F5E"}]}})";

struct ChipView {
    QString id;
    bool selected;
    bool operator==(const ChipView &) const = default;
};

// Gives failed comparisons a readable form, with a star on a selected chip: preset_ocean* against
// preset_ocean.
std::ostream &operator<<(std::ostream &out, const ChipView &chip)
{
    return out << chip.id.toStdString() << (chip.selected ? "*" : "");
}

// Lists the chips in child order as object name and selection. Hidden or unnamed children are
// skipped, so helper items don't count as chips, and a missing flow gives an empty list that fails
// the comparison.
std::vector<ChipView> chipsOf(ViewFixture &view)
{
    std::vector<ChipView> chips;
    QQuickItem *flow = view.find(QStringLiteral("chips"));
    if (!flow)
        return chips;
    for (QQuickItem *chip : flow->childItems()) {
        if (chip->isVisible() && !chip->objectName().isEmpty())
            chips.push_back({chip->objectName(), chip->property("selected").toBool()});
    }
    return chips;
}

}  // namespace

TEST(ThemeSettingsSheet, ChipSetsOfBothModesAndTheirSelection)
{
    struct Case {
        const char *name;
        const char *config;
        std::function<void(ThemeProvider &)> act;
        std::vector<ChipView> chips;
    };
    const Case cases[] = {
        {"simple: every preset, none selected",
         kSimple,
         [](ThemeProvider &) {},
         {{"preset_default", false}, {"preset_ocean", false}, {"preset_rose", false}, {"custom", false}}},
        {"simple: a preset",
         kSimple,
         [](ThemeProvider &p) { p.selectPreset(QStringLiteral("ocean")); },
         {{"preset_default", false}, {"preset_ocean", true}, {"preset_rose", false}, {"custom", false}}},
        {"advanced: no default preset, the configuration's colours while nothing is selected",
         kAdvanced,
         [](ThemeProvider &) {},
         {{"config", true}, {"adv_ocean", false}, {"adv_rose", false}, {"custom", false}}},
        {"advanced: a preset",
         kAdvanced,
         [](ThemeProvider &p) { p.selectPreset(QStringLiteral("rose")); },
         {{"config", false}, {"adv_ocean", false}, {"adv_rose", true}, {"custom", false}}},
        {"the custom colour wins over a stored preset id",
         kSimple,
         [](ThemeProvider &p) {
             // The preset is chosen first so that its id is already there when the custom colour
             // arrives; the ocean chip must then lose its mark.
             p.selectPreset(QStringLiteral("ocean"));
             p.selectCustomColor(QColor::fromRgb(0x123456));
         },
         {{"preset_default", false}, {"preset_ocean", false}, {"preset_rose", false}, {"custom", true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture view(c.config);
        ASSERT_TRUE(view.load());
        ASSERT_NE(view.openThemeSheet(), nullptr);
        // The selection is made while the sheet is already open, so the chips have to follow the
        // provider rather than just read it on opening.
        c.act(view.provider);
        view.settle();
        EXPECT_EQ(chipsOf(view), c.chips);
        EXPECT_TRUE(view.messages().isEmpty()) << view.messages().join('\n').toStdString();
    }
}

TEST(ThemeSettingsSheet, ChipTapsCallTheProviderAndCloseTheSheet)
{
    ViewFixture view(kAdvanced);
    ASSERT_TRUE(view.load());
    QQuickItem *page = view.currentPage();

    struct Tap {
        const char *chip;
        QRgb primary;
        QString selectedId;
    };
    // The order matters: ocean leaves a selection behind, which the config chip must then clear to
    // an empty id, bringing back 4ADE80.
    const Tap taps[] = {
        {"adv_ocean", 0xFF3B82F6u, "ocean"},
        {"config", 0xFF4ADE80u, ""},
    };
    for (const Tap &t : taps) {
        SCOPED_TRACE(t.chip);
        // Opened anew for each tap, because the tap before it closed the sheet.
        QObject *sheet = view.openThemeSheet();
        ASSERT_NE(sheet, nullptr);
        view.click(view.find(QString::fromLatin1(t.chip)));
        EXPECT_FALSE(sheet->property("opened").toBool());
        EXPECT_EQ(view.theme.primary().rgba(), t.primary);
        EXPECT_EQ(view.provider.selectedPresetIdText(), t.selectedId);
        EXPECT_EQ(view.currentPage(), page);
    }
    EXPECT_TRUE(view.messages().isEmpty()) << view.messages().join('\n').toStdString();
}

TEST(ColorPickerState, HexOfAndParseHexInput)
{
    struct Case {
        const char *text;
        std::optional<QRgb> colour;
    };
    // Leading # signs are dropped, however many, and then exactly six hex digits must remain. So
    // #4ADE8 fails with five and FF4ADE80 with eight. A space or minus sign fails even where the
    // length is six, which a plain number conversion might let through.
    const Case cases[] = {
        {"4ADE80", 0xFF4ADE80u},  {"4ade80", 0xFF4ADE80u},  {"#4ADE80", 0xFF4ADE80u}, {"##4ADE80", 0xFF4ADE80u},
        {"#4ADE8", std::nullopt}, {"4ADE8G", std::nullopt}, {"FFF", std::nullopt},    {"FF4ADE80", std::nullopt},
        {" 4ADE8", std::nullopt}, {"", std::nullopt},       {"000000", 0xFF000000u},  {"-12345", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ColorPickerState::parseHexInput(QString::fromLatin1(c.text));
        // Fatal, because the comparison below reads both values and needs them to be present
        // together.
        ASSERT_EQ(parsed.has_value(), c.colour.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->rgba(), *c.colour);
        }
    }
    EXPECT_EQ(ColorPickerState::hexOf(QColor::fromRgba(0x804ADE80u)), "4ADE80") << "no alpha";
    // Small values are padded with zeros to six digits, in upper case.
    EXPECT_EQ(ColorPickerState::hexOf(QColor::fromRgb(0x00000A)), "00000A");
}

TEST(ColorPickerState, MovingThePickerRewritesTheFieldTypingDoesNot)
{
    ColorPickerState state;
    state.setInitialColor(QColor::fromRgb(0x4ADE80));
    EXPECT_EQ(state.hexText(), "4ADE80");

    state.typeHex(QStringLiteral("#12345"));
    EXPECT_EQ(state.hexText(), "#12345");
    EXPECT_EQ(state.currentColor().rgba(), 0xFF4ADE80u) << "no colour: the current one stays";
    state.typeHex(QStringLiteral("ff0000"));
    EXPECT_EQ(state.hexText(), "ff0000") << "left as typed";
    EXPECT_EQ(state.currentColor().rgba(), 0xFFFF0000u);
    EXPECT_DOUBLE_EQ(state.hue(), 0.0);

    // Hue is a fraction of the full circle, so 2/3 is 240 degrees, pure blue at full saturation
    // and value. Unlike typing, this writes the field, without a # sign.
    state.pickHsv(2.0 / 3.0, 1, 1);
    EXPECT_EQ(state.hexText(), "0000FF");
    // Grey keeps the hue where the slider was.
    state.typeHex(QStringLiteral("808080"));
    // A grey has no hue of its own. Taking it as 0 would make the slider jump to red when 808080
    // is typed.
    EXPECT_NEAR(state.hue(), 2.0 / 3.0, 1e-6);
    EXPECT_EQ(state.currentColor().rgba(), 0xFF808080u);
}

TEST(ColorPickerPage, ConfirmSetsTheColourAndClosesThePickerAndTheSheet)
{
    ViewFixture view(kSimple);
    ASSERT_TRUE(view.load());
    QQuickItem *start = view.currentPage();

    // Back first: nothing changes and the sheet comes back.
    QObject *sheet = view.openThemeSheet();
    ASSERT_NE(sheet, nullptr);
    view.click(view.find(QStringLiteral("custom")));
    ASSERT_EQ(view.currentPage()->objectName(), "colorPickerPage");
    EXPECT_EQ(view.shell.navigator.depth(), 2);
    // The sheet is closed while the picker is up, and going back opens the same sheet object
    // again, which is why the custom chip can be clicked a second time below.
    EXPECT_FALSE(sheet->property("opened").toBool());
    EXPECT_EQ(view.find(QStringLiteral("hexField"))->property("text").toString(), "4ADE80");
    view.click(view.find(QStringLiteral("backButton")));
    EXPECT_EQ(view.currentPage(), start);
    EXPECT_TRUE(sheet->property("opened").toBool());
    EXPECT_FALSE(view.provider.isCustomColorSelected());

    // Then a colour typed, a picker move, typing again, and confirm.
    view.click(view.find(QStringLiteral("custom")));
    QQuickItem *field = view.find(QStringLiteral("hexField"));
    ASSERT_NE(field, nullptr);
    // Key input goes to the item with focus, so the field needs it before it is cleared and typed
    // into.
    field->forceActiveFocus();
    view.clearField();
    view.type(QStringLiteral("#12345"));
    EXPECT_EQ(field->property("text").toString(), "#12345");
    QQuickItem *confirm = view.find(QStringLiteral("confirmButton"));
    ASSERT_NE(confirm, nullptr);
    // Five digits are no colour, so the confirm button keeps the last valid one while the field
    // shows the unfinished text.
    EXPECT_EQ(confirm->property("background").value<QQuickItem *>()->property("color").value<QColor>().rgba(),
              0xFF4ADE80u);

    // A move on the area rewrites the field.
    QQuickItem *area = view.find(QStringLiteral("svArea"));
    ASSERT_NE(area, nullptr);
    view.click(area);
    const QString moved = field->property("text").toString();
    EXPECT_NE(moved, "#12345");
    // Six characters mean the picker wrote a bare hex colour over the five typed digits and their
    // # sign.
    EXPECT_EQ(moved.size(), 6);

    field->forceActiveFocus();
    view.clearField();
    view.type(QStringLiteral("12ab56"));
    EXPECT_EQ(field->property("text").toString(), "12ab56") << "typing leaves the field as typed";

    view.click(confirm);
    EXPECT_EQ(view.currentPage(), start);
    EXPECT_EQ(view.shell.navigator.depth(), 1);
    // Confirming leaves the sheet closed, whereas going back reopened it.
    EXPECT_FALSE(sheet->property("opened").toBool());
    EXPECT_TRUE(view.provider.isCustomColorSelected());
    // The typed 12ab56 arrives as an opaque colour with alpha FF, and the window's own property
    // must carry the same value.
    EXPECT_EQ(view.theme.primary().rgba(), 0xFF12AB56u);
    EXPECT_EQ(view.window->property("themePrimary").value<QColor>().rgba(), 0xFF12AB56u);
    EXPECT_TRUE(view.messages().isEmpty()) << view.messages().join('\n').toStdString();
}
