// The theme provider over a real secure store, started as at each start of the application.

#include "theme/ThemeProvider.h"
#include "storage/StorageFixture.h"
#include "theme/VorlaTheme.h"
#include "util/Log.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace tamsel;
using testutil::runSync;

namespace {

using Stored = std::map<QString, QString>;

// The keys are taken from the provider, so the tests seed and read the same entries that it uses.
const QString kMode = ThemeProvider::kThemeModeKey;
const QString kPreset = ThemeProvider::kSelectedPresetKey;
const QString kColour = ThemeProvider::kCustomColorKey;

// Goes through the JSON reader rather than filling fields by hand, so defaults and mode rules
// apply as they do for a real configuration.
ThemeConfig themeOf(std::string_view json)
{
    return ThemeConfig::fromJson(parseJson(json));
}

// One run of the application: a fresh store instance over the fixture's folder.
struct AppRun {
    // Member order matters: the provider is built from the two members above it, so they must be
    // declared first. They also outlive it, because members are destroyed in reverse order.
    SecureStorage &storage;
    VorlaTheme theme;
    ThemeProvider provider{storage, theme};

    // The run keeps only a reference to the store that restart() hands out, so the fixture has to
    // outlive the run.
    explicit AppRun(StorageFixture &fixture) : storage(fixture.restart()) {}

    // Init comes first because it reads the stored choice, which onThemeConfig then weighs against
    // the configuration. The other way round, the configuration would be applied before that
    // choice is known.
    void start(std::string_view themeJson)
    {
        runSync(provider.init());
        provider.onThemeConfig(themeOf(themeJson));
    }
    // Actions change the record at once and write afterwards. Call this before storedKeys, which
    // would otherwise miss writes still under way.
    void settle() { runSync(provider.waitForStore()); }
};

// Seeds the store one finished write at a time. It must run before the provider's init, which
// reads the values once.
void store(StorageFixture &fixture, const Stored &values)
{
    for (const auto &[key, value] : values)
        runSync(fixture.storage->write(key, value));
}

// The three keys as another store instance reads them from the file.
Stored storedKeys(StorageFixture &fixture)
{
    // A second instance over the same folders has none of the running store's memory, so it shows
    // what has really reached the file.
    SecureStorage fresh(fixture.folders, fixture.platform);
    Stored out;
    for (const QString &key : {kMode, kPreset, kColour}) {
        // An absent key is left out of the map, so comparing with an expected map proves deletions
        // as well as writes.
        if (auto value = runSync(fresh.read(key)))
            out[key] = *value;
    }
    return out;
}

// Gives an absent text a visible form, so the table can hold plain strings and a failed comparison
// stays readable.
QString raw(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("<none>"));
}

}  // namespace

