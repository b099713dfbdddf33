// The root view follows the theme mode, the system's setting, presets and the
// locale in place: the navigation stack and its pages stay.

#include "theme/AppFonts.h"
#include "theme/PaletteColorScheme.h"
#include "ui/ViewFixture.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

namespace {

// The theme's colours animate: waits until the property shows the expected one,
// or gives the animation's last value after the limit.
QRgb settledColour(ViewFixture &view, const char *property, QRgb expected)
{
    // Reads the property anew on each call, since the animation changes it between polls.
    const auto colour = [&] { return view.window->property(property).value<QColor>().rgba(); };
    // The wait's result is not checked here: on a timeout the caller's comparison fails and prints
    // the colour actually reached.
    waitUntil([&] { return colour() == expected; }, std::chrono::seconds(10));
    return colour();
}

}  // namespace

TEST(RootView, FollowsTheModeAndTheSystemSettingWhileTheModeIsSystemOrUnset)
{
    ViewFixture view;
    ASSERT_TRUE(view.load());
    // The background before any step is the baseline that the last check of each step compares
    // with.
    const QRgb light = view.theme.data().scaffoldBackground.rgba();

    struct Step {
        const char *name;
        std::function<void()> act;
        bool dark;
    };
    // The steps build on each other. The system turned dark in the second step stays dark until
    // the last one, so "light over a dark system" shows the mode winning, and "system, dark" shows
    // the system's setting counting again.
    const Step steps[] = {
        {"unset follows a light system", [] {}, false},
        {"unset follows a dark system", [&] { view.scheme.setDark(true); }, true},
        {"light over a dark system", [&] { view.provider.setThemeMode(ThemeProvider::Light); }, false},
        {"dark", [&] { view.provider.setThemeMode(ThemeProvider::Dark); }, true},
        {"system, dark", [&] { view.provider.setThemeMode(ThemeProvider::System); }, true},
        {"system, turned light", [&] { view.scheme.setDark(false); }, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        // Checked with no wait: the theme itself switches within the call, and only the colours
        // shown in the window take time.
        EXPECT_EQ(view.theme.isDark(), s.dark);
        const QRgb expected = view.theme.data().scaffoldBackground.rgba();
        EXPECT_EQ(settledColour(view, "themeBackground", expected), expected);
        EXPECT_EQ(view.window->color().rgba(), expected);
        // Ties the colour to the mode: without this, a theme that kept one background for both
        // modes would pass the checks above.
        EXPECT_EQ(expected != light, s.dark);
    }
    EXPECT_TRUE(view.messages().isEmpty()) << view.messages().join('\n').toStdString();
}

TEST(RootView, APresetOrACustomColourRepaintsAnOpenPageWithoutLeavingIt)
{
    ViewFixture view;
    ASSERT_TRUE(view.load());
    ASSERT_GE(view.shell.navigator.pushPage(QStringLiteral("LanguageScreen.qml")), 0);
    view.settle();
    // Kept to compare by address later: the same pointer means the page was repainted, not built
    // again.
    QQuickItem *page = view.currentPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->objectName(), "languageScreen");

    struct Case {
        const char *name;
        std::function<void()> act;
        QRgb primary;
    };
    // The expected values are 0xAARRGGBB. QColor::fromRgb ignores the alpha of 0x123456 and makes
    // the colour opaque, hence 0xFF123456.
    const Case cases[] = {
        {"preset", [&] { view.provider.selectPreset(QStringLiteral("blue")); }, 0xFF3B82F6u},
        {"custom colour", [&] { view.provider.selectCustomColor(QColor::fromRgb(0x123456)); }, 0xFF123456u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        // The page's own colour is read right after the change, while the window's themePrimary is
        // given time to settle.
        EXPECT_EQ(page->property("checkColor").value<QColor>().rgba(), c.primary);
        EXPECT_EQ(settledColour(view, "themePrimary", c.primary), c.primary);
        EXPECT_EQ(view.currentPage(), page);
        // Two pages: the root one and the language page pushed above.
        EXPECT_EQ(view.shell.navigator.depth(), 2);
    }
    EXPECT_TRUE(view.messages().isEmpty()) << view.messages().join('\n').toStdString();
}

TEST(RootView, ALocaleSwitchChangesTheTextsAtOnceKeepsTheStackAndMirrorsArabicAndPersian)
{
    ViewFixture view(R"({"i18n": {"enabled": true, "supportedLocales": ["zh_CN", "en_US", "ar", "fa"]}})");
    ASSERT_TRUE(view.load());
    ASSERT_GE(view.shell.navigator.pushPage(QStringLiteral("LanguageScreen.qml")), 0);
    view.settle();
    QQuickItem *page = view.currentPage();
    QObject *sheet = view.openThemeSheet();
    ASSERT_NE(sheet, nullptr);
    const qreal width = view.window->width();

    struct Case {
        const char *code;
        const char *title;
        const char *sheetTitle;
        bool mirrored;
    };
    // A null title means the expected text comes from the string table of that language. Chinese
    // comes again at the end to show that the mirroring of Arabic and Persian is undone.
    const Case cases[] = {
        {"zh_CN", "语言", "主题配色", false}, {"en_US", "Language", "Theme Color", false},
        {"ar", nullptr, nullptr, true},       {"fa", nullptr, nullptr, true},
        {"zh_CN", "语言", "主题配色", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // Runs the switch to its end before the texts are read.
        runSync(view.locale.setLocale(QString::fromLatin1(c.code)));
        const S &texts = lookupS(LocaleProvider::parseLocaleCode(QString::fromLatin1(c.code)).language);
        QQuickItem *title = view.find(QStringLiteral("pageTitle"));
        QQuickItem *sheetTitle = view.find(QStringLiteral("sheetTitle"));
        ASSERT_NE(title, nullptr);
        ASSERT_NE(sheetTitle, nullptr);
        // At once, before any event is processed.
        EXPECT_EQ(title->property("text").toString(), c.title ? QString::fromUtf8(c.title) : texts.language());
        EXPECT_EQ(sheetTitle->property("text").toString(),
                  c.sheetTitle ? QString::fromUtf8(c.sheetTitle) : texts.themeColor());
        // The texts were checked before this; the positions below need the layout to have caught
        // up.
        view.settle();
        EXPECT_EQ(view.currentPage(), page);
        EXPECT_EQ(view.shell.navigator.depth(), 2);
        EXPECT_EQ(view.window->property("mirrored").toBool(), c.mirrored);
        // The back button and the sheet's title sit on the reading direction's start.
        QQuickItem *back = view.find(QStringLiteral("backButton"));
        ASSERT_NE(back, nullptr);
        // Mirrored, the button's left edge lies in the right half of the window, otherwise in the
        // left half.
        EXPECT_EQ(back->mapToScene(QPointF(0, 0)).x() > width / 2, c.mirrored);
        // The effective alignment is the one after mirroring; the plain horizontalAlignment
        // property would not show the flip.
        EXPECT_EQ(sheetTitle->property("effectiveHorizontalAlignment").toInt(),
                  c.mirrored ? int(Qt::AlignRight) : int(Qt::AlignLeft));
    }
    EXPECT_TRUE(view.messages().isEmpty()) << view.messages().join('\n').toStdString();
}

TEST(PaletteColorScheme, ReadsThePalettesLightnessAtStartAndOnEveryChange)
{
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette original = QGuiApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    dark.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF4));
    light.setColor(QPalette::WindowText, QColor(0x10, 0x10, 0x10));

    // Set before the scheme is constructed, so the first check covers the reading at start and not
    // a change.
    QGuiApplication::setPalette(dark);
    PaletteColorScheme scheme;
    EXPECT_TRUE(scheme.isDark()) << "at start";
    QSignalSpy changes(&scheme, &SystemColorScheme::darkChanged);
    // The second light palette repeats the first, so the signal count stays at 1 and only the
    // final dark one raises it to 2: darkChanged tells of a change in the answer, not of each new
    // palette.
    const QPalette steps[] = {light, light, dark};
    const bool expected[] = {false, false, true};
    const int counts[] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QGuiApplication::setPalette(steps[i]);
        // Lets a palette change that arrives as an event reach the scheme before it is asked.
        QCoreApplication::processEvents();
        EXPECT_EQ(scheme.isDark(), expected[i]);
        EXPECT_EQ(changes.count(), counts[i]);
    }
    // Always reached, because the checks above are all EXPECT and none of them leaves the test
    // early.
    QGuiApplication::setPalette(original);
}

