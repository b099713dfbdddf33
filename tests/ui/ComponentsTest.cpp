// The shared components on the snapshot tool's own pages, in the real root
// view: the orb tables, the caption buttons' hover colours, loading buttons,
// back against onBack, the frame's drag strip and right-to-left layout.

#include "ui/ViewFixture.h"

#include <QJSValue>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

namespace {

// A QML `var` property can reach C++ wrapped in a QJSValue, on which toList() and toMap() would
// not give the contents. This unwraps it into plain lists and maps and passes other values through
// unchanged.
QVariant plain(const QVariant &value)
{
    return value.canConvert<QJSValue>() && value.userType() == qMetaTypeId<QJSValue>()
               ? value.value<QJSValue>().toVariant()
               : value;
}

QString argb(const QColor &colour)
{
    return colour.name(QColor::HexArgb);
}

// Multiplies the alpha the colour already has instead of replacing it, so calls can be chained: an
// opaque colour faded by 0.4 and then by 0.5 ends at 0.2.
QColor faded(QColor colour, double opacity)
{
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

// Only the top left corner is mapped; width and height are the item's own. The result therefore
// holds for items that are neither scaled nor rotated.
QRectF sceneRect(const QQuickItem *item)
{
    return QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
}

// One root view with a single test page pushed on it. open() must run before background(), orbs()
// or taps(), which all read `page`. A test may set the language before open(), and usually ends
// with expectNoWarnings() so that messages from all its steps are covered.
struct PageView : ViewFixture {
    QQuickItem *page = nullptr;

    // Returns void because the ASSERT macros leave the function with a bare `return`.
    void open(const char *file)
    {
        ASSERT_TRUE(load());
        // The page goes on top of the one the view starts with, so the navigator's depth is 2 from
        // here on. A negative result means the push failed.
        ASSERT_GE(shell.navigator.pushPage(QString::fromLatin1(file)), 0);
        // The page is looked up after the view has settled, so that the pushed page is the current
        // one.
        settle();
        page = currentPage();
        ASSERT_NE(page, nullptr);
    }

    void setDark(bool dark)
    {
        provider.setThemeMode(dark ? ThemeProvider::Dark : ThemeProvider::Light);
        settle();
    }

    QQuickItem *background() const { return page->property("pageBackground").value<QQuickItem *>(); }
    QVariantList orbs() const { return plain(background()->property("orbs")).toList(); }
    // The page counts taps in a map keyed by name. A name that is not in it reads as 0.
    int taps(const char *name) const { return plain(page->property("taps")).toMap().value(name).toInt(); }
    double width() const { return window->width(); }

    void hover(QQuickItem *item)
    {
        QTest::mouseMove(window, sceneRect(item).center().toPoint());
        settle();
    }

    // Press at `from`, move by `by` in small steps; returns while still pressed.
    void pressAndMove(QPointF from, QPointF by)
    {
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        // A drag is recognised from movement while the button is held, so the pointer travels in
        // eight steps: a move by 40 goes 5, 10 and so on up to 40. Dividing by 8.0 matters, as i /
        // 8 in integers would be 0 until the last step.
        for (int i = 1; i <= 8; ++i)
            QTest::mouseMove(window, (from + by * (i / 8.0)).toPoint());
        // Lets the view handle the moves before the caller releases the button.
        processEvents(std::chrono::milliseconds(50));
    }
    void release(QPointF at)
    {
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        settle();
    }

    void expectNoWarnings() const { EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString(); }
};

// `x` and `y` are the top left corner of the orb's square in the background's coordinates and
// `side` is its edge; `a` and `b` are its two colours.
struct Orb {
    double side, x, y;
    QColor a, b;
};

// The tables of the design, for a page of W x H at full intensity.
std::vector<Orb> expectedOrbs(bool dark, double w, double h, const ThemeConfig &c)
{
    // A right or bottom position is the page's size minus the side plus the overhang. On a page
    // 1000 wide the second orb starts at 730 and ends at 1180, 180 beyond the edge.
    if (dark)
        return {
            {500, -150, -150, faded(c.decorPurpleColor(), 0.4), faded(c.decorPurpleLightColor(), 0.15)},
            {450, w - 450 + 180, 0.25 * h, faded(c.decorCyanColor(), 0.35), faded(c.decorBlueColor(), 0.15)},
            {400, 0.15 * w, h - 400 + 150, faded(c.decorPinkColor(), 0.3), faded(c.decorPinkLightColor(), 0.12)},
            {300, 0.3 * w, 0.5 * h, faded(c.primaryColor(), 0.15), faded(c.primaryColor(), 0.05)},
        };
    // The last light orb keeps its lower edge 20% of the height above the bottom: at a height of
    // 800 it starts at 390 and ends at 640.
    return {
        {400, w - 400 + 120, -120, faded(c.primaryColor(), 0.2), faded(c.primaryColor(), 0.08)},
        {450, -150, h - 450 + 150, faded(c.decorBlueColor(), 0.15), faded(c.decorBlueLightColor(), 0.08)},
        {250, w - 250 + 80, h - 250 - 0.2 * h, faded(c.decorPurpleLightColor(), 0.1),
         faded(c.decorPurpleLightColor(), 0.05)},
    };
}

// How many orb shapes the background paints.
int paintedOrbs(const PageView &view)
{
    // The items a Repeater creates carry `modelData`, which tells the orb shapes from the
    // background's other items.
    int count = 0;
    view.walk(view.background(), [&](QQuickItem *item) {
        if (item->property("modelData").isValid())
            ++count;
    });
    return count;
}

}  // namespace

TEST(PageBackground, OrbTablesFollowBrightnessAndClampedIntensity)
{
    PageView view;
    view.open("SnapshotComponentsPage.qml");
    QQuickItem *glow = view.find(QStringLiteral("components.glow"));
    ASSERT_NE(glow, nullptr);

    struct Case {
        bool dark;
        const char *field;
        double intensity;  // 0: no orbs at all
    };
    // Values are typed into the page's field as text, and `intensity` is what must come out after
    // clamping to 0..1: 2.5 and 7 give 1, while -3 and -0.1 give 0.
    const Case cases[] = {
        {true, "1", 1},
        {true, "2.5", 1},
        {true, "0.5", 0.5},
        {true, "0", 0},
        {true, "-3", 0},
        {false, "1", 1},
        {false, "7", 1},
        {false, "0.25", 0.25},
        {false, "-0.1", 0},
        // The tool's field reads "no number" as 1.
        {false, "abc", 1},
        {true, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dark ? "dark " : "light ") + c.field);
        view.setDark(c.dark);
        glow->setProperty("text", QString::fromLatin1(c.field));
        view.settle();
        const QVariantList orbs = view.orbs();
        const double h = view.background()->height();
        // Measured on the background item itself, since its size is what the orbs are placed by.
        std::vector<Orb> want = expectedOrbs(c.dark, view.background()->width(), h, view.current.current());
        // At zero the list has to be empty; orbs that are merely transparent would fail the size
        // check below.
        if (c.intensity <= 0)
            want.clear();
        // Equal sizes are required before the loop, which indexes both lists with the same `i`.
        // The next check makes sure that the orbs are also painted, not just listed.
        ASSERT_EQ(orbs.size(), qsizetype(want.size()));
        EXPECT_EQ(paintedOrbs(view), int(want.size()));
        for (size_t i = 0; i < want.size(); ++i) {
            const QVariantMap orb = plain(orbs[qsizetype(i)]).toMap();
            EXPECT_DOUBLE_EQ(orb.value("side").toDouble(), want[i].side) << i;
            EXPECT_DOUBLE_EQ(orb.value("x").toDouble(), want[i].x) << i;
            EXPECT_DOUBLE_EQ(orb.value("y").toDouble(), want[i].y) << i;
            // The table's alpha and the intensity multiply: 0.4 at an intensity of 0.5 is expected
            // as 0.2.
            EXPECT_EQ(argb(orb.value("colorA").value<QColor>()), argb(faded(want[i].a, c.intensity))) << i;
            EXPECT_EQ(argb(orb.value("colorB").value<QColor>()), argb(faded(want[i].b, c.intensity))) << i;
        }
        // The fill is the brightness's gradient.
        const QVariantList expected =
            view.theme.gradients()
                .value(c.dark ? QStringLiteral("darkBackground") : QStringLiteral("lightBackground"))
                .toList();
        // Compared in each case, so the fill has to be there at intensity 0 too, when there are no
        // orbs.
        EXPECT_EQ(plain(view.background()->property("gradientColors")).toList(), expected);
    }
    view.expectNoWarnings();
}

