// The sign-in pages' shared components in the real root view: the orb tables
// and their colour fall-backs, the send button's states over a countdown on a
// manual clock, the loading submit button, and the corner buttons.

#include "screens/auth/CodeCountdown.h"
#include "ui/ViewFixture.h"

#include <QJSValue>
#include <QQmlComponent>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

namespace {

// Places the shared sign-in components in a small QML harness over the loaded root view and checks
// them through its properties. Tests set loading, sending and countdown on the harness, let the
// view settle, click, and read its press and send counters back. Values that QML hands over as
// script values are first turned into plain variants. Countdown time comes from a manual clock, so
// it passes only when a test advances it.
QVariant plain(const QVariant &value)
{
    return value.userType() == qMetaTypeId<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
}

// Colours are compared as #AARRGGBB text, which limits them to 8 bits a channel, so tiny rounding
// differences in a computed alpha don't matter. A failure then also prints readable values.
QString argb(const QColor &colour)
{
    return colour.name(QColor::HexArgb);
}

// Scales the alpha the colour already has instead of replacing it; an opaque pink at 0.2 becomes
// #33ec4899.
QColor faded(QColor colour, double opacity)
{
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

// The components side by side over the start route, fed from the harness's own properties.
const char kHarness[] = R"(
import QtQuick
import Tesmer.App
Item {
    id: harness
    anchors.fill: parent
    z: 10
    property bool loading: false
    property bool sending: false
    property int countdown: 0
    property bool showLanguage: true
    property int presses: 0
    property int sends: 0
    readonly property Item dark: darkBackground
    readonly property Item light: lightBackground
    AuthDarkBackground { id: darkBackground; width: 400; height: 700; visible: false }
    AuthLightBackground { id: lightBackground; width: 400; height: 700; visible: false }
    AuthSubmitButton {
        objectName: "t.submit"
        y: 40
        width: 360
        label: "go"
        isLoading: harness.loading
        onPressed: harness.presses++
    }
    VerificationCodeRow {
        objectPrefix: "t"
        y: 120
        width: 360
        countdown: harness.countdown
        isSendingCode: harness.sending
        onSendCode: harness.sends++
    }
    AuthCornerButtons {
        objectPrefix: "t"
        y: 220
        showLanguage: harness.showLanguage
    }
}
)";

struct Harness : ViewFixture {
    // The test owns the harness through this pointer, since the parent set in open() is the visual
    // parent and not an owner.
    std::unique_ptr<QObject> item;

    explicit Harness(std::string_view config = "{}") : ViewFixture(config) {}

    // Has to run before anything uses item. load() comes first because the component needs its
    // engine and the harness its window.
    void open()
    {
        ASSERT_TRUE(load());
        QQmlComponent component(engine.get());
        component.setData(kHarness, QUrl(QStringLiteral("qrc:/harness/AuthHarness.qml")));
        // The parent is given at creation, so anchors.fill: parent has something to fill from the
        // start.
        item.reset(component.createWithInitialProperties(
            {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(window->contentItem())}}));
        ASSERT_NE(item, nullptr) << component.errorString().toStdString();
        settle();
    }
    // The harness goes before the base class takes down the engine and window it lives in.
    ~Harness() { item.reset(); }

    int count(const char *name) const { return item->property(name).toInt(); }
    // Returns the last visible text inside the send button, or an empty string when none is shown,
    // as during a send.
    QString sendLabel() const
    {
        QString shown;
        walk(find(QStringLiteral("t.sendCode")), [&](QQuickItem *i) {
            if (i->isVisible() && i->inherits("QQuickText"))
                shown = i->property("text").toString();
        });
        return shown;
    }
    void expectNoWarnings() const { EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString(); }
};

struct Orb {
    double side, x, y;
    QColor a, b;
};

}  // namespace