TEST(AppFonts, TheThemeFamilyFallsBackToInstalledFamilies)
{
    const QFont before = QGuiApplication::font();
    AppFonts::install();
    EXPECT_EQ(QGuiApplication::font().family(), "Noto Sans SC");
    QStringList expected;
    // Qt keeps substitute family names in lower case, so the expected list is lowered too. The
    // comparison also covers the order, which is the order in which Qt tries them.
    for (const QString &family : AppFonts::substitutes())
        expected << family.toLower();
    EXPECT_EQ(QFont::substitutes(QStringLiteral("Noto Sans SC")), expected);
    // Whatever is installed of the list draws the texts, offline.
    const QString drawn = QFontInfo(QFont(QStringLiteral("Noto Sans SC"))).family();
    EXPECT_FALSE(drawn.isEmpty());
    QGuiApplication::setFont(before);
}

TEST(RootView, ToastsShowTheirKind)
{
    ViewFixture view;
    ASSERT_TRUE(view.load());
    struct Row {
        const char *call;
        const char *kind;
        bool busy;
    };
    // A call without a kind and one with an unknown kind both end as "text". The row with markup
    // must stay last, since the plain text check after the loop looks at the toast it leaves.
    const Row rows[] = {
        {R"(Toasts.show("已复制", 3000))", "text", false},
        {R"(Toasts.show("保存成功", 3000, "success"))", "success", false},
        {R"(Toasts.show("保存失败", 3000, "error"))", "error", false},
        {R"(Toasts.show("加载中", 3000, "loading"))", "loading", true},
        {R"(Toasts.show("<b>x</b>", 3000, "other"))", "text", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.call);
        // The call runs from a small QML object made in the view's own engine, so it reaches the
        // same Toasts as the window does.
        QQmlComponent caller(view.engine.get());
        caller.setData(QByteArray("import QtQml\nimport Tesmer.App\nQtObject { Component.onCompleted: ") + row.call
                           + " }",
                       QUrl(QStringLiteral("qrc:/toastCaller.qml")));
        // Component.onCompleted runs inside create(), so the toast has been asked for once this
        // returns.
        std::unique_ptr<QObject> made(caller.create());
        ASSERT_TRUE(made) << caller.errorString().toStdString();
        view.settle();
        QQuickItem *text = view.find(QStringLiteral("toastText"));
        ASSERT_NE(text, nullptr);
        // The busy item is found only while a loading toast shows; for the other kinds it must not
        // exist at all.
        EXPECT_EQ(view.find(QStringLiteral("toastBusy")) != nullptr, row.busy);
        QObject *host = view.window->findChild<QObject *>(QStringLiteral("toastHost"));
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->property("kind").toString(), QString::fromLatin1(row.kind));
    }
    // Panel text stays plain text.
    EXPECT_EQ(view.find(QStringLiteral("toastText"))->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(view.messages(), QStringList());
}