TEST(ThemeProvider, StartStatesGiveTheCurrentRecordAndKeepTheStore)
{
    // Without a mode the configuration is simple. Its default preset and its primary differ, so
    // the result shows which of them was taken.
    const char *simpleBlue = R"({"defaultPresetId": "blue", "primary": "#111111"})";
    // Advanced mode without allowCustomization: the configuration's own colours must win over
    // whatever is stored.
    const char *advancedLocked = R"({"mode": "advanced", "primary": "#111111", "darkBackground": "#222222"})";
    const char *advancedOpen = R"({"mode": "advanced", "allowCustomization": true, "primary": "#111111",
                                   "darkBackground": "#222222", "brandCustomerServiceIcon": "#333333"})";
    const char *ownPresets = R"({"allowCustomization": true, "defaultPresetId": "b",
        "presets": [{"id": "a", "primary": "#0000AA", "darkBackgroundGradient": ["#010101", "#020202"],
                     "customerServiceIcon": "#00AA00"},
                    {"id": "b", "name": "乙", "primary": "#0000BB"}]})";
    // The store keeps a colour as the decimal text of its ARGB number, so opaque red, 0xFFFF0000,
    // is 4294901760.
    const Stored customRed = {{kPreset, "custom"}, {kColour, "4294901760"}};  // #FFFF0000

    // The three colour texts are what the current record holds after starting, in raw() form. The
    // log field is one line that must appear among those written during the start.
    struct Case {
        const char *name;
        Stored stored;
        const char *config;
        QString primary, darkBackground, csIcon;
        // The selected id is kept even when it leads to no preset: "blue" stays selected beside
        // own presets that do not contain it.
        std::optional<QString> selected;
        // True needs both the id "custom" and a readable colour. With "#FF0000" stored as the
        // colour the id remains "custom", but this is false.
        bool customSelected;
        QString log;
    };
    // A stored choice goes before the default preset: with purple stored and blue as the default,
    // primary is #8B5CF6. Advanced mode without customisation drops the choice. An id that names
    // no offered preset, or "custom" without a readable colour, leaves the configuration's own
    // colours. A readable colour is a decimal number of at most 32 bits, so 4294967295 is the last
    // one and 4294967296 is refused.
    const Case cases[] = {
        {"first start, simple default preset",
         {},
         simpleBlue,
         "#3B82F6",
         "#0A1628",
         "<none>",
         "blue",
         false,
         "[ThemeProvider] 简单模式：应用默认预设: blue"},
        {"simple, customisation off, stored preset",
         {{kPreset, "purple"}},
         simpleBlue,
         "#8B5CF6",
         "#1A0F28",
         "<none>",
         "purple",
         false,
         "[ThemeProvider] 应用预设: purple, primary=#8B5CF6"},
        {"simple, stored custom colour", customRed, simpleBlue, "#FFFF0000", "<none>", "<none>", "custom", true,
         "[ThemeProvider] 应用自定义颜色: #FFFF0000"},
        {"advanced without customisation ignores the stored colour", customRed, advancedLocked, "#111111", "#222222",
         "<none>", std::nullopt, false, "[ThemeProvider] 高级模式 + 禁用自定义：忽略缓存，使用配置文件颜色"},
        {"advanced with customisation takes it", customRed, advancedOpen, "#FFFF0000", "#222222", "#333333", "custom",
         true, "[ThemeProvider] 主题配置已更新: allowUserCustom=true, presets=0, selectedPreset=custom"},
        {"advanced, nothing stored, uses its colours",
         {},
         advancedOpen,
         "#111111",
         "#222222",
         "#333333",
         std::nullopt,
         false,
         "[ThemeProvider] 高级模式：使用 colors 配置作为默认"},
        {"a built-in preset keeps the configured icon",
         {{kPreset, "pink"}},
         advancedOpen,
         "#EC4899",
         "#1A0F14",
         "#333333",
         "pink",
         false,
         "[ThemeProvider] 应用预设: pink, primary=#EC4899"},
        {"own presets: a built-in id names none",
         {{kPreset, "blue"}},
         ownPresets,
         "<none>",
         "<none>",
         "<none>",
         "blue",
         false,
         "[ThemeProvider] 无预设，使用原始配置: primary=null"},
        {"own presets: the stored one with its icon",
         {{kPreset, "a"}},
         ownPresets,
         "#0000AA",
         "<none>",
         "#00AA00",
         "a",
         false,
         "[ThemeProvider] 应用预设: a, primary=#0000AA"},
        {"own presets: the default one",
         {},
         ownPresets,
         "#0000BB",
         "<none>",
         "<none>",
         "b",
         false,
         "[ThemeProvider] 主题配置已更新: allowUserCustom=true, presets=2, selectedPreset=b"},
        {"unreadable colour: custom without colour gives the base",
         {{kPreset, "custom"}, {kColour, "#FF0000"}},
         simpleBlue,
         "#111111",
         "<none>",
         "<none>",
         "custom",
         false,
         "[ThemeProvider] 无预设，使用原始配置: primary=#111111"},
        {"a colour beyond 32 bits is unreadable",
         {{kPreset, "custom"}, {kColour, "4294967296"}},
         simpleBlue,
         "#111111",
         "<none>",
         "<none>",
         "custom",
         false,
         "[ThemeProvider] 初始化完成: mode=null, preset=custom, "
         "hasCustomColor=false"},
        {"a stored preset wins over the colour beside it",
         {{kPreset, "orange"}, {kColour, "4294901760"}},
         simpleBlue,
         "#F59E0B",
         "#1A1408",
         "<none>",
         "orange",
         false,
         "[ThemeProvider] 初始化完成: mode=null, preset=orange, hasCustomColor=true"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own store, so nothing written for one can decide the next.
        StorageFixture fixture;
        store(fixture, c.stored);
        // Capturing starts before the run, since some cases expect the line that init writes.
        LogCapture log;
        AppRun run(fixture);
        run.start(c.config);
        // Waiting here gives an unwanted write the time to reach the file, where the last check of
        // the loop would find it.
        run.settle();

        const ThemeConfig &current = run.theme.current();
        // The texts themselves are compared, not the colours they give. A custom colour is written
        // with its alpha, #FFFF0000, while a preset keeps its own six digits, #3B82F6.
        EXPECT_EQ(raw(current.primary), c.primary);
        EXPECT_EQ(raw(current.darkBackground), c.darkBackground);
        EXPECT_EQ(raw(current.brandCustomerServiceIcon), c.csIcon);
        EXPECT_EQ(run.provider.selectedPresetId(), c.selected);
        EXPECT_EQ(run.provider.isCustomColorSelected(), c.customSelected);
        EXPECT_TRUE(log.contains(c.log)) << log.lines().join('\n').toStdString();
        // On the first start blue becomes the selected id while the store stays empty, so a
        // default is not recorded as if the user had chosen it.
        EXPECT_EQ(storedKeys(fixture), c.stored) << "starting never writes";
    }
}