TEST(AuthBackgrounds, OrbTablesWithTheThemeColoursAndTheirFallbacks)
{
    // An advanced record whose cyan is no colour and whose blue is one of its own.
    Harness h(R"({"theme": {"mode": "advanced", "colors": {"decor": {"cyan": "not-a-colour", "blue": "#112233"}}}})");
    h.open();
    // Cyan is the fallback that must replace the unusable configured text, while blue is the
    // configured 112233. The other colours aren't in the record, so their defaults apply.
    const QColor purple = QColor::fromRgb(0x6366F1), cyan = QColor::fromRgb(0x06B6D4), blue = QColor::fromRgb(0x112233),
                 pink = QColor::fromRgb(0xEC4899), primary = QColor::fromRgb(0x4ADE80);
    // The size of the harness's backgrounds, from which the positions follow. The second dark orb
    // sits at 400 - 350 + 150 = 200 and 0.3 * 700 = 210, the third at 80 and 700 - 300 + 100 =
    // 500, partly below the edge.
    const double w = 400, hh = 700;
    struct Case {
        const char *background;
        std::vector<Orb> orbs;
        std::vector<QColor> gradient;
    };
    const Case cases[] = {
        {"dark",
         {{400, -100, -100, faded(purple, 0.3), faded(purple, 0.1)},
          {350, w - 350 + 150, 0.3 * hh, faded(cyan, 0.25), faded(blue, 0.1)},
          {300, 0.2 * w, hh - 300 + 100, faded(pink, 0.2), faded(pink, 0.1)}},
         {QColor::fromRgb(0x0F0F1A), QColor::fromRgb(0x1A1A2E), QColor::fromRgb(0x16213E)}},
        {"light",
         {{300, w - 300 + 80, -80, faded(primary, 0.15), faded(primary, 0.05)},
          {350, -100, hh - 350 + 100, faded(blue, 0.1), faded(blue, 0.05)}},
         {QColor::fromRgb(0xF8FAFC), QColor::fromRgb(0xEEF2FF), QColor::fromRgb(0xFFFFFF)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.background);
        auto *background = h.item->property(c.background).value<QQuickItem *>();
        ASSERT_NE(background, nullptr);
        const QVariantList orbs = plain(background->property("orbs")).toList();
        // Fatal, because the loop below indexes both lists by the expected size.
        ASSERT_EQ(orbs.size(), qsizetype(c.orbs.size()));
        for (size_t i = 0; i < c.orbs.size(); ++i) {
            const QVariantMap orb = plain(orbs[qsizetype(i)]).toMap();
            EXPECT_DOUBLE_EQ(orb.value("side").toDouble(), c.orbs[i].side) << i;
            EXPECT_DOUBLE_EQ(orb.value("x").toDouble(), c.orbs[i].x) << i;
            EXPECT_DOUBLE_EQ(orb.value("y").toDouble(), c.orbs[i].y) << i;
            EXPECT_EQ(argb(orb.value("colorA").value<QColor>()), argb(c.orbs[i].a)) << i;
            EXPECT_EQ(argb(orb.value("colorB").value<QColor>()), argb(c.orbs[i].b)) << i;
        }
        QStringList gradient;
        for (const QVariant &v : plain(background->property("gradientColors")).toList())
            gradient << argb(v.value<QColor>());
        QStringList expected;
        for (const QColor &colour : c.gradient)
            expected << argb(colour);
        EXPECT_EQ(gradient, expected);
    }
    h.expectNoWarnings();
}

TEST(AuthSubmitButton, ALoadingButtonShowsOnlyItsSpinnerAndIgnoresTaps)
{
    Harness h;
    h.open();
    QQuickItem *submit = h.find(QStringLiteral("t.submit"));
    ASSERT_NE(submit, nullptr);
    EXPECT_EQ(submit->height(), 52);
    h.click(submit);
    EXPECT_EQ(h.count("presses"), 1);

    h.item->setProperty("loading", true);
    h.settle();
    h.click(submit);
    h.click(submit);
    // Still the one press from before loading: both taps were dropped, not queued for later.
    EXPECT_EQ(h.count("presses"), 1);
    QStringList shown;
    h.walk(submit, [&](QQuickItem *i) {
        if (i->isVisible() && i->inherits("QQuickText"))
            shown << i->property("text").toString();
    });
    EXPECT_TRUE(shown.isEmpty()) << shown.join(',').toStdString();

    h.item->setProperty("loading", false);
    h.settle();
    h.click(submit);
    EXPECT_EQ(h.count("presses"), 2);
    h.expectNoWarnings();
}

TEST(VerificationCodeRow, TheSendButtonIsDeadWhileCountingOrSendingAndCountsDownOnTheClock)
{
    Harness h;
    h.open();
    QQuickItem *send = h.find(QStringLiteral("t.sendCode"));
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->size(), QSizeF(100, 52));
    EXPECT_EQ(h.sendLabel(), h.shell.texts.strings().sendCode());
    h.click(send);
    EXPECT_EQ(h.count("sends"), 1);

    // A send under way.
    h.item->setProperty("sending", true);
    h.settle();
    EXPECT_FALSE(send->isEnabled());
    h.click(send);
    EXPECT_EQ(h.count("sends"), 1);
    EXPECT_EQ(h.sendLabel(), QString());
    h.item->setProperty("sending", false);

    // The countdown a page starts after a good send, on the fixture's manual clock.
    CodeCountdown countdown(h.shell.clock);
    // Stands in for a page: each change of the remaining seconds is passed on to the row. With the
    // harness item as context, the connection ends when that item does.
    QObject::connect(&countdown, &CodeCountdown::remainingChanged, h.item.get(),
                     [&] { h.item->setProperty("countdown", countdown.remaining()); });
    countdown.start();
    h.settle();
    EXPECT_EQ(countdown.remaining(), 60);
    EXPECT_EQ(h.sendLabel(), QStringLiteral("60s"));
    // One millisecond short of a second must change nothing; the next one brings 59.
    h.shell.clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(countdown.remaining(), 60);
    h.shell.clock.advance(std::chrono::milliseconds(1));
    h.settle();
    EXPECT_EQ(h.sendLabel(), QStringLiteral("59s"));
    EXPECT_FALSE(send->isEnabled());
    h.click(send);
    EXPECT_EQ(h.count("sends"), 1);
    // One timer at a time: a chain, not a periodic one.
    EXPECT_EQ(h.shell.clock.pendingTimers(), 1);
    // 59 - 58 leaves 1. The timer is set again second by second, so this single advance also has
    // to fire those that are armed along the way.
    h.shell.clock.advance(std::chrono::seconds(58));
    h.settle();
    EXPECT_EQ(h.sendLabel(), QStringLiteral("1s"));
    h.shell.clock.advance(std::chrono::seconds(1));
    h.settle();
    EXPECT_EQ(countdown.remaining(), 0);
    // At zero no further timer is armed, and the button can send again.
    EXPECT_EQ(h.shell.clock.pendingTimers(), 0);
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(h.sendLabel(), h.shell.texts.strings().sendCode());
    h.click(send);
    EXPECT_EQ(h.count("sends"), 2);
    h.expectNoWarnings();
}

TEST(CodeCountdown, GoingAwayEndsTheChain)
{
    ManualClock clock;
    auto countdown = std::make_unique<CodeCountdown>(clock);
    countdown->start();
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(countdown->remaining(), 57);
    countdown.reset();
    EXPECT_EQ(clock.pendingTimers(), 0);
    // Had a timer outlived the countdown, this advance would run it on a destroyed object; 57
    // seconds were still left.
    clock.advance(std::chrono::seconds(5));
}

TEST(AuthCornerButtons, LanguageOnlyWhenShownAndThreeTapsCycleTheModeBack)
{
    Harness h;
    h.open();
    EXPECT_NE(h.find(QStringLiteral("t.language")), nullptr);
    h.item->setProperty("showLanguage", false);
    h.settle();
    // A hidden language button must not be found at all, while the mode button beside it stays.
    EXPECT_EQ(h.find(QStringLiteral("t.language")), nullptr);
    QQuickItem *mode = h.find(QStringLiteral("t.themeMode"));
    ASSERT_NE(mode, nullptr);

    // Starts from a known mode, so the expected order of dark, light and back to system doesn't
    // depend on the configured one.
    h.provider.setThemeMode(ThemeProvider::System);
    h.settle();
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
        h.click(mode);
        seen << h.provider.themeModeName();
    }
    EXPECT_EQ(seen, (QStringList{"dark", "light", "system"}));
    h.expectNoWarnings();
}

TEST(AuthCornerButtons, TheLanguageButtonPushesTheLanguagePage)
{
    Harness h;
    h.open();
    // Taken before the click, so the check is for one page more and doesn't rely on how deep the
    // start route is.
    const int depth = h.shell.navigator.depth();
    h.click(h.find(QStringLiteral("t.language")));
    EXPECT_EQ(h.shell.navigator.depth(), depth + 1);
    EXPECT_EQ(h.shell.navigator.currentRoute(), QStringLiteral("LanguageScreen.qml"));
    h.expectNoWarnings();
}