TEST(WindowControlButton, HoverColoursOfBothKindsInBothThemes)
{
    struct Case {
        const char *page;
        const char *button;
        bool dark;
        QColor background, icon;  // hovered
        QColor restIcon;
    };
    const QColor transparent = Qt::transparent;
    const QColor red = QColor::fromRgb(0xE8, 0x11, 0x23);
    const QColor white = Qt::white;
    const QColor lightRest = QColor::fromRgbF(0, 0, 0, 0.6);
    const QColor darkRest = QColor::fromRgbF(1, 1, 1, 0.8);
    // The minimise button's hover colours depend on the theme, while the close button turns red
    // with a white icon in both. fromRgba keeps the DD alpha, which the QColor constructor taking
    // a plain QRgb would drop.
    const Case cases[] = {
        {"SnapshotComponentsPage.qml", "minimizeButton", false, QColor::fromRgbF(0, 0, 0, 0.05),
         QColor::fromRgba(0xDD000000), lightRest},
        {"SnapshotComponentsPage.qml", "minimizeButton", true, QColor::fromRgbF(1, 1, 1, 0.1), white, darkRest},
        {"SnapshotComponentsPage.qml", "closeButton", false, red, white, lightRest},
        {"SnapshotComponentsPage.qml", "closeButton", true, red, white, darkRest},
        {"SnapshotTitleBarPage.qml", "titlebar.minimize", false, QColor::fromRgbF(0, 0, 0, 0.05),
         QColor::fromRgba(0xDD000000), lightRest},
        {"SnapshotTitleBarPage.qml", "titlebar.minimize", true, QColor::fromRgbF(1, 1, 1, 0.1), white, darkRest},
        {"SnapshotTitleBarPage.qml", "titlebar.close", false, red, white, lightRest},
        {"SnapshotTitleBarPage.qml", "titlebar.close", true, red, white, darkRest},
    };
    // One root view per page: the cases switch the theme in place.
    std::unique_ptr<PageView> shown;
    std::string_view shownFile;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.dark ? " dark" : " light"));
        // Cases of one page stand next to each other, so two views are enough for all eight. The
        // comparison is by text, not by pointer, because shownFile is a string_view.
        if (shownFile != c.page) {
            // The old view is destroyed before the next is built. Assigning the new one directly
            // would leave two root views alive for a moment.
            shown.reset();
            shown = std::make_unique<PageView>();
            shown->open(c.page);
            shownFile = c.page;
        }
        PageView &view = *shown;
        view.setDark(c.dark);
        QQuickItem *button = view.find(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->size(), QSizeF(46, 32));
        // The resting look is checked first, which relies on the pointer being off the button when
        // the case starts.
        EXPECT_FALSE(button->property("hovered").toBool());
        EXPECT_EQ(argb(button->property("background").value<QColor>()), argb(transparent));
        EXPECT_EQ(argb(button->property("iconColor").value<QColor>()), argb(c.restIcon));

        view.hover(button);
        EXPECT_TRUE(button->property("hovered").toBool());
        EXPECT_EQ(argb(button->property("background").value<QColor>()), argb(c.background));
        EXPECT_EQ(argb(button->property("iconColor").value<QColor>()), argb(c.icon));

        // Leaving clears it.
        QTest::mouseMove(view.window, QPoint(10, int(view.window->height()) - 10));
        // The next case on this page begins with the resting colours, so the pointer has to be
        // gone from the buttons by then.
        view.settle();
        EXPECT_FALSE(button->property("hovered").toBool());
        view.expectNoWarnings();
    }
}