TEST(ThemeProvider, StoredModesAndTheLogOfInit)
{
    // The stored text must match in full, prefix and case included. Anything else counts as no
    // stored mode, which differs from the explicit ThemeMode.system.
    const std::pair<const char *, std::optional<ThemeProvider::ThemeMode>> cases[] = {
        {"ThemeMode.dark", ThemeProvider::Dark},
        {"ThemeMode.light", ThemeProvider::Light},
        {"ThemeMode.system", ThemeProvider::System},
        {"dark", std::nullopt},
        {"ThemeMode.Dark", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, mode] : cases) {
        SCOPED_TRACE(text);
        StorageFixture fixture;
        store(fixture, {{kMode, text}});
        LogCapture log;
        AppRun run(fixture);
        // The spy is attached before init, so the count of zero below covers the whole of it: init
        // loads the values without announcing a change.
        QSignalSpy changed(&run.provider, &ThemeProvider::changed);
        runSync(run.provider.init());
        EXPECT_EQ(run.provider.themeMode(), mode);
        EXPECT_TRUE(run.provider.isInitialized());
        EXPECT_EQ(changed.count(), 0);
        // An update of the current record logs a line with this tag, as the preset test below
        // shows, so its absence means that no update took place.
        EXPECT_FALSE(log.contains("[VorlaTheme]")) << "init leaves the current record alone";
        // The log shows a recognised mode as its stored text and an unknown one as null, the same
        // as when nothing is stored.
        const QString shown = mode ? QString::fromUtf8(text) : QStringLiteral("null");
        EXPECT_TRUE(log.contains("[ThemeProvider] 初始化完成: mode=" + shown + ", preset=null, hasCustomColor=false"));

        // A second init reads nothing again.
        runSync(fixture.storage->write(kMode, "ThemeMode.light"));
        runSync(run.provider.init());
        // In the first case the file now says light and the provider still answers dark, which
        // proves that the second init did not read.
        EXPECT_EQ(run.provider.themeMode(), mode);
    }
}

