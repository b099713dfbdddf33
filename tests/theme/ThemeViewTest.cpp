// A view bound to the QML Theme follows the provider, the mode and the configuration.

#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "startup/AppConfigStartup.h"
#include "startup/AppThemeStartup.h"
#include "storage/StorageFixture.h"
#include "support/QmlTestUtil.h"
#include "theme/Theme.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

namespace {

// Stands in for the system's light or dark setting, so a test can switch it without touching the
// platform.
class FakeColorScheme : public SystemColorScheme {
public:
    bool isDark() const override { return m_dark; }
    void setDark(bool dark)
    {
        // The value is set before the signal goes out, because a listener that asks isDark() in
        // response must get the new answer.
        m_dark = dark;
        emit darkChanged();
    }

private:
    bool m_dark = false;
};

// Each property is a binding on Theme, so reading it from C++ shows what a view would draw at that
// moment. The Repeater makes its count follow the preset model.
const QByteArray kView = R"(
import QtQuick
import Tesmer.App

Rectangle {
    color: Theme.scaffoldBackground
    property color primary: Theme.primary
    property color scaffold: Theme.scaffoldBackground
    property bool dark: Theme.dark
    property color button: Theme.raisedButton.background
    property int bodySize: Theme.textTheme.bodyMedium.size
    property color telegram: Theme.colors.brandTelegram
    property int gradientStops: Theme.gradients.darkBackground.length
    property string family: Theme.fontFamily
    property int presetCount: swatches.count
    Repeater {
        id: swatches
        model: Theme.provider.presets
        Item { property string presetName: model.name }
    }
}
)";

// Hands over the parsed configuration together with its JSON root. Telling a listener about the
// new theme is left to the caller.
void loadConfig(AppConfigService &service, std::string_view json)
{
    const Json root = parseJson(json);
    service.setLoaded(AppConfig::fromJson(root), root);
}

// A misspelt name gives an invalid colour, which reads as opaque black 0xFF000000.
QRgb colourOf(QObject *view, const char *name)
{
    return view->property(name).value<QColor>().rgba();
}

}  // namespace

TEST(ThemeView, BindingsFollowEveryThemeChange)
{
    // The objects are built in the order in which they refer to one another. They are destroyed in
    // reverse, so the engine goes before the theme its views are bound to.
    StorageFixture fixture;
    VorlaTheme current;
    ThemeProvider provider(*fixture.storage, current);
    FakeColorScheme scheme;
    Theme theme(current, scheme, &provider);
    AppConfigService config;
    AppConfigStartup configStartup(config);
    AppThemeStartup themeStartup(provider, theme);

    auto engine = makeAppEngine();
    // Must come before the view is loaded, so that its bindings attach to this theme and not to
    // the built-in look.
    themeStartup.offerTo(*engine);
    QmlWarningCollector warnings(*engine);
    LoadedQml loaded = loadQmlText(*engine, kView);
    // Asserted because the lines below use the root object, which a failed load need not provide.
    ASSERT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join('\n').toStdString();
    QObject *view = loaded.root.get();

    EXPECT_EQ(colourOf(view, "primary"), 0xFF4ADE80u) << "the built-in look before start-up applies anything";
    EXPECT_EQ(colourOf(view, "scaffold"), 0xFFF8FAFCu);
    EXPECT_EQ(view->property("bodySize").toInt(), 14);
    EXPECT_EQ(colourOf(view, "telegram"), 0xFF2AABEEu);
    EXPECT_EQ(view->property("gradientStops").toInt(), 3);
    EXPECT_EQ(view->property("family").toString(), "Noto Sans SC");
    EXPECT_EQ(view->property("presetCount").toInt(), 5);

    // As start-up does: init, the configuration's theme, then the listener.
    loadConfig(config, R"({"theme": {"primary": "#111111"}})");
    runSync(themeStartup.init());
    // The first theme is passed by hand, since no listener is set yet. From then on the listener
    // asks for the current theme each time it is called.
    themeStartup.onThemeConfig(configStartup.currentTheme());
    configStartup.setThemeListener([&] { themeStartup.onThemeConfig(configStartup.currentTheme()); });
    EXPECT_EQ(colourOf(view, "primary"), 0xFF111111u);

    provider.selectCustomColor(QColor::fromRgb(0x123456));
    // The view is not loaded again: the same object must show the new colour, which proves that
    // the change signals reach its bindings.
    EXPECT_EQ(colourOf(view, "primary"), 0xFF123456u);
    EXPECT_EQ(colourOf(view, "button"), 0xFF123456u);
    EXPECT_EQ(colourOf(view, "scaffold"), 0xFFF8FAFCu);

    provider.selectPreset(QStringLiteral("blue"));
    EXPECT_EQ(colourOf(view, "primary"), 0xFF3B82F6u);
    EXPECT_EQ(colourOf(view, "scaffold"), 0xFFF0F7FFu);

    provider.setThemeMode(ThemeProvider::Dark);
    EXPECT_TRUE(view->property("dark").toBool());
    // The preset's dark background appears without a new selection, as changing the mode only
    // switches which side of the theme is shown.
    EXPECT_EQ(colourOf(view, "scaffold"), 0xFF0A1628u);

    // "System" follows the system's setting, and its changes.
    provider.setThemeMode(ThemeProvider::System);
    // The fake setting starts as light, so following the system gives the light side until
    // setDark(true).
    EXPECT_FALSE(view->property("dark").toBool());
    scheme.setDark(true);
    EXPECT_TRUE(view->property("dark").toBool());
    EXPECT_EQ(colourOf(view, "scaffold"), 0xFF0A1628u);
    provider.setThemeMode(ThemeProvider::Light);
    EXPECT_EQ(colourOf(view, "scaffold"), 0xFFF0F7FFu);

    // A new configuration theme with its own presets: the stored "blue" names none of them.
    loadConfig(config, R"({"theme": {"primary": "#222222", "presets": [{"id": "x", "primary": "#333333"}],
                                     "colors": {"primaryDark": "#444444"}}})");
    // Runs the listener set above, which passes the reloaded theme on to the provider.
    config.notifyThemeChanged();
    // With blue not on offer, the primary is the configured #222222 rather than the own preset's
    // #333333, and the background returns to the built-in one.
    EXPECT_EQ(colourOf(view, "primary"), 0xFF222222u);
    EXPECT_EQ(colourOf(view, "scaffold"), 0xFFF8FAFCu);
    EXPECT_EQ(view->property("presetCount").toInt(), 1);

    runSync(provider.waitForStore());
    // The view is destroyed before the warnings are read, so messages from its teardown are
    // counted too.
    loaded.root.reset();
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}

TEST(ThemeView, WithoutAGivenThemeViewsSeeTheBuiltInLook)
{
    // No theme is offered to this engine, and the view must still load with usable values and
    // without warnings.
    auto engine = makeAppEngine();
    QmlWarningCollector warnings(*engine);
    LoadedQml loaded = loadQmlText(*engine, R"(
import QtQuick
import Tesmer.App
Item {
    property color primary: Theme.primary
    property bool dark: Theme.dark
}
)");
    ASSERT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join('\n').toStdString();
    EXPECT_EQ(loaded.root->property("primary").value<QColor>().rgba(), 0xFF4ADE80u);
    EXPECT_FALSE(loaded.root->property("dark").toBool());
    // As above, teardown comes before the check for warnings.
    loaded.root.reset();
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}