TEST(LoadingButtons, IgnoreTapsWithoutADisabledLookAndKeepTheirSize)
{
    PageView view;
    view.open("SnapshotComponentsPage.qml");
    QQuickItem *primary = view.find(QStringLiteral("components.primary"));
    QQuickItem *refresh = view.find(QStringLiteral("components.refresh"));
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(refresh, nullptr);
    // Sizes and the header's place are taken while idle and compared after each step, so a spinner
    // that changes the layout is noticed.
    const QSizeF refreshSize = refresh->size();
    const QSizeF primarySize = primary->size();
    // The header is found as the item two levels above the back button, here and in the loop.
    const QRectF header = sceneRect(view.find(QStringLiteral("backButton"))->parentItem()->parentItem());
    EXPECT_EQ(refreshSize, QSizeF(40, 40));

    struct Step {
        bool busy;
        int taps;  // of each button after one more tap on both
    };
    // Taps add up over the steps: the first idle tap makes 1, the two loading steps leave it at 1,
    // and the last idle tap makes 2. That last step shows the buttons work again after loading.
    const Step steps[] = {{false, 1}, {true, 1}, {true, 1}, {false, 2}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.busy ? "loading" : "idle");
        QQuickItem *busy = view.find(QStringLiteral("components.busy"));
        // The control toggles, so it is clicked just when its state differs from the wanted one.
        // The third step clicks nothing and stays loading.
        if (busy->property("checked").toBool() != s.busy)
            view.click(busy);
        EXPECT_EQ(primary->property("isLoading").toBool(), s.busy);
        EXPECT_EQ(refresh->property("isLoading").toBool(), s.busy);
        view.click(primary);
        view.click(refresh);
        EXPECT_EQ(view.taps("components.primary"), s.taps);
        EXPECT_EQ(view.taps("components.refresh"), s.taps);
        // The buttons must stay enabled while loading: ignoring taps by disabling them would also
        // bring the disabled look.
        EXPECT_TRUE(primary->isEnabled());
        EXPECT_TRUE(refresh->isEnabled());
        EXPECT_EQ(refresh->size(), refreshSize);
        EXPECT_EQ(primary->size(), primarySize);
        EXPECT_EQ(sceneRect(view.find(QStringLiteral("backButton"))->parentItem()->parentItem()), header);
    }
    view.expectNoWarnings();
}