TEST(ThemeProvider, ActionsWriteAndDeleteTheirKeys)
{
    // The store is declared outside the inner block, so it survives the first run and hands its
    // file to the second.
    StorageFixture fixture;
    {
        AppRun run(fixture);
        run.start(R"({"defaultPresetId": "blue", "primary": "#111111"})");
        // Attached after the start, so the count at the end of the block covers user actions
        // alone.
        QSignalSpy changed(&run.provider, &ThemeProvider::changed);
        LogCapture log;

        run.provider.selectCustomColor(QColor::fromRgba(0xFF4ADE80));
        // One colour has three written forms: #FF4ADE80 in the record, ff4ade80 in the log and the
        // decimal 4283096704 in the store.
        EXPECT_EQ(run.theme.current().primary, "#FF4ADE80") << "at once, before the store";
        run.settle();
        EXPECT_TRUE(log.contains("[ThemeProvider] 用户选择自定义颜色: ff4ade80"));
        EXPECT_EQ(storedKeys(fixture), (Stored{{kPreset, "custom"}, {kColour, "4283096704"}}));

        // A preset from another alpha: the lower-case text has no leading zeros.
        run.provider.selectCustomColor(QColor::fromRgba(0x0A0B0C0D));
        run.settle();
        EXPECT_TRUE(log.contains("[ThemeProvider] 用户选择自定义颜色: a0b0c0d"));
        // The record pads to eight digits where the log does not. Dropping the leading zero here
        // would leave seven digits and lose the alpha's place.
        EXPECT_EQ(run.theme.current().primary, "#0A0B0C0D");
        EXPECT_EQ(storedKeys(fixture), (Stored{{kPreset, "custom"}, {kColour, "168496141"}}));

        EXPECT_TRUE(run.provider.selectPreset(QStringLiteral("purple")));
        // The custom colour is gone from memory at once; its key leaves the store with the pending
        // writes, which the map below confirms.
        EXPECT_FALSE(run.provider.customColor().has_value());
        run.settle();
        EXPECT_TRUE(log.contains("[ThemeProvider] 用户选择预设: 星空紫 (purple)"));
        EXPECT_TRUE(
            log.contains("[VorlaTheme] 配置已更新: primary=#8B5CF6, darkBg=#1A0F28, lightBg=#F5F3FF, csIcon=null"));
        EXPECT_EQ(storedKeys(fixture), (Stored{{kPreset, "purple"}}));

        // An unknown id is refused with false and the earlier choice stays. It must not emit
        // changed either, or the count below would be 11.
        EXPECT_FALSE(run.provider.selectPreset(QStringLiteral("nowhere")));
        EXPECT_EQ(run.provider.selectedPresetId(), QStringLiteral("purple"));

        // Reset returns to the configuration's own #111111, not to its default preset blue, which
        // would give #3B82F6. Both choice keys are deleted.
        run.provider.resetToConfigColors();
        EXPECT_EQ(run.theme.current().primary, "#111111");
        EXPECT_FALSE(run.provider.selectedPresetId().has_value());
        run.settle();
        EXPECT_TRUE(log.contains("[ThemeProvider] 重置为系统配色 (colors 配置)"));
        EXPECT_EQ(storedKeys(fixture), Stored{});

        // From no stored mode the cycle goes to dark, then light, then system, and back to dark.
        const char *cycle[] = {"ThemeMode.dark", "ThemeMode.light", "ThemeMode.system", "ThemeMode.dark"};
        for (const char *expected : cycle) {
            run.provider.cycleThemeMode();
            run.settle();
            // The whole map is compared, so changing the mode must not bring back a preset or
            // colour key.
            EXPECT_EQ(storedKeys(fixture), (Stored{{kMode, expected}}));
        }
        run.provider.setThemeMode(ThemeProvider::Light);
        EXPECT_EQ(run.provider.themeModeName(), "light");
        run.provider.selectPreset(QStringLiteral("orange"));
        run.settle();
        // The ten are two custom colours, the purple preset, the reset, four mode steps, the light
        // mode and the orange preset.
        EXPECT_EQ(changed.count(), 10);
    }

    // The next start reads the choices back.
    LogCapture log;
    // A new provider has only the file to learn from: orange must win over the configured #111111,
    // and no custom colour may be left beside it.
    AppRun next(fixture);
    next.start(R"({"primary": "#111111"})");
    EXPECT_EQ(next.provider.themeMode(), ThemeProvider::Light);
    EXPECT_EQ(next.theme.current().primary, "#F59E0B");
    EXPECT_TRUE(log.contains("[ThemeProvider] 初始化完成: mode=ThemeMode.light, preset=orange, hasCustomColor=false"));
}

TEST(ThemeProvider, ALockedConfigurationLeavesTheChoiceForTheNextStart)
{
    StorageFixture fixture;
    // Seeds opaque #4ADE80 as the user's earlier custom choice.
    store(fixture, {{kPreset, "custom"}, {kColour, "4283096704"}});
    {
        AppRun run(fixture);
        run.start(R"({"mode": "advanced", "primary": "#111111"})");
        // The locked configuration clears the choice in the running provider but leaves the two
        // stored keys in place.
        EXPECT_EQ(run.theme.current().primary, "#111111");
        // A later configuration that allows it does not bring the cleared choice back.
        run.provider.onThemeConfig(themeOf(R"({"primary": "#222222"})"));
        EXPECT_EQ(run.theme.current().primary, "#222222");
        EXPECT_FALSE(run.provider.isCustomColorSelected());
    }
    // The new run reads the untouched keys, and as this configuration allows customisation the
    // colour returns, now written with its alpha.
    AppRun next(fixture);
    next.start(R"({"primary": "#222222"})");
    EXPECT_EQ(next.theme.current().primary, "#FF4ADE80");
}

TEST(ThemeProvider, OffersTheConfiguredPresetsElseTheBuiltInOnes)
{
    StorageFixture fixture;
    AppRun run(fixture);
    // Asks the provider anew at each call, so one helper serves before and after a configuration
    // change.
    auto ids = [&] {
        QStringList out;
        for (const auto &p : run.provider.presets())
            out << p.id;
        return out;
    };
    // The reference is taken before any configuration arrives, so the later checks require this
    // same model object to be refilled.
    ThemePresetModel &model = *run.provider.presetModel();
    const QStringList builtIn = {"green", "blue", "purple", "orange", "pink"};
    EXPECT_EQ(ids(), builtIn) << "before any configuration";
    EXPECT_EQ(model.rowCount(), 5);

    // An empty list counts as no list, so the built-in presets stay on offer.
    run.start(R"({"presets": []})");
    EXPECT_EQ(ids(), builtIn);
    run.provider.onThemeConfig(themeOf(R"({"presets": [{"id": "x", "name": "甲", "primary": "#123"}, {"id": "x"}]})"));
    // The second entry repeats the id "x" and is renamed "x_1", which keeps the ids unique for
    // selection.
    EXPECT_EQ(ids(), (QStringList{"x", "x_1"}));
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex first = model.index(0);
    EXPECT_EQ(model.data(first, ThemePresetModel::IdRole), "x");
    EXPECT_EQ(model.data(first, ThemePresetModel::NameRole), "甲");
    // Three digits are doubled one by one and read as opaque: #123 becomes 0xFF112233.
    EXPECT_EQ(model.data(first, ThemePresetModel::PrimaryRole).value<QColor>().rgba(), 0xFF112233u);
    // Own presets replace the built-in ones instead of joining them, so a built-in id can no
    // longer be selected.
    EXPECT_FALSE(run.provider.selectPreset(QStringLiteral("green")));
}