TEST(PageHeader, BackRunsOnBackWhenGivenElseClosesThePage)
{
    struct Case {
        bool ownBack;
        int depthAfter;
        int onBack;
    };
    // Without a handler the page closes and the depth falls from 2 to 1. With one, the depth stays
    // 2 and the handler has run once.
    const Case cases[] = {{false, 1, 0}, {true, 2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ownBack ? "onBack" : "default");
        PageView view;
        view.open("SnapshotComponentsPage.qml");
        ASSERT_EQ(view.shell.navigator.depth(), 2);
        if (c.ownBack)
            view.click(view.find(QStringLiteral("components.ownBack")));
        // A QPointer turns null when the page is destroyed, where a plain pointer would dangle. It
        // is checked before taps() reads the page.
        QPointer<QQuickItem> page = view.page;
        view.click(view.find(QStringLiteral("backButton")));
        EXPECT_EQ(view.shell.navigator.depth(), c.depthAfter);
        if (c.ownBack) {
            ASSERT_FALSE(page.isNull());
            EXPECT_EQ(view.taps("onBack"), c.onBack);
        }
        view.expectNoWarnings();
    }
}

TEST(WindowFrame, StripDragsClearOfTheButtonsAndLetsTapsThrough)
{
    PageView view;
    view.open("SnapshotFramePage.qml");
    const double w = view.width();
    QQuickItem *strip = view.find(QStringLiteral("dragStrip"));
    ASSERT_NE(strip, nullptr);
    // The strip stops 140 from the right, though the two buttons take up 92. In a window 400 wide
    // it ends at 260, and the minimise button starts at 308.
    EXPECT_EQ(sceneRect(strip), QRectF(0, 0, w - 140, 40));
    EXPECT_EQ(sceneRect(view.find(QStringLiteral("closeButton"))), QRectF(w - 46, 0, 46, 32));
    EXPECT_EQ(sceneRect(view.find(QStringLiteral("minimizeButton"))), QRectF(w - 92, 0, 46, 32));

    // Taps reach what lies under the strip, beside it and below it.
    for (const char *zone : {"frame.under", "frame.gap", "frame.body", "frame.under"})
        view.click(view.find(QString::fromLatin1(zone)));
    // "frame.under" stands twice in the list above, first and last, hence 2 against 1 for the
    // others.
    EXPECT_EQ(view.taps("frame.under"), 2);
    EXPECT_EQ(view.taps("frame.gap"), 1);
    EXPECT_EQ(view.taps("frame.body"), 1);

    struct Case {
        const char *name;
        QPointF from;
        bool moves;
    };
    // The strip covers x below w - 140 and y below 40. So w - 141 still drags and w - 139 does
    // not, w - 60 falls on the minimise button, and y = 41 is just below.
    const Case cases[] = {
        {"on the strip", {100, 20}, true},
        {"on the strip's last pixels", {w - 141, 20}, true},
        {"in the right inset", {w - 139, 20}, false},
        {"on the buttons", {w - 60, 16}, false},
        {"below the strip", {100, 41}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The manager keeps a running list of calls; without clearing, an earlier case's drag
        // would count for this one.
        view.windowManager.clear();
        view.pressAndMove(c.from, QPointF(0, 40));
        view.release(c.from + QPointF(0, 40));
        // The whole list is compared, so eight moves must start the drag exactly once.
        EXPECT_EQ(view.windowManager.calls(), c.moves ? QStringList{"startDragging"} : QStringList());
    }
    view.expectNoWarnings();
}

TEST(WindowFrame, RightToLeftMirrorsTheHeaderButNotTheCaptionCorner)
{
    struct Case {
        const char *language;
        bool mirrored;
    };
    const Case cases[] = {{"zh", false}, {"ar", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        PageView view;
        // Set before the page is opened, so that the page is created in this direction.
        view.shell.texts.setLanguage(QString::fromLatin1(c.language));
        view.open("SnapshotComponentsPage.qml");
        const double w = view.width();
        const QRectF back = sceneRect(view.find(QStringLiteral("backButton")));
        const QRectF refresh = sceneRect(view.find(QStringLiteral("components.refresh")));
        const QRectF title = sceneRect(view.find(QStringLiteral("pageTitle")));
        // Mirroring swaps the back button and the refresh button, but the wide inset of 100 stays
        // on the right in both directions, because the caption buttons stay there. The left inset
        // is 16 either way, as is the gap between back button and title.
        if (c.mirrored) {
            EXPECT_DOUBLE_EQ(back.right(), w - 100);
            EXPECT_DOUBLE_EQ(refresh.left(), 16);
            EXPECT_DOUBLE_EQ(title.right(), back.left() - 16);
        } else {
            EXPECT_DOUBLE_EQ(back.left(), 16);
            EXPECT_DOUBLE_EQ(refresh.right(), w - 100);
            EXPECT_DOUBLE_EQ(title.left(), back.right() + 16);
        }
        // The effective alignment includes mirroring; the plain horizontalAlignment property would
        // still give the value that was set.
        EXPECT_EQ(view.find(QStringLiteral("pageTitle"))->property("effectiveHorizontalAlignment").toInt(),
                  c.mirrored ? Qt::AlignRight : Qt::AlignLeft);
        // The back arrow points the way the page came from.
        bool arrowMirrored = false;
        // The arrow is recognised by its glyph name. If none were found, the flag would stay false
        // and the Arabic case would fail.
        view.walk(view.find(QStringLiteral("backButton")), [&](QQuickItem *item) {
            if (item->property("glyph").toString() == "back")
                arrowMirrored = item->property("mirror").toBool();
        });
        EXPECT_EQ(arrowMirrored, c.mirrored);
        // The caption corner stays physical.
        EXPECT_EQ(sceneRect(view.find(QStringLiteral("dragStrip"))), QRectF(0, 0, w - 140, 40));
        EXPECT_EQ(sceneRect(view.find(QStringLiteral("closeButton"))), QRectF(w - 46, 0, 46, 32));
        EXPECT_EQ(sceneRect(view.find(QStringLiteral("minimizeButton"))), QRectF(w - 92, 0, 46, 32));
        view.expectNoWarnings();
    }
}

TEST(WindowsTitleBar, ThirtyTwoHighWithTheDragAreaLeftOfTheButtonsInEitherDirection)
{
    for (const char *language : {"zh", "ar"}) {
        SCOPED_TRACE(language);
        PageView view;
        view.shell.texts.setLanguage(QString::fromLatin1(language));
        view.open("SnapshotTitleBarPage.qml");
        const double w = view.width();
        // The drag area ends right where the minimise button begins, at w - 92, without the extra
        // gap that the frame's strip leaves.
        EXPECT_EQ(sceneRect(view.find(QStringLiteral("titlebar.drag"))), QRectF(0, 0, w - 92, 32));
        EXPECT_EQ(sceneRect(view.find(QStringLiteral("titlebar.minimize"))), QRectF(w - 92, 0, 46, 32));
        EXPECT_EQ(sceneRect(view.find(QStringLiteral("titlebar.close"))), QRectF(w - 46, 0, 46, 32));
        view.expectNoWarnings();
    }
}

TEST(GlassCard, DefaultMarginAroundAndInsetsInside)
{
    PageView view;
    view.open("SnapshotComponentsPage.qml");
    // The card's item includes its outer margin, so its rectangle spans the whole window. The
    // field is therefore inset by 16 + 16 = 32 at the sides and 8 + 16 = 24 at the top.
    const QRectF card = sceneRect(view.find(QStringLiteral("components.card")));
    const QRectF field = sceneRect(view.find(QStringLiteral("components.glow")));
    // 16 left and right, 8 above and below around it; 16 on every side inside.
    EXPECT_DOUBLE_EQ(field.left(), card.left() + 32);
    EXPECT_DOUBLE_EQ(field.right(), card.right() - 32);
    EXPECT_DOUBLE_EQ(field.top(), card.top() + 24);
    EXPECT_DOUBLE_EQ(card.width(), view.width());
    view.expectNoWarnings();
}

TEST(CaptionButtons, MinimiseMinimisesAndCloseHidesToTheTray)
{
    // The order counts as the lists are compared whole: the window is hidden first, then taken off
    // the taskbar.
    const QStringList toTray = {"hide", "skipTaskbar:true"};
    struct Case {
        const char *page;
        const char *button;
        QStringList calls;
    };
    const Case cases[] = {
        {"SnapshotComponentsPage.qml", "minimizeButton", {"minimize"}},
        {"SnapshotComponentsPage.qml", "closeButton", toTray},
        {"SnapshotTitleBarPage.qml", "titlebar.minimize", {"minimize"}},
        {"SnapshotTitleBarPage.qml", "titlebar.close", toTray},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        PageView view;
        view.open(c.page);
        // Drops calls made while the view was opening, leaving just those of the click.
        view.windowManager.clear();
        view.click(view.find(QString::fromLatin1(c.button)));
        EXPECT_EQ(view.windowManager.calls(), c.calls);
        // Still the page it was: nothing else happened.
        EXPECT_EQ(view.shell.navigator.depth(), 2);
        view.expectNoWarnings();
    }
}

TEST(WindowsTitleBar, DragMovesAndADoubleClickMaximisesOrRestores)
{
    PageView view;
    view.open("SnapshotTitleBarPage.qml");
    QQuickItem *drag = view.find(QStringLiteral("titlebar.drag"));
    // Taken once, as the double clicks below aim at the same point the drag started from.
    const QPointF centre = sceneRect(drag).center();

    view.windowManager.clear();
    view.pressAndMove(centre, QPointF(40, 0));
    view.release(centre + QPointF(40, 0));
    EXPECT_EQ(view.windowManager.calls(), QStringList{"startDragging"});

    for (bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "maximised" : "normal");
        // The state is set on the window manager directly, and the title bar has to go by it at
        // the double click: a normal window gets "maximize", a maximised one "restore".
        view.windowManager.maximized = maximized;
        view.windowManager.clear();
        QTest::mouseDClick(view.window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        view.settle();
        // One call in the list also means that the double click did not start a drag.
        EXPECT_EQ(view.windowManager.calls(), QStringList{maximized ? "restore" : "maximize"});
    }
    view.expectNoWarnings();
}

TEST(PageHeader, TheTitleAreaMovesTheWindow)
{
    PageView view;
    view.open("SnapshotComponentsPage.qml");
    // The title's item is wider than its text, so a point 4 short of its right edge is empty space
    // that must drag the window as well.
    const QRectF title = sceneRect(view.find(QStringLiteral("pageTitle")));
    // Empty space of the area too, right of the text.
    for (QPointF from : {title.center(), QPointF(title.right() - 4, title.center().y())}) {
        view.windowManager.clear();
        view.pressAndMove(from, QPointF(0, 60));
        view.release(from + QPointF(0, 60));
        EXPECT_EQ(view.windowManager.calls(), QStringList{"startDragging"});
    }
    view.expectNoWarnings();
}
