// ui_snapshot as a person runs it: under Xvfb, over the application's own
// composition root. Every page in light and dark, in Chinese and in Arabic;
// the steps and their settling; a failing step ends with exit code 1 and says
// which; bad arguments end with exit code 2.

#include "SnapshotHarness.h"

#include "net/v2board/FakePanelProcess.h"
#include "platform/StandinProcessTable.h"
#include "support/LoopbackListeners.h"
#include "support/TestUtil.h"
#include "support/VirtualDisplay.h"
#include "util/Json.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QNetworkProxy>
#include <QProcess>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace snapshottest;

// More than a handful of colours: something was drawn.
int colourCount(const QImage &image)
{
    // Samples one pixel in seven along both axes instead of the whole picture: a row of a 400-wide
    // image gives x = 0, 7, ... 399, so 58 samples. The set drops duplicates, which makes the
    // result a lower bound on the real number of colours. A null image has height 0 and gives 0,
    // so the tests' `EXPECT_GT(..., 8)` also fails when the file could not be read.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

// The stored form of a custom colour: its ARGB value in decimal.
QString storedColour(const char *hex)
{
    // A hex text without an alpha part is opaque to QColor, so "#3366FF" becomes 0xFF3366FF and
    // the text "4281558783". QRgb is unsigned, so the leading FF does not turn the number
    // negative. Keep the decimal form: it is what the tests hand to `--stored
    // custom_theme_color=`.
    return QString::number(QColor(QString::fromLatin1(hex)).rgba());
}

// Turns an expected value written as a raw string into JSON, so that it is compared by structure
// and the spacing in the literal does not matter. Arrays still compare element by element and in
// order, which the checks of steps, calls and popped pages rely on.
tamsel::Json json(const char *text)
{
    return tamsel::parseJson(std::string(text));
}

// True when a dialog of this name stands anywhere in the printed `dialogs` array, whatever else is
// open and in whatever order. An empty array gives false. Tests that mean no dialog at all check
// that the array is empty instead.
bool hasDialog(const tamsel::Json &line, const char *name)
{
    for (const tamsel::Json &d : line.at("dialogs")) {
        if (d.at("name") == name)
            return true;
    }
    return false;
}

}  // namespace

// Runs the tool once for each pair of page and variant, 8 pages by 4 variants, so 32 processes one
// after the other. Pages are the outer loop because the light and the dark picture of the same
// page are compared with each other.
TEST_F(SnapshotTool, EveryPageInLightAndDarkInChineseAndArabic)
{
    // `arguments` go to the tool; `dark`, `locale` and `mirrored` are what its line must report
    // for them. They are kept apart so that a variant can reach darkness by more than one route.
    struct Variant {
        const char *name;
        QStringList arguments;
        bool dark;
        const char *locale;
        bool mirrored;
    };
    // The table covers both ways to a brightness: `--mode` sets it outright, while the Arabic rows
    // go through `--system`, once with no mode named and once with `--mode system`. The Arabic
    // rows are the mirrored ones. light-zh has to stay ahead of dark-zh, since the loop keeps the
    // first picture to compare the second with.
    const Variant variants[] = {
        {"light-zh", {"--locale", "zh_CN", "--mode", "light"}, false, "zh_CN", false},
        {"dark-zh", {"--locale", "zh_CN", "--mode", "dark"}, true, "zh_CN", false},
        {"light-ar", {"--locale", "ar", "--system", "light"}, false, "ar", true},
        {"dark-ar", {"--mode", "system", "--system", "dark", "--locale", "ar"}, true, "ar", true},
    };
    // `name` is both the tool's first argument and the `page` it must print. `screen`, `route` and
    // `depth` describe the page on top once it is shown, `sheetOpen` whether the theme sheet lies
    // over it, and `member` a key that the page adds to the line; a null `member` skips that last
    // check.
    struct Page {
        const char *name;
        const char *screen;
        const char *route;
        int depth;
        bool sheetOpen;
        const char *member;
    };
    // Depth counts pages on the stack: the start route alone is 1, a page pushed over it 2. The
    // theme sheet is a dialog, so it leaves the screen, route and depth of the sign-in page as
    // they were and shows only in `dialogs`.
    const Page pages[] = {
        {"root", "login", "/", 1, false, nullptr},
        {"login", "login", "/", 1, false, "form"},
        {"language", "language", "LanguageScreen.qml", 2, false, "rows"},
        {"theme-sheet", "login", "/", 1, true, "chips"},
        {"color-picker", "color-picker", "ColorPickerPage.qml", 2, false, "hex"},
        {"components", "components", "SnapshotComponentsPage.qml", 2, false, "window"},
        {"frame", "frame", "SnapshotFramePage.qml", 2, false, "window"},
        {"titlebar", "titlebar", "SnapshotTitleBarPage.qml", 2, false, "window"},
    };
    for (const Page &page : pages) {
        // Declared inside the page loop so that each page starts with a null image and is never
        // compared with the light picture of the page before it.
        QImage light;
        for (const Variant &v : variants) {
            SCOPED_TRACE(std::string(page.name) + " " + v.name);
            const QString file = png(QString::fromLatin1(page.name) + u'-' + QString::fromLatin1(v.name));
            // The fixture's configuration goes along in each run because it lists the supported
            // locales, Arabic among them, and allows the theme to be customised. The variant's
            // options come last; the tool takes options in either order around them.
            const Result r = snapshot(QStringList{QString::fromLatin1(page.name), QStringLiteral("--out"), file,
                                                  QStringLiteral("--config"), config}
                                      + v.arguments);
            // Both streams are printed on failure because they carry different things: a step or
            // page that fails is named in the JSON line on stdout, while a refused argument is
            // reported on stderr. The assertion leaves the whole test, so later pages and variants
            // are not run after it.
            ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
            const tamsel::Json line = r.line();
            EXPECT_EQ(line.at("page"), page.name);
            EXPECT_EQ(line.at("screen"), page.screen);
            EXPECT_EQ(line.at("route"), page.route);
            EXPECT_EQ(line.at("dark"), v.dark);
            EXPECT_EQ(line.at("locale"), v.locale);
            EXPECT_EQ(line.at("mirrored"), v.mirrored);
            EXPECT_EQ(line.at("depth"), page.depth);
            EXPECT_EQ(hasDialog(line, "themeSettingsSheet"), page.sheetOpen);
            // No `--size` is given here, so this pins the default width of 400. Other tests build
            // on the same number, such as the caption button's right edge and the wheel's
            // diameter.
            EXPECT_EQ(line.at("width"), 400);
            // The title bar's page is glyphs on a background: no text to show.
            if (std::string_view(page.name) != "titlebar") {
                EXPECT_FALSE(line.at("texts").empty());
            }
            if (page.member) {
                EXPECT_TRUE(line.contains(page.member));
            }
            const QImage image(file);
            // Asserted before the picture is used: the tool can end with 0 only usefully if its
            // file can be read back, and a null image would make the comparisons below
            // meaningless.
            ASSERT_FALSE(image.isNull());
            EXPECT_GT(colourCount(image), 8);
            // Only the Chinese pair is compared, as both pictures then hold the same texts in the
            // same layout and differ in brightness. Were dark to run first, `light` would still be
            // null and the inequality would hold without showing anything.
            if (std::string_view(v.name) == "light-zh") {
                light = image;
            } else if (std::string_view(v.name) == "dark-zh") {
                EXPECT_NE(image, light);
            }
        }
    }
}

// The caption buttons act through the window manager: a close hides to the
// tray without pausing the timers, and the window's calls count from the page on.
TEST_F(SnapshotTool, CaptionButtonsReachTheWindowManager)
{
    // Three taps with two expected effects: the close button gives "hide" and "skipTaskbar:true",
    // the minimise button "minimize", and the tap on the frame's body adds nothing to the list.
    const Result r =
        snapshot({QStringLiteral("frame"), QStringLiteral("--out"), png(QStringLiteral("frame-calls")),
                  QStringLiteral("--tap"), QStringLiteral("closeButton"), QStringLiteral("--tap"),
                  QStringLiteral("minimizeButton"), QStringLiteral("--tap"), QStringLiteral("frame.body")});
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
    const tamsel::Json window = r.line().at("window");
    // The whole array is compared, so an additional call, one left out or another order fails. A
    // real close instead of the hide to the tray would show here as well.
    EXPECT_EQ(window.at("calls"), json(R"(["hide", "skipTaskbar:true", "minimize"])"));
    EXPECT_EQ(window.at("timersPaused"), 0);
    EXPECT_EQ(window.at("timersResumed"), 0);
}

// The component pages print where their parts are, the caption buttons' hover
// look, the taps counted and the orbs; a glow of 0 draws none.
TEST_F(SnapshotTool, ComponentPagesPrintTheirParts)
{
    // The hover is the last step on purpose: the pointer then rests on the close button while the
    // line is printed and the picture taken. A tap after it would move the pointer away and with
    // it the hover look checked below.
    const Result r =
        snapshot({QStringLiteral("components"), QStringLiteral("--out"), png(QStringLiteral("parts")),
                  QStringLiteral("--mode"), QStringLiteral("dark"), QStringLiteral("--tap"),
                  QStringLiteral("components.refresh"), QStringLiteral("--hover"), QStringLiteral("closeButton")});
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
    const tamsel::Json parts = r.line().at("components");
    EXPECT_EQ(parts.at("taps").at("components.refresh"), 1);
    // The counter of an untouched control is printed as 0 rather than left out, so this shows that
    // the tap on refresh did not also reach the back handler.
    EXPECT_EQ(parts.at("taps").at("onBack"), 0);
    const tamsel::Json &close = parts.at("items").at("closeButton");
    EXPECT_EQ(close.at("hovered"), true);
    EXPECT_EQ(close.at("background"), "#FFE81123");
    // The button must end exactly at the right edge of the 400-wide window, whatever its own
    // width: x is then 400 minus that width. The values are read as doubles because item geometry
    // may be fractional.
    EXPECT_EQ(close.at("x").get<double>() + close.at("width").get<double>(), 400);
    EXPECT_EQ(parts.at("items").at("components.primary").at("loading"), false);
    EXPECT_FALSE(parts.at("orbs").empty());
    EXPECT_FALSE(parts.at("gradient").empty());

    // The counterpart of the check on `orbs` above: with the glow at its default the list has
    // entries, with `components.glow=0` it has none. Without the first run an empty list here
    // could also mean that the orbs are never printed.
    const Result none = snapshot({QStringLiteral("components"), QStringLiteral("--out"), png(QStringLiteral("no-glow")),
                                  QStringLiteral("--fill"), QStringLiteral("components.glow=0")});
    ASSERT_TRUE(none.endedWith(0)) << none.out.toStdString() << none.err.toStdString();
    EXPECT_TRUE(none.line().at("components").at("orbs").empty());
}

// The common keys in their order, signed out, nothing run; then the sign-in page's own.
TEST_F(SnapshotTool, PrintsTheCommonKeysInOrder)
{
    // A size other than the default is asked for so that the height below shows that `--size` was
    // obeyed: "1280x720" is width, then height. Nobody is signed in, so the start route shows the
    // sign-in page.
    const Result r = snapshot({QStringLiteral("root"), QStringLiteral("--out"), png(QStringLiteral("keys")),
                               QStringLiteral("--size"), QStringLiteral("1280x720")});
    ASSERT_TRUE(r.endedWith(0)) << r.err.toStdString();
    const tamsel::Json line = r.line();
    std::vector<std::string> keys;
    // Walks the parsed object in its own order. This works because the JSON type keeps the order
    // of the text: a type that sorted its keys would put "appEvents" first and "page" far down.
    for (auto it = line.begin(); it != line.end(); ++it)
        keys.push_back(it.key());
    // The exact list, 24 common keys and then the page's own `form`. A key that is added to the
    // line, dropped from it or moved has to be changed here too. Page members belong after
    // `window`, which keeps the common part the same for each page.
    const std::vector<std::string> expected = {"page",
                                               "file",
                                               "width",
                                               "height",
                                               "screen",
                                               "route",
                                               "depth",
                                               "dark",
                                               "locale",
                                               "mirrored",
                                               "primary",
                                               "texts",
                                               "toast",
                                               "toasts",
                                               "dialogs",
                                               "launched",
                                               "clipboard",
                                               "shared",
                                               "user",
                                               "steps",
                                               "popped",
                                               "appEvents",
                                               "customerServiceOpened",
                                               "window",
                                               "form"};
    // The start route shows the sign-in page, whose form comes after the common keys.
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(line.at("height"), 720);
    // These keys are in the line with the value null when there is nothing to report, as the list
    // above requires, so a reader of the line can look them up without first asking whether they
    // exist.
    EXPECT_EQ(line.at("toast"), nullptr);
    EXPECT_EQ(line.at("user"), nullptr);
    EXPECT_EQ(line.at("clipboard"), nullptr);
    EXPECT_EQ(line.at("customerServiceOpened"), 0);
    EXPECT_TRUE(line.at("popped").empty());
}

// A series of separate runs, each a new process with its own steps; `r` and `line` are reused, and
// no `--data` folder is passed from one to the next. Together they show that a stored value
// changes what the page starts with, and that a step changes what the line reports at the end.
TEST_F(SnapshotTool, StepsAndStoredColoursChangeWhatIsShown)
{
    // Two stored colours on the picker: different colours, different pictures.
    QImage first;
    for (const char *seed : {"#3366FF", "#FF6633"}) {
        SCOPED_TRACE(seed);
        // The leading '#' is dropped, so the first picture is named 3366FF.png. Each seed needs
        // its own file name only for looking at the results; the comparison below uses the images
        // in memory.
        const QString file = png(QString::fromLatin1(seed).mid(1));
        // The two stored values go together: the preset "custom" selects the custom colour, and
        // the other key holds it as a decimal number. For "#3366FF" the tool reads 4281558783 and
        // must show it as `hex` "3366FF" and as `current` "#FF3366FF", where the alpha part comes
        // first.
        const Result r =
            snapshot({QStringLiteral("color-picker"), QStringLiteral("--out"), file, QStringLiteral("--stored"),
                      QStringLiteral("selected_theme_preset=custom"), QStringLiteral("--stored"),
                      QStringLiteral("custom_theme_color=") + storedColour(seed)});
        ASSERT_TRUE(r.endedWith(0)) << r.err.toStdString();
        const tamsel::Json line = r.line();
        EXPECT_EQ(line.at("hex"), QString::fromLatin1(seed).mid(1).toStdString());
        EXPECT_EQ(line.at("current"), "#FF" + std::string(seed + 1));
        const QImage image(file);
        // A null `first` marks the first round, which only keeps its picture. The second round
        // compares: had the stored colour been ignored, both runs would draw the same picker and
        // the images would be equal.
        if (first.isNull()) {
            first = image;
        } else {
            EXPECT_NE(image, first);
        }
    }

    // A tap on the language page settles into the new language: no wait needed.
    Result r =
        snapshot({QStringLiteral("language"), QStringLiteral("--out"), png(QStringLiteral("tap")),
                  QStringLiteral("--config"), config, QStringLiteral("--tap"), QStringLiteral("languageRow_en_US")});
    ASSERT_TRUE(r.endedWith(0)) << r.err.toStdString();
    tamsel::Json line = r.line();
    EXPECT_EQ(line.at("locale"), "en_US");
    // The texts are checked at both ends: the heading, already in the new language, and the chosen
    // row with its tick. So the page itself was translated again, not just the reported locale
    // changed.
    EXPECT_EQ(line.at("texts").front(), "Language");
    EXPECT_EQ(line.at("texts").back(), "English ✓");
    // A step is echoed as one string, the option and its argument joined by a space. Options that
    // are no steps, such as `--config` and `--out`, are not listed.
    EXPECT_EQ(line.at("steps"), json(R"(["--tap languageRow_en_US"])"));

    // Typing and confirm on the picker; the picker hands its colour back.
    r = snapshot({QStringLiteral("color-picker"), QStringLiteral("--out"), png(QStringLiteral("typed")),
                  QStringLiteral("--fill"), QStringLiteral("hexField=12ab56")});
    ASSERT_TRUE(r.endedWith(0)) << r.err.toStdString();
    line = r.line();
    // The field keeps the lower case as typed, while the colour made from it is printed in upper
    // case with its alpha: "12ab56" gives "#FF12AB56". The theme's primary colour is still the
    // default green, because typing only changes the picker's own colour.
    EXPECT_EQ(line.at("hex"), "12ab56");
    EXPECT_EQ(line.at("current"), "#FF12AB56");
    EXPECT_EQ(line.at("primary"), "#FF4ADE80") << "not confirmed";

    // Uses the joined form of an option: in `--fill=hexField=12AB56` the first '=' ends the
    // option's name and the second separates the field from its text. The runs around it use the
    // form with two arguments, so both spellings are covered.
    r = snapshot({QStringLiteral("color-picker"), QStringLiteral("--out"), png(QStringLiteral("done")),
                  QStringLiteral("--fill=hexField=12AB56"), QStringLiteral("--tap"), QStringLiteral("confirmButton")});
    ASSERT_TRUE(r.endedWith(0)) << r.err.toStdString();
    line = r.line();
    // Compare with the run before: only the tap on confirm makes the typed colour the primary one.
    // It also takes the picker off the stack, so depth falls from 2 to 1 and the colour stands in
    // `popped` as the page's result.
    EXPECT_EQ(line.at("primary"), "#FF12AB56");
    EXPECT_EQ(line.at("depth"), 1);
    EXPECT_FALSE(hasDialog(line, "themeSettingsSheet"));
    EXPECT_EQ(line.at("popped"), json(R"([{"route": "ColorPickerPage.qml", "result": "#FF12AB56"}])"));

    // The stored preset is what the sheet shows selected; a chip by its
    // identity selects its colour and closes the sheet.
    r = snapshot({QStringLiteral("theme-sheet"), QStringLiteral("--out"), png(QStringLiteral("pink")),
                  QStringLiteral("--stored"), QStringLiteral("selected_theme_preset=pink")});
    ASSERT_TRUE(r.endedWith(0)) << r.err.toStdString();
    line = r.line();
    // Gathers the ids of all selected chips instead of looking up the pink one, so a second chip
    // that stayed selected would fail the comparison as well.
    std::vector<std::string> selected;
    for (const tamsel::Json &chip : line.at("chips")) {
        if (chip.at("selected") == true)
            selected.push_back(chip.at("id"));
    }
    EXPECT_EQ(selected, std::vector<std::string>{"preset_pink"});
    EXPECT_EQ(line.at("primary"), "#FFEC4899");
    // Starts from stored pink because the default primary colour is the same green, #FF4ADE80,
    // that this chip sets. From a folder with no stored preset the check below would pass even if
    // the tap did nothing.
    r = snapshot({QStringLiteral("theme-sheet"), QStringLiteral("--out"), png(QStringLiteral("green")),
                  QStringLiteral("--stored"), QStringLiteral("selected_theme_preset=pink"), QStringLiteral("--tap"),
                  QStringLiteral("preset_green")});
    ASSERT_TRUE(r.endedWith(0)) << r.err.toStdString();
    line = r.line();
    EXPECT_EQ(line.at("primary"), "#FF4ADE80");
    EXPECT_TRUE(line.at("dialogs").empty());

    // Back, a tap outside the sheet, a wait and a wait for a value.
    r = snapshot({QStringLiteral("language"), QStringLiteral("--out"), png(QStringLiteral("back")),
                  QStringLiteral("--wait"), QStringLiteral("50"), QStringLiteral("--back"), QStringLiteral("--until"),
                  QStringLiteral("depth=1")});
    // `--until depth=1` names a member of the printed line and the value to wait for. Going back
    // without choosing gives the popped language page a null result, unlike the picker's confirm
    // above, and the steps are echoed with their arguments in the order they ran.
    ASSERT_TRUE(r.endedWith(0)) << r.err.toStdString();
    line = r.line();
    EXPECT_EQ(line.at("screen"), "login");
    EXPECT_EQ(line.at("popped"), json(R"([{"route": "LanguageScreen.qml", "result": null}])"));
    EXPECT_EQ(line.at("steps"), json(R"(["--wait 50", "--back", "--until depth=1"])"));

    r = snapshot({QStringLiteral("theme-sheet"), QStringLiteral("--out"), png(QStringLiteral("outside")),
                  QStringLiteral("--tap-outside")});
    ASSERT_TRUE(r.endedWith(0)) << r.err.toStdString();
    EXPECT_TRUE(r.line().at("dialogs").empty());
}

// A step that cannot run ends the run with code 1; the line says which and
// why, and the picture shows where it stopped.
TEST_F(SnapshotTool, AFailingStepEndsWithCodeOneAndSaysWhich)
{
    // `error` is the complete text expected in the line: the step's number, the option with its
    // argument, and the reason after the colon. `--out` is left out of `arguments` because the
    // loop adds it.
    struct Case {
        QStringList arguments;
        const char *error;
    };
    // Numbers count steps only: `--timeout` and `--stored` come first in their rows, yet the step
    // after them is step 1, while `--wait 10` is a step and makes the tap after it step 2. "no
    // such object" and "not visible" are different answers: `progress` exists on the page but is
    // not shown. A wait that times out also reports the value it last saw, here depth 2 on the
    // pushed language page.
    const Case cases[] = {
        {{"root", "--tap", "languageRow_en_US"}, "step 1 --tap languageRow_en_US: no such object"},
        {{"language", "--tap", "languageRow_de_DE"}, "step 1 --tap languageRow_de_DE: no such object"},
        {{"root", "--wait", "10", "--tap", "progress"}, "step 2 --tap progress: not visible"},
        {{"root", "--back"}, "step 1 --back: no page to go back to"},
        {{"root", "--tap-outside"}, "step 1 --tap-outside: no open sheet or dialog"},
        {{"language", "--timeout", "1", "--until", "depth=5"}, "step 1 --until depth=5: timed out; depth is 2"},
        // Another page's field.
        {{"login", "--stored", "nothing=here", "--fill", "register.email=a@b.c"},
         "step 1 --fill register.email=a@b.c: no such object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        // All cases write to the same file, so it is removed before each run. Otherwise the
        // picture of an earlier case would satisfy the last check when this run wrote none.
        const QString file = png(QStringLiteral("failed"));
        QFile::remove(file);
        const Result r = snapshot(c.arguments + QStringList{QStringLiteral("--out"), file});
        // EXPECT rather than ASSERT, so that one wrong message does not hide the results of the
        // cases after it.
        EXPECT_TRUE(r.endedWith(1)) << r.err.toStdString();
        const tamsel::Json line = r.line();
        // Read with an empty default: a run that went through prints no error, and the comparison
        // then shows "" against the expected text instead of ending in an exception.
        EXPECT_EQ(line.value("error", std::string()), c.error);
        EXPECT_FALSE(QImage(file).isNull());
    }
}

// Arguments are judged before anything is shown, so a refused run prints nothing on stdout, writes
// no picture and explains itself in a single line on stderr. Code 2 keeps this apart from code 1,
// which a failing step or page gives.
TEST_F(SnapshotTool, BadArgumentsEndWithCodeTwoAndOneLine)
{
    const QString out = png(QStringLiteral("x"));
    // The rows cover several kinds of mistake: an unknown page, option or key name; a second page;
    // no `--out`; a value of the wrong form or outside its range; an option without its value, as
    // `--tap` at the end; and a flag that was given one, as `--back=x`. Ports are refused at 0, at
    // 80 and at 65536, one above the largest 16-bit port. The last row has no `--core`, so a port
    // is checked even when no core is asked for.
    const QStringList cases[] = {
        {QStringLiteral("nosuch"), QStringLiteral("--out"), out},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--nosuch")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--seed"), QStringLiteral("#12345")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--mode"), QStringLiteral("dim")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--size"), QStringLiteral("big")},
        {QStringLiteral("root")},
        {QStringLiteral("language"), QStringLiteral("--out"), out, QStringLiteral("--confirm")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--preset"), QStringLiteral("nosuch")},
        {QStringLiteral("root"), QStringLiteral("login"), QStringLiteral("--out"), out},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--stored"), QStringLiteral("novalue")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--pref"), QStringLiteral("k={")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--pref"), QStringLiteral("k=[1]")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--timeout"), QStringLiteral("0")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--launcher"), QStringLiteral("maybe")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--fill"), QStringLiteral("hexField")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--drag"), QStringLiteral("a=1")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--wait"), QStringLiteral("-5")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--key"), QStringLiteral("NoSuchKey")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--tap")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--back=x")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--core=yes")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--core"), QStringLiteral("--port"),
         QStringLiteral("80")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--core"), QStringLiteral("--port"),
         QStringLiteral("65536")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--core"),
         QStringLiteral("--controller-port"), QStringLiteral("0")},
        {QStringLiteral("root"), QStringLiteral("--out"), out, QStringLiteral("--controller-port"),
         QStringLiteral("many")},
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Result r = snapshot(arguments);
        EXPECT_TRUE(r.out.isEmpty());
        // Trimming removes the final line break, which would otherwise count as another, empty
        // line. Splitting an empty text still gives one element, so the size alone would accept a
        // silent failure; the check of the "ui_snapshot: " prefix catches that.
        const QList<QByteArray> lines = r.err.trimmed().split('\n');
        EXPECT_TRUE(r.endedWith(2)) << r.exitCode;
        EXPECT_EQ(lines.size(), 1) << r.err.toStdString();
        EXPECT_TRUE(!lines.isEmpty() && lines.last().startsWith("ui_snapshot: ")) << r.err.toStdString();
    }
    // One check after the loop is enough, as the cases that name a picture all name this path and
    // nothing else in this test writes it.
    EXPECT_FALSE(QFile::exists(out));
}

// --data names the folder as tesmer-cli does; what is stored there stays.
TEST_F(SnapshotTool, TheDataFolderIsKept)
{
    // Two runs over one folder: the first picks French by a tap, the second opens the start route
    // with no locale option, so French can come only from the folder. The folder is named once as
    // `--data` and once as `--data-dir=`, which shows that both spellings mean the same.
    const QString data = dir.filePath(QStringLiteral("data"));
    Result r = snapshot({QStringLiteral("language"), QStringLiteral("--out"), png(QStringLiteral("first")),
                         QStringLiteral("--data"), data, QStringLiteral("--config"), config, QStringLiteral("--tap"),
                         QStringLiteral("languageRow_fr_FR")});
    ASSERT_TRUE(r.endedWith(0)) << r.err.toStdString();
    EXPECT_EQ(r.line().at("locale"), "fr_FR");
    r = snapshot({QStringLiteral("root"), QStringLiteral("--out"), png(QStringLiteral("second")),
                  QStringLiteral("--data-dir=") + data, QStringLiteral("--config"), config});
    ASSERT_TRUE(r.endedWith(0)) << r.err.toStdString();
    EXPECT_EQ(r.line().at("locale"), "fr_FR");
}

// The sign-in page against the fake panel: its form as the state holder has it,
// and a folder it signed in is signed in for tesmer-cli too.
TEST_F(SnapshotTool, TheSignInPageSignsInAndLeavesTheFolderSignedIn)
{
    // The fake panel is a process of its own that lives as long as this object. The next line
    // stops the test when it reports no loopback address, before a run of the tool would fail in a
    // less clear way.
    testnet::FakePanelProcess panel(QStringLiteral(FAKEPANEL_SCENARIO), {});
    ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:")) << panel.url().toStdString();
    // The added text is pasted straight after the opening brace and before "apiSettings", so it
    // has to end with a comma. Here the record becomes {"i18n": {...}, "apiSettings": {...}}.
    const QString panelConfig = writePanelConfig(panel, R"("i18n": {"enabled": true}, )");
    // The three runs and the command line tool share this folder, and their order matters: the
    // first two must leave it signed out so that the third still finds the sign-in page.
    const QString data = dir.filePath(QStringLiteral("page-signed-in"));

    // Filled but not sent: the form as typed.
    Result r = snapshot({QStringLiteral("login"), QStringLiteral("--out"), png(QStringLiteral("login-filled")),
                         QStringLiteral("--data"), data, QStringLiteral("--config"), panelConfig,
                         QStringLiteral("--fill"), QStringLiteral("login.email= demo@example.com "),
                         QStringLiteral("--fill"), QStringLiteral("login.password=demo-pass"), QStringLiteral("--tap"),
                         QStringLiteral("login.eye"), QStringLiteral("--tap"), QStringLiteral("login.remember"),
                         QStringLiteral("--tap"), QStringLiteral("login.themeMode")});
    // Nothing has been submitted yet, so the form is compared as the state holder has it: the
    // email keeps the blanks typed around it, and the password shows only as its length, 9
    // characters for "demo-pass". The taps turn `obscured` off, `remember` on and the theme to
    // dark.
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
    tamsel::Json line = r.line();
    EXPECT_EQ(line.at("screen"), "login");
    EXPECT_EQ(line.at("route"), "/");
    EXPECT_EQ(line.at("form"), json(R"({"email": " demo@example.com ", "passwordLength": 9, "obscured": false,
        "remember": true, "loading": false, "languageButton": true, "customerServiceButton": false,
        "themeMode": "dark"})"));
    EXPECT_EQ(line.at("dark"), true);

    // An empty form: the one text, and no request.
    r = snapshot({QStringLiteral("login"), QStringLiteral("--out"), png(QStringLiteral("login-empty")),
                  QStringLiteral("--data"), data, QStringLiteral("--config"), panelConfig, QStringLiteral("--tap"),
                  QStringLiteral("login.submit")});
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
    line = r.line();
    EXPECT_EQ(line.at("toast"), json(R"({"kind": "text", "text": "请输入邮箱和密码"})"));
    // Has to come before the next run, which does send a sign-in. The toast alone would not show
    // that the empty form was stopped in the page; the panel's own record of requests does.
    EXPECT_TRUE(panel.basesOf(QStringLiteral("api/v1/passport/auth/login")).isEmpty());

    r = snapshot({QStringLiteral("login"), QStringLiteral("--out"), png(QStringLiteral("login-sent")),
                  QStringLiteral("--data"), data, QStringLiteral("--config"), panelConfig, QStringLiteral("--fill"),
                  QStringLiteral("login.email=demo@example.com"), QStringLiteral("--fill"),
                  QStringLiteral("login.password=demo-pass"), QStringLiteral("--tap"), QStringLiteral("login.submit"),
                  QStringLiteral("--until"), QStringLiteral("screen=main")});
    // The sign-in needs an answer from the panel, so the steps end with a wait for `screen=main`
    // instead of a fixed pause. If the panel refused, the wait would time out and the run end with
    // 1.
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
    line = r.line();
    EXPECT_EQ(line.at("screen"), "main");
    // The main page took the place of the sign-in page: depth is still 1, but the route is
    // "/main". A folder that is already signed in shows the same screen under "/", as the next
    // test checks. `form` belongs to the sign-in page and is gone with it.
    EXPECT_EQ(line.at("route"), "/main");
    EXPECT_EQ(line.at("depth"), 1);
    EXPECT_FALSE(line.contains("form"));

    QProcess cli;
    // A second program reads the folder after the tool has ended, so the session must have been
    // written to disk in the form both share, not only held in the tool's memory.
    cli.start(testnet::FakePanelProcess::binary("tesmer-cli"),
              {"panel", "state", "--config", panelConfig, "--data", data});
    ASSERT_TRUE(cli.waitForFinished(60000));
    const QByteArray out = cli.readAllStandardOutput();
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(R"("signedIn":true)")) << out.toStdString();
}

// Signed in with tesmer-cli against the fake panel: the start route ends on
// the main page, with the panel's user.
TEST_F(SnapshotTool, ASignedInDataFolderStartsOnTheMainPage)
{
    testnet::FakePanelProcess panel(QStringLiteral(FAKEPANEL_SCENARIO), {});
    ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:")) << panel.url().toStdString();
    const QString panelConfig = writePanelConfig(panel);
    const QString data = dir.filePath(QStringLiteral("signed-in"));
    // The helper's ASSERTs return only from the helper. This wrapper ends the test too, so that a
    // failed sign-in is not followed by runs that fail for a reason harder to see.
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));

    const Result r = snapshot({QStringLiteral("main"), QStringLiteral("--out"), png(QStringLiteral("main")),
                               QStringLiteral("--data"), data, QStringLiteral("--config"), panelConfig});
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
    const tamsel::Json line = r.line();
    EXPECT_EQ(line.at("screen"), "main");
    // The start route itself chose the main page because the folder is signed in; nothing was
    // pushed or replaced, so the route is still "/".
    EXPECT_EQ(line.at("route"), "/");
    // The user state holder's load ran to its end before the line.
    const tamsel::Json &user = line.at("user");
    // Asserted before its members are read: signed out, `user` is null, and the lookups below
    // would then throw instead of showing what the line held.
    ASSERT_TRUE(user.is_object()) << line.dump();
    EXPECT_EQ(user.at("signedIn"), true);
    EXPECT_EQ(user.at("isLoading"), false);
    EXPECT_EQ(user.at("user").at("email"), "demo@example.com");

    // Signed out, the same page cannot be reached.
    const Result out = snapshot({QStringLiteral("main"), QStringLiteral("--out"), png(QStringLiteral("no-main")),
                                 QStringLiteral("--config"), panelConfig});
    // The run gets no data folder that is signed in, so the start route stays on the sign-in page.
    // The message names the page and no step number: the run ended before it came to any step.
    EXPECT_TRUE(out.endedWith(1));
    EXPECT_EQ(out.line().value("error", std::string()), "page main: the start route ended on login");
}

// The ticket list over the signed-in start route: the form opens from the add
// button, a line break in --fill is a Return in the description, and a
// submission closes the form with true and reloads the list.
TEST_F(SnapshotTool, TheTicketFormSubmitsAndTheListReloads)
{
    testnet::FakePanelProcess panel(QStringLiteral(FAKEPANEL_SCENARIO), {});
    ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:")) << panel.url().toStdString();
    const QString panelConfig =
        writePanelConfig(panel, R"("i18n": {"enabled": true, "supportedLocales": ["zh_CN", "en_US"]}, )");
    // A folder of its own, filled by the sign-in below; the tool then starts signed in and can
    // open the ticket page over the main page.
    const QString data = dir.filePath(QStringLiteral("tickets"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));

    // The order of the steps is the order of a person: the add button opens the form, then level,
    // subject and description are set, and submit comes last. The "\n" is a real line break, as
    // the literal is not a raw one, and reaches the field as a Return. The wait for
    // `ticketCreate.level=2` makes sure the form holds the chosen level before it is sent.
    const Result r = snapshot({QStringLiteral("tickets"),
                               QStringLiteral("--out"),
                               png(QStringLiteral("tickets")),
                               QStringLiteral("--data"),
                               data,
                               QStringLiteral("--config"),
                               panelConfig,
                               QStringLiteral("--locale"),
                               QStringLiteral("en_US"),
                               QStringLiteral("--tap"),
                               QStringLiteral("tickets.add"),
                               QStringLiteral("--tap"),
                               QStringLiteral("ticketCreate.level.2"),
                               QStringLiteral("--fill"),
                               QStringLiteral("ticketCreate.subject=Help"),
                               QStringLiteral("--fill"),
                               QStringLiteral("ticketCreate.description=one\ntwo"),
                               QStringLiteral("--until"),
                               QStringLiteral("ticketCreate.level=2"),
                               QStringLiteral("--tap"),
                               QStringLiteral("ticketCreate.submit")});
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
    const tamsel::Json line = r.line();
    EXPECT_EQ(line.at("screen"), "tickets");
    // The result true tells the list that a ticket was made. That the screen is "tickets" again
    // and its list no longer loading shows that the reload had ended before the line was printed.
    EXPECT_EQ(line.at("popped"), tamsel::parseJson(std::string_view(R"([{"route":"/ticket-create","result":true}])")));
    EXPECT_EQ(line.at("toasts"),
              tamsel::parseJson(std::string_view(R"([{"kind":"text","text":"Ticket created successfully"}])")));
    EXPECT_EQ(line.at("ticketList").at("loading"), false);
    // Stays null unless the panel received a save request, which the assertion after the loop
    // turns into a failure. The panel records a request's body as text, so it is parsed a second
    // time to look at its fields.
    tamsel::Json sent;
    for (const tamsel::Json &record : panel.records()) {
        if (record.value("panelPath", std::string()) == "api/v1/user/ticket/save")
            sent = tamsel::parseJson(record.value("body", std::string()));
    }
    ASSERT_TRUE(sent.is_object());
    // Checked at the panel's end rather than in the form: the line break must survive the typing,
    // the form and the request unchanged, and the level arrive as a number.
    EXPECT_EQ(sent.value("message", std::string()), "one\ntwo");
    EXPECT_EQ(sent.value("subject", std::string()), "Help");
    EXPECT_EQ(sent.value("level", 0), 2);
}

namespace {

using namespace std::chrono_literals;

// The first line of the controller's answer to GET /version; empty while nothing answers.
QByteArray controllerStatus(quint16 port)
{
    // The proxy is switched off for this socket so that it connects straight to the loopback port.
    // A proxy set for the application could answer in place of the controller and make a stopped
    // core look alive.
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000))
        return {};
    // The request carries no secret on purpose; any status line is proof enough that the
    // controller answers. "Connection: close" lets the other side end the connection after its one
    // reply.
    socket.write("GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // A reply may arrive in pieces, so reading goes on until the first line is complete, or until
    // 2 seconds pass without data or the connection ends. A line that was never completed has no
    // line end to cut at and counts as no answer.
    while (!answer.contains("\r\n") && socket.waitForReadyRead(2000))
        answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
}

// Only asks whether a TCP connection is accepted and sends nothing, which is all the mixed port
// needs to show. A port that nobody listens on refuses at once on loopback, so the 2 seconds are
// an upper limit and not the usual cost.
bool listening(quint16 port)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

}  // namespace

// --core: the stand-in core runs at the run's ports with its home in the data
// folder, and no core is left once the tool has ended, whether the steps ran
// or one failed; a core that does not start fails the run.
TEST_F(SnapshotTool, TheCoreRunsForTheRunAndEndsWithIt)
{
    // A row gives the steps, how the core behaves and the expected end. `coreExitCode` also
    // decides which checks apply: with it set there is no running core to look at, and the checks
    // made during the run are skipped.
    struct Case {
        const char *name;
        QStringList steps;
        const char *coreExitCode;  // the stand-in ends at once with it
        const char *error;         // null: the run ends with code 0
    };
    // Each run lasts long enough for the test to see its core.
    const Case cases[] = {
        {"steps ran", {"--wait", "5000"}, nullptr, nullptr},
        {"step failed",
         {"--timeout", "10", "--until", "depth=5"},
         nullptr,
         "step 1 --until depth=5: timed out; depth is 1"},
        {"core ends", {}, "3", "the stand-in core did not start"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Asks for ports on which nothing answers, so that an answer during the run can only be
        // the run's own core. The mixed port starts at 0 to enter the loop, and is drawn again for
        // as long as it equals the controller's port.
        const quint16 controllerPort = testutil::refusedPort(QHostAddress(QHostAddress::LocalHost));
        quint16 mixedPort = 0;
        while (mixedPort == 0 || mixedPort == controllerPort)
            mixedPort = testutil::refusedPort(QHostAddress(QHostAddress::LocalHost));
        // "steps ran" becomes the folder core-steps-ran. A folder for each case keeps their
        // process tables apart, so one core in the table is the core of this run.
        const QString data = dir.filePath(QStringLiteral("core-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
        const QString home = dir.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home));
        // Points at the place where the tool keeps its process table: `startSnapshot` removes
        // TAMSEL_WINCMD_DIR from the environment, so the state goes to `wincmd` in the data
        // folder. The object is made before the run and loaded again at each look.
        const tamsel::StandinProcessTable table(data + QStringLiteral("/wincmd"));

        // HOME is turned to an empty folder of the test, which lets the last check see whether the
        // run wrote anything into the user's configuration. Each entry is split at its first '='.
        QStringList variables{QStringLiteral("HOME=") + home};
        if (c.coreExitCode)
            variables << QStringLiteral("TAMSEL_STANDIN_EXIT_CODE=") + QString::fromLatin1(c.coreExitCode);
        // Started by hand instead of through `snapshot()`, which returns only when the tool has
        // ended: this test has to look at the core while the tool is still running.
        QProcess process;
        startSnapshot(process,
                      QStringList{QStringLiteral("root"), QStringLiteral("--out"), png(QStringLiteral("core")),
                                  QStringLiteral("--config"), config, QStringLiteral("--data"), data,
                                  QStringLiteral("--core"), QStringLiteral("--controller-port"),
                                  QString::number(controllerPort), QStringLiteral("--port"), QString::number(mixedPort)}
                          + c.steps,
                      variables);
        QByteArray status;
        QList<tamsel::StandinProcessEntry> cores;
        // Polls until the controller answers or the tool has ended; without the second condition
        // the case whose core exits at once would wait the full 120 seconds. The table is loaded
        // right after the status, so `cores` belongs to the same moment as the answer.
        const bool seen = testutil::waitUntil(
            [&] {
                status = controllerStatus(controllerPort);
                cores = tamsel::StandinProcessTable::current(table.load());
                return !status.isEmpty() || process.state() == QProcess::NotRunning;
            },
            120s);
        EXPECT_TRUE(seen);
        if (!c.coreExitCode) {
            // The stand-in answers without the run's secret, but it answers.
            EXPECT_EQ(status, "HTTP/1.1 401 Unauthorized");
            // Both ports and the table are looked at while the core is up, so that the checks
            // after the run mean something: a port that had never opened would also be closed at
            // the end.
            EXPECT_TRUE(listening(mixedPort));
            // The size is asserted because `first()` below needs an entry. Exactly one also means
            // that the run did not start a second core.
            ASSERT_EQ(cores.size(), 1);
            EXPECT_TRUE(tamsel::StandinProcessTable::sameImage(cores.first().image, QStringLiteral("VorlaCore_amd64")));
        }

        // Waits for the tool to end by itself, up to two minutes, then takes its exit code and
        // both streams. From here on the checks are about what is left behind.
        const Result r = finished(process);
        EXPECT_TRUE(r.endedWith(c.error ? 1 : 0)) << r.out.toStdString() << r.err.toStdString();
        // Without an expected error the key must be absent or empty, so the same comparison serves
        // the rows that go through and those that fail.
        EXPECT_EQ(r.line().value("error", std::string()), c.error ? c.error : "");
        // A core that fails at once can end the run before the start route has put
        // the sign-in page in place.
        if (!c.coreExitCode) {
            EXPECT_EQ(r.line().at("screen"), "login");
        }
        // Loaded anew, as `cores` still holds what was seen during the run. The table says that no
        // core process is left, and the two lines after it that nothing answers on either port;
        // this holds for all three ways in which the run can end.
        EXPECT_TRUE(tamsel::StandinProcessTable::current(table.load()).isEmpty());
        EXPECT_TRUE(controllerStatus(controllerPort).isEmpty());
        EXPECT_FALSE(listening(mixedPort));
        // Its home and the geodata are the data folder's, never the user's.
        EXPECT_TRUE(QFileInfo(data + QStringLiteral("/core-home")).isDir());
        EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/.config")));
    }
}

// The registration and reset pages against tesmer-fakepanel: the domain form,
// a sent code counting down on the disabled button, and the reset's way back.
TEST_F(SnapshotTool, TheRegistrationAndResetPagesInLightAndDarkInChineseAndArabic)
{
    // The guest configuration shapes the page: the verification flag brings the row for the code,
    // and the two suffixes replace a free email field by a name and a choice of domain. The checks
    // of `codeRow`, `emailForm` and `domains` depend on these two values.
    testnet::FakePanelProcess panel(tamsel::parseJson(std::string_view(
        R"({"family": "v2board", "bases": [{"path": "/a"}],
            "guestConfig": {"is_email_verify": 1, "email_whitelist_suffix": ["example.com", "mail.org"]}})")));
    ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:")) << panel.url().toStdString();
    const QString panelConfig = dir.filePath(QStringLiteral("register.json"));
    {
        // The inner block closes the file before the tool is started: QFile writes out what it
        // buffers when it is destroyed, and the tool reads this file from another process.
        QFile file(panelConfig);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"i18n": {"enabled": true, "supportedLocales": ["zh_CN", "ar"]}, "apiSettings": {"urls": [")"
                   + panel.base(QStringLiteral("a")).toUtf8() + R"("]}})");
    }
    struct Variant {
        const char *name;
        QStringList arguments;
    };
    const Variant variants[] = {
        {"light-zh", {"--locale", "zh_CN", "--mode", "light"}},
        {"dark-zh", {"--locale", "zh_CN", "--mode", "dark"}},
        {"light-ar", {"--locale", "ar", "--mode", "light"}},
        {"dark-ar", {"--locale", "ar", "--mode", "dark"}},
    };
    // The same steps in each variant: type the name, pick the second domain, ask for a code. The
    // language changes only what is shown, so the form's values are compared with the same texts
    // four times.
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.name);
        const QString file = png(QStringLiteral("register-") + QString::fromLatin1(v.name));
        const Result r =
            snapshot(QStringList{"register", "--out", file, "--config", panelConfig, "--fill", "register.email=alice",
                                 "--pick", "register.domain=mail.org", "--tap", "register.sendCode"}
                     + v.arguments);
        ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
        const tamsel::Json line = r.line();
        EXPECT_EQ(line.at("screen"), "register");
        EXPECT_EQ(line.at("route"), "/register");
        const tamsel::Json &form = line.at("form");
        EXPECT_EQ(form.at("loadingConfig"), false);
        EXPECT_EQ(form.at("nameField"), false);
        EXPECT_EQ(form.at("emailForm"), "domains");
        EXPECT_EQ(form.at("domains"), json(R"(["example.com", "mail.org"])"));
        EXPECT_EQ(form.at("selectedDomain"), "mail.org");
        // The name typed and the domain picked, joined by the page. Picking the second domain
        // rather than the first shows that the choice was used and not a default.
        EXPECT_EQ(form.at("fullEmail"), "alice@mail.org");
        EXPECT_EQ(form.at("codeRow"), true);
        EXPECT_EQ(form.at("inviteRequired"), false);
        const tamsel::Json &send = form.at("send");
        EXPECT_EQ(send.at("enabled"), false);
        EXPECT_EQ(send.at("sending"), false);
        // The countdown runs on while the page settles, so the exact number is not known and only
        // a lower bound is checked. The label is then compared with the very number that was read:
        // with 57 seconds left it has to be "57s".
        const int left = send.at("countdown").get<int>();
        EXPECT_GE(left, 50);
        EXPECT_EQ(send.at("label"), std::to_string(left) + "s");
        // Only that there is a toast: its text depends on the variant's language.
        EXPECT_FALSE(line.at("toast").is_null());
        EXPECT_GT(colourCount(QImage(file)), 8);
    }
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.name);
        const QString file = png(QStringLiteral("forgot-") + QString::fromLatin1(v.name));
        // This page takes the whole address in one field, even though the panel restricts
        // registration to two domains. The button behaves as on the registration page: disabled,
        // with at least 50 seconds left.
        const Result r =
            snapshot(QStringList{"forgot-password", "--out", file, "--config", panelConfig, "--fill",
                                 "forgotPassword.email=demo@example.com", "--tap", "forgotPassword.sendCode"}
                     + v.arguments);
        ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
        const tamsel::Json line = r.line();
        EXPECT_EQ(line.at("screen"), "forgot-password");
        const tamsel::Json &form = line.at("form");
        EXPECT_EQ(form.at("email"), "demo@example.com");
        EXPECT_EQ(form.at("loading"), false);
        EXPECT_EQ(form.at("send").at("enabled"), false);
        EXPECT_GE(form.at("send").at("countdown").get<int>(), 50);
        EXPECT_GT(colourCount(QImage(file)), 8);
    }
    // A reset that went through leads to the sign-in page in the page's place.
    const Result reset =
        snapshot({"forgot-password", "--out", png(QStringLiteral("forgot-reset")), "--config", panelConfig, "--fill",
                  "forgotPassword.email=demo@example.com", "--fill", "forgotPassword.password=abcdef", "--fill",
                  "forgotPassword.code=1234", "--tap", "forgotPassword.submit"});
    ASSERT_TRUE(reset.endedWith(0)) << reset.out.toStdString() << reset.err.toStdString();
    const tamsel::Json line = reset.line();
    EXPECT_EQ(line.at("route"), "/login");
    // The sign-in page was put in the place of the reset page: depth stays 2, with the start route
    // still below it, and the route is "/login" rather than the "/" of the start. The reset page
    // is listed first in `popped`.
    EXPECT_EQ(line.at("depth"), 2);
    EXPECT_EQ(line.at("popped").at(0).at("route"), "/forgot-password");
}

namespace {

// The Internet Settings values of the reg stand-in in `wincmd`.
tamsel::Json proxySettings(const QString &wincmd)
{
    // The tool may be running while this reads, so the file may not exist yet or not be complete.
    // The parse that returns an optional turns both into an empty object, which callers read as no
    // values set, and a poll simply looks again.
    const std::optional<tamsel::Json> all =
        tamsel::tryParseJson(testutil::readFile(wincmd + QStringLiteral("/registry.json")).toStdString());
    // The doubled backslashes are C++ escapes; the key in the file has single ones after the
    // parse.
    const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    // The key is looked for before it is used, since indexing a constant object with a key it does
    // not have is not allowed.
    return all && all->contains(key) ? (*all)[key] : tamsel::Json::object();
}

bool proxyEnabled(const QString &wincmd)
{
    // On means that the value exists and its `data` is 1. A value never written and one set back
    // to 0 both count as off, so the same function serves before, during and after a connection.
    const tamsel::Json values = proxySettings(wincmd);
    return values.contains("ProxyEnable") && values["ProxyEnable"]["data"] == 1;
}

// The status line of a GET through the HTTP proxy at `port`; empty when none answers.
QByteArray throughProxy(quint16 port, const QString &url)
{
    // Speaks to the proxy by hand: the socket goes directly to the port, and the request line
    // names the full URL, which is how an HTTP proxy learns where to forward it. Letting Qt use
    // the proxy would hide which side had answered.
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000))
        return {};
    // Parsed only for the Host header, which needs the target's host with its port and not the
    // proxy's.
    const QUrl target(url);
    socket.write("GET " + url.toUtf8() + " HTTP/1.1\r\nHost: " + target.authority().toUtf8()
                 + "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(3000))
        answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
}

// The sign-in scenario with a subscription of two nodes that the panel's host serves.
tamsel::Json subscriptionScenario()
{
    // Starts from the scenario the other tests use and replaces only the subscription, so that the
    // account and the rest of the panel stay as they are for `signInWithCli`.
    tamsel::Json scenario = tamsel::parseJson(testutil::readFile(QStringLiteral(FAKEPANEL_SCENARIO)));
    scenario["subscription"] = json(R"({"subscribe_url": "http://127.0.0.1:9/a/sub?token=t",
        "transfer_enable": 107374182400, "u": 0, "d": 0, "plan_id": 2, "expired_at": 4102444800})");
    // The "\n" in the raw string is left for the JSON parser, which makes the body two lines, one
    // for each node. The text after '#' is the node's name; the tests find the second one as
    // `nodes.row.B` and wait for a count of 2, so a change here has to be carried over to them.
    scenario["routes"].push_back(json(R"({"method": "GET", "path": "sub", "replies": [{"body":
        "ss://YWVzLTEyOC1nY206c2VjcmV0@10.20.30.40:8388#香港 01\nss://YWVzLTEyOC1nY206c2VjcmV0@10.20.30.41:8388#B\n"}]})"));
    return scenario;
}

}  // namespace

// Signed in with tesmer-cli: the shop tab, a plan's sheet and the payment page
// that its buy button opens, in light and dark, Chinese and Arabic; then the
// header's back and a paid order.
TEST_F(SnapshotTool, TheShopReachesThePaymentPageInLightAndDarkInChineseAndArabic)
{
    // One panel and one signed-in folder serve all the runs of this test, which differ only in the
    // steps and in language and mode.
    testnet::FakePanelProcess panel(QStringLiteral(FAKEPANEL_SCENARIO), {});
    ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:")) << panel.url().toStdString();
    const QString panelConfig =
        writePanelConfig(panel, R"("i18n": {"enabled": true, "supportedLocales": ["zh_CN", "ar"]}, )");
    const QString data = dir.filePath(QStringLiteral("shop"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));

    // What each run needs to find the panel and the session. It is appended after the steps, so a
    // run's own part stands first and can be read on its own.
    const QStringList base{"--data", data, "--config", panelConfig};
    // The positions inside a variant matter: element 1 is the locale and element 3 the mode, and
    // both are read again below to work out the expected `mirrored` and `dark`.
    for (const QStringList &variant :
         {QStringList{"--locale", "zh_CN", "--mode", "light"}, QStringList{"--locale", "zh_CN", "--mode", "dark"},
          QStringList{"--locale", "ar", "--mode", "light"}, QStringList{"--locale", "ar", "--mode", "dark"}}) {
        SCOPED_TRACE(variant.join(u' ').toStdString());
        const QString file = png(QStringLiteral("shop-") + variant.join(u'-'));
        // First the list alone, with no steps: one plan, nothing open. The second run of the round
        // starts anew and writes over the same picture, so the file that is left shows the payment
        // page.
        const Result list = snapshot(QStringList{"shop", "--out", file} + base + variant);
        ASSERT_TRUE(list.endedWith(0)) << list.out.toStdString() << list.err.toStdString();
        const tamsel::Json shop = list.line().at("shop");
        EXPECT_EQ(shop.at("loading"), false);
        EXPECT_EQ(shop.at("plans").size(), 1u);
        EXPECT_EQ(shop.at("plans")[0].at("id"), 2);
        EXPECT_TRUE(shop.at("dialog").is_null());

        // A plan's identity is part of its object's name, so `shop.plan.2` is the plan with id 2
        // checked above. Buying without choosing a period takes the preselected one, which costs
        // ¥15.00.
        const Result pay = snapshot(QStringList{"shop", "--out", file, "--tap", "shop.plan.2", "--tap", "purchase.buy"}
                                    + base + variant);
        ASSERT_TRUE(pay.endedWith(0)) << pay.out.toStdString() << pay.err.toStdString();
        const tamsel::Json line = pay.line();
        EXPECT_EQ(line.at("screen"), "payment");
        EXPECT_EQ(line.at("mirrored"), variant[1] == u"ar");
        EXPECT_EQ(line.at("dark"), variant[3] == u"dark");
        EXPECT_EQ(line.at("payment").at("amount"), "¥15.00");
        EXPECT_EQ(line.at("payment").at("methods").size(), 1u);
        EXPECT_EQ(line.at("payment").at("pay").at("enabled"), true);
        EXPECT_FALSE(QImage(file).isNull());
    }

    // `--open-plan 2` brings up the sheet without a tap on the list. Choosing the quarter moves
    // the selection to the second period and the button's price to ¥40.00, against the ¥15.00 of
    // the period chosen beforehand. The locale is fixed because the label is compared as text.
    const Result sheet = snapshot(QStringList{"shop", "--out", png(QStringLiteral("shop-sheet")), "--open-plan", "2",
                                              "--tap", "purchase.period.quarter_price", "--locale", "zh_CN"}
                                  + base);
    ASSERT_TRUE(sheet.endedWith(0)) << sheet.out.toStdString() << sheet.err.toStdString();
    const tamsel::Json purchase = sheet.line().at("purchase");
    EXPECT_EQ(purchase.at("planId"), 2);
    EXPECT_EQ(purchase.at("periods").size(), 2u);
    EXPECT_EQ(purchase.at("periods")[1].at("selected"), true);
    EXPECT_EQ(purchase.at("buy").at("label"), "立即购买 ¥40.00");
    EXPECT_EQ(sheet.line().at("shop").at("dialog"), "purchase.sheet");

    const Result back = snapshot(QStringList{"shop", "--out", png(QStringLiteral("shop-back")), "--tap", "shop.plan.2",
                                             "--tap", "purchase.buy", "--back"}
                                 + base);
    ASSERT_TRUE(back.endedWith(0)) << back.out.toStdString() << back.err.toStdString();
    // The payment page hands back a result either way: false when it is left by the back button,
    // true when the order was paid in the run below. The shop needs this to tell the two apart.
    EXPECT_EQ(back.line().at("popped"), json(R"([{"route": "/payment", "result": false}])"));

    const Result paid = snapshot(QStringList{"shop", "--out", png(QStringLiteral("shop-paid")), "--tap", "shop.plan.2",
                                             "--tap", "purchase.buy", "--tap", "payment.pay"}
                                 + base);
    ASSERT_TRUE(paid.endedWith(0)) << paid.out.toStdString() << paid.err.toStdString();
    EXPECT_EQ(paid.line().at("popped"), json(R"([{"route": "/payment", "result": true}])"));
    // A paid order does two things that a cancelled one does not have to: it sends "purchased" on
    // the application's bus and the shop shows its success dialog.
    EXPECT_EQ(paid.line().at("appEvents"), json(R"(["purchased"])"));
    EXPECT_EQ(paid.line().at("shop").at("dialog"), "shop.success");
}

// Signed in with tesmer-cli: on the main page with --core a tap on the connect
// button connects through the stand-in core (the system proxy on, a page
// through the mixed port), a second tap disconnects, and after the tool no
// core is left and the proxy is off. Then the node page: a pick closes it with
// the node, a chat message shows the banner and a purchase is sent on the bus.
TEST_F(SnapshotTool, TheHomeTabConnectsThroughTheStandInCoreAndPicksANode)
{
    testnet::FakePanelProcess panel(subscriptionScenario());
    ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:")) << panel.url().toStdString();
    const QString panelConfig = dir.filePath(QStringLiteral("home.json"));
    // Written here rather than with `writePanelConfig`, because "subscriptionUrls" has to stand
    // inside "apiSettings", and that helper can only add members beside it.
    testutil::writeFile(panelConfig, R"({"i18n": {"enabled": true, "supportedLocales": ["zh_CN", "ar"]},
                                         "apiSettings": {"urls": [")"
                                         + panel.base(QStringLiteral("a")).toUtf8() + R"("], "subscriptionUrls": [")"
                                         + panel.url().toUtf8() + R"("]}})");
    const QString data = dir.filePath(QStringLiteral("home-data"));
    const QString wincmd = data + QStringLiteral("/wincmd");
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));

    const quint16 controllerPort = testutil::refusedPort(QHostAddress(QHostAddress::LocalHost));
    quint16 mixedPort = 0;
    while (mixedPort == 0 || mixedPort == controllerPort)
        mixedPort = testutil::refusedPort(QHostAddress(QHostAddress::LocalHost));
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    QProcess process;
    // The waits carry the sequence. Connecting has to wait until the two nodes are loaded; the
    // second tap needs the connection both running and no longer busy, or the same button would
    // not yet mean disconnect. The pause of 4 seconds keeps the proxy up long enough for the test
    // to send a request through it.
    startSnapshot(process,
                  {"main",
                   "--out",
                   png(QStringLiteral("home-connected")),
                   "--config",
                   panelConfig,
                   "--data",
                   data,
                   "--core",
                   "--controller-port",
                   QString::number(controllerPort),
                   "--port",
                   QString::number(mixedPort),
                   "--until",
                   "home.nodeCount=2",
                   "--tap",
                   "home.connect",
                   "--until",
                   "proxy.status=running",
                   "--until",
                   "home.isBusy=false",
                   "--wait",
                   "4000",
                   "--tap",
                   "home.connect",
                   "--until",
                   "proxy.status=stopped",
                   "--until",
                   "home.isBusy=false"},
                  {QStringLiteral("HOME=") + home});
    bool enabled = false;
    QByteArray page;
    // Looks from outside while the tool runs. The first time the proxy is seen on, `enabled` is
    // latched and a page is fetched once, within the 4-second pause; later the proxy goes off
    // again, so this cannot be checked after the run. The wait also ends with the tool, and the
    // result is judged below.
    testutil::waitUntil(
        [&] {
            if (!enabled && proxyEnabled(wincmd)) {
                enabled = true;
                page = throughProxy(mixedPort, panel.base(QStringLiteral("a")) + QStringLiteral("/sub"));
            }
            return enabled || process.state() == QProcess::NotRunning;
        },
        120s);
    const Result r = finished(process);
    // The end of the run comes first: if a step failed, its message explains why the proxy was
    // never seen on, which the two checks after it could not.
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(enabled) << "the system proxy was switched on";
    EXPECT_EQ(page, "HTTP/1.1 200 OK") << "a page through the mixed port";
    const tamsel::Json line = r.line();
    EXPECT_EQ(line.at("proxy").at("status"), "stopped");
    EXPECT_EQ(line.at("proxy").at("mixedPort"), mixedPort);
    // The ports in the line are those given on the command line, so the connection used the run's
    // own ports and not standard ones that another core on the machine might hold.
    EXPECT_EQ(line.at("proxy").at("controllerPort"), controllerPort);
    EXPECT_EQ(line.at("home").at("chip"), "disconnected");
    EXPECT_EQ(line.at("home").at("button"), "idle");
    EXPECT_EQ(line.at("home").at("card").at("badge"), "smart");
    // 260 wide, centred, 360 from the top of the tab.
    const tamsel::Json card = line.at("home").at("card").at("rect");
    EXPECT_EQ(card.at("width"), 260);
    EXPECT_EQ(card.at("y"), 360);
    // Centred means equal space on both sides: x + 260 + x is the window's width. In the default
    // width of 400 that puts x at 70. Doubles are used in case the position is fractional.
    EXPECT_EQ(card.at("x").get<double>() * 2 + 260, line.at("width").get<double>());
    EXPECT_EQ(line.at("home").at("warning"), nullptr);
    EXPECT_EQ(line.at("main").at("tabs"), json(R"(["home", "shop", "profile"])"));
    EXPECT_EQ(line.at("main").at("navBar").at("width"), 320);
    // Looked up again in the files after the tool has ended. Together with the empty process table
    // and the silent controller it shows that the second tap and the exit left nothing switched
    // on.
    EXPECT_FALSE(proxyEnabled(wincmd));
    EXPECT_TRUE(tamsel::StandinProcessTable::current(tamsel::StandinProcessTable(wincmd).load()).isEmpty());
    EXPECT_TRUE(controllerStatus(controllerPort).isEmpty());

    // A second run over the same folder. The pick must close the node page before the chat message
    // and the event are sent, since both are then seen on the main page; hence the wait for depth
    // 1 between them. The message has no sender and no text, only an image, so the banner has to
    // fill in both. The last wait lets the nodes be there again after the purchase.
    const Result nodes =
        snapshot(QStringList{"nodes",
                             "--out",
                             png(QStringLiteral("nodes-dark-ar")),
                             "--config",
                             panelConfig,
                             "--data",
                             data,
                             "--locale",
                             "ar",
                             "--mode",
                             "dark",
                             "--tap",
                             "nodes.row.B",
                             "--until",
                             "depth=1",
                             "--chat-message",
                             R"({"sender": null, "content": "", "attachments": [{"file_type": "image"}]})",
                             "--event",
                             "purchased",
                             "--until",
                             "home.nodeCount=2"}
                 + ownCorePorts());
    ASSERT_TRUE(nodes.endedWith(0)) << nodes.out.toStdString() << nodes.err.toStdString();
    const tamsel::Json after = nodes.line();
    EXPECT_EQ(after.at("popped"),
              json(R"([{"route": "/nodes", "result": {"node": "B", "mode": "智能", "subscriptionNodes": 2}}])"));
    // The choice has to reach each holder of it: the node page's state, the home tab, the text on
    // its card and the proxy. One that kept its old node would show up here by name.
    EXPECT_EQ(after.at("nodes").at("selectedNode"), "B");
    EXPECT_EQ(after.at("nodes").at("subscriptionNodes"), 2);
    EXPECT_EQ(after.at("home").at("selectedNode"), "B");
    EXPECT_EQ(after.at("home").at("card").at("nodeText"), "B");
    EXPECT_EQ(after.at("proxy").at("selectedNode"), "B");
    // No theme value for it: the banner's green.
    EXPECT_EQ(after.at("main").at("banner"),
              json(R"({"sender": "خدمة العملاء", "text": "[صورة]", "color": "#FF4ADE80"})"));
    EXPECT_EQ(after.at("appEvents"), json(R"(["purchased"])"));
    // The page ran in Arabic, yet the mode in the popped result above is still "智能": it is a value
    // the parts exchange, not a translated label.
    EXPECT_EQ(after.at("mirrored"), true);
}

// The check-in page over the main page of a signed-in folder: the lucky
// check-in plays out on the wheel, and the day done stays in the folder.
TEST_F(SnapshotTool, TheCheckinPageSpinsTheWheelThenShowsTheDayDone)
{
    // The set-up of a folder signed in at its own fake panel, which refuses a second check-in.
    auto signedIn = [this](const testnet::FakePanelProcess &panel, const QString &name) {
        // The helper writes to the same panel.json at each call, so the configuration always names
        // the panel given last. Each round therefore finishes its runs before the next one signs
        // in. The added members end with a comma, as they stand before "apiSettings".
        const QString panelConfig = writePanelConfig(
            panel, R"("panelType": "v3board", "i18n": {"enabled": true, "supportedLocales": ["zh_CN", "en_US"]}, )");
        const QString data = dir.filePath(name);
        // Called plainly, because a lambda that returns a value cannot use the asserting wrapper,
        // which returns nothing. A sign-in that fails still marks the test as failed, and the
        // returned options are used all the same.
        signInWithCli(panelConfig, data);
        return QStringList{"--data", data, "--config", panelConfig};
    };
    struct Variant {
        const char *locale, *mode;
    };
    // Two pairs instead of all four combinations: each language and each mode comes up once, which
    // keeps the slow wheel runs to two.
    for (const Variant v : {Variant{"zh_CN", "light"}, Variant{"en_US", "dark"}}) {
        SCOPED_TRACE(v.mode);
        // A new panel in each round, since it accepts one check-in and the round before has used
        // its own. The folder is named after the mode for the same reason: the day done is kept in
        // it.
        testnet::FakePanelProcess panel(QStringLiteral(FAKEPANEL_SCENARIO), {});
        const QStringList setUp = signedIn(panel, QStringLiteral("checkin-") + QLatin1String(v.mode))
                                  + QStringList{"--locale", v.locale, "--mode", v.mode};

        const QString wheelPng = png(QStringLiteral("checkin-wheel-") + QLatin1String(v.mode));
        // The unit is chosen before the stake is typed, so 512 is meant as MB. The wheel turns for
        // a while after the tap, and the wait for `finished` keeps the run from printing a line in
        // the middle of the spin.
        const Result spun = snapshot(QStringList{"checkin", "--out", wheelPng} + setUp
                                     + QStringList{"--tap", "checkin.unitMB", "--fill", "checkin.stake=512", "--tap",
                                                   "checkin.lucky", "--until", "checkin.wheel.finished=true"});
        ASSERT_TRUE(spun.endedWith(0)) << spun.out.toStdString() << spun.err.toStdString();
        const tamsel::Json line = spun.line();
        EXPECT_EQ(line.at("screen"), "checkin");
        const tamsel::Json &checkin = line.at("checkin");
        EXPECT_EQ(checkin.at("showWheel"), true);
        EXPECT_EQ(checkin.at("stakeUnit"), "MB");
        EXPECT_EQ(checkin.at("highlightX"), 48);
        EXPECT_EQ(checkin.at("checkedInToday"), true);
        EXPECT_EQ(checkin.at("banner"), tamsel::Json());
        const tamsel::Json &wheel = checkin.at("wheel");
        // Needed before the lookups below: without a wheel the value is null, which is what the
        // later run over the same folder expects.
        ASSERT_TRUE(wheel.is_object()) << line.dump();
        EXPECT_EQ(wheel.at("finished"), true);
        EXPECT_EQ(wheel.at("status"), 3);
        // 0.72 of the 400-wide window.
        EXPECT_EQ(wheel.at("diameter"), 288);
        EXPECT_EQ(wheel.at("result"), "+1.00 GB");
        EXPECT_EQ(wheel.at("gain"), true);
        // `wonIndex` is a position in `segments`, so this ties the segment the wheel stopped at to
        // the amount announced. The two texts differ in form: the result has a blank before the
        // unit, "+1.00 GB", and the segment's label has none.
        EXPECT_EQ(wheel.at("segments").at(wheel.at("wonIndex").get<int>()), "+1.00GB");
        EXPECT_EQ(line.at("locale"), v.locale);
        // A higher bound than the 8 used for plain pages: the wheel has many differently coloured
        // parts, and a page drawn without it should not pass.
        EXPECT_GT(colourCount(QImage(wheelPng)), 40);

        const QString cardsPng = png(QStringLiteral("checkin-cards-") + QLatin1String(v.mode));
        // The same folder and panel without any step. What the first run did must be found again:
        // both buttons are off, the banner for the day is shown, and the wheel is gone although
        // the card for it is still there.
        const Result again = snapshot(QStringList{"checkin", "--out", cardsPng} + setUp);
        ASSERT_TRUE(again.endedWith(0)) << again.out.toStdString() << again.err.toStdString();
        const tamsel::Json done = again.line().at("checkin");
        EXPECT_EQ(done.at("doneBanner"), true);
        EXPECT_EQ(done.at("normalEnabled"), false);
        EXPECT_EQ(done.at("luckyEnabled"), false);
        EXPECT_EQ(done.at("luckyCard"), true);
        EXPECT_EQ(done.at("wheel"), tamsel::Json());
        EXPECT_GT(colourCount(QImage(cardsPng)), 20);

        // A tap on a button that is switched off is a failing step, with "disabled" as its reason;
        // the tool does not count it as done. The picture written over here has already been
        // looked at.
        const Result disabled =
            snapshot(QStringList{"checkin", "--out", cardsPng} + setUp + QStringList{"--tap", "checkin.normal"});
        EXPECT_TRUE(disabled.endedWith(1));
        EXPECT_EQ(disabled.line().value("error", std::string()), "step 1 --tap checkin.normal: disabled");
    }
    // Back from the cards leaves the page.
    testnet::FakePanelProcess panel(QStringLiteral(FAKEPANEL_SCENARIO), {});
    // Needs its own panel and folder, because the folders from the loop have used up their
    // check-in and the normal button would be disabled in them.
    const Result back =
        snapshot(QStringList{"checkin", "--out", png(QStringLiteral("checkin-back"))}
                 + signedIn(panel, QStringLiteral("checkin-back")) + QStringList{"--tap", "checkin.normal", "--back"});
    ASSERT_TRUE(back.endedWith(0)) << back.out.toStdString() << back.err.toStdString();
    const tamsel::Json line = back.line();
    EXPECT_EQ(line.at("screen"), "main");
    // The size is asserted before the first entry is read. One entry means that a single step back
    // left the check-in page and nothing else had been closed on the way.
    ASSERT_EQ(line.at("popped").size(), 1u);
    EXPECT_EQ(line.at("popped").at(0).at("route"), "/checkin");
}

// Twelve combinations of language, mode and page over one signed-in folder, so the language and
// mode are given in each run and not left to what the last one stored. Without the browser engine
// the customer service page is passed over and eight runs remain.
TEST_F(SnapshotTool, TheProfileCustomerServiceAndContactLinksPagesInLightAndDarkInChineseAndEnglish)
{
    testnet::FakePanelProcess panel(QStringLiteral(FAKEPANEL_SCENARIO), {});
    // The added members shape what is expected below: the custom text makes the customer service a
    // "custom" page, the two community entries and the website fill the contact links. The text
    // ends with a comma because "apiSettings" follows it.
    const QString panelConfig =
        writePanelConfig(panel, R"("i18n": {"enabled": true, "supportedLocales": ["zh_CN", "en_US"]},
        "customerService": {"custom": "<p id=\"w\">support</p>"},
        "community": [{"platform": "Telegram", "name": "TG", "url": "https://t.me/demo"},
                      {"platform": "twitter", "name": "X", "url": "https://x.com/demo/"}],
        "officialWebsites": [{"name": "官网", "url": "https://www.example.com/"}],)");
    const QString data = dir.filePath(QStringLiteral("profile-data"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));

    for (const char *locale : {"zh_CN", "en_US"}) {
        for (const char *mode : {"light", "dark"}) {
            for (const char *page : {"profile", "customer-service", "contact-links"}) {
                SCOPED_TRACE(std::string(page) + " " + locale + " " + mode);
#ifndef TAMSEL_WEB_ENGINE_TESTS
                // The browser engine does not run in the sanitizer build.
                if (std::string(page) == "customer-service")
                    continue;
#endif
                // The three parts are put in at once, which gives for example
                // profile-zh_CN-light.png, so no run writes over the picture of another.
                const QString file = png(QStringLiteral("%1-%2-%3").arg(page, locale, mode));
                const Result r =
                    snapshot({QString::fromLatin1(page), QStringLiteral("--out"), file, QStringLiteral("--data"), data,
                              QStringLiteral("--config"), panelConfig, QStringLiteral("--locale"),
                              QString::fromLatin1(locale), QStringLiteral("--mode"), QString::fromLatin1(mode)});
                ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
                const tamsel::Json line = r.line();
                EXPECT_GT(colourCount(QImage(file)), 20);
                EXPECT_EQ(line.at("dark"), std::string(mode) == "dark");
                if (std::string(page) == "profile") {
                    // The same configuration is seen from another side on each page: the profile
                    // reports the kind of customer service it would open, and only the run of that
                    // page itself has it opened and pushed.
                    const tamsel::Json &profile = line.at("profile");
                    EXPECT_EQ(profile.at("card"), "user");
                    EXPECT_EQ(profile.at("subtitle"), "demo@example.com");
                    EXPECT_EQ(profile.at("buttons"), json(R"(["renew"])"));
                    EXPECT_EQ(profile.at("menu").size(), 6u) << profile.dump();
                    EXPECT_EQ(line.at("customerService").at("type"), "custom");
                } else if (std::string(page) == "customer-service") {
                    EXPECT_EQ(line.at("screen"), "custom-page");
                    const tamsel::Json &service = line.at("customerService");
                    // One page of the custom kind was pushed, and it was opened once; a second
                    // push for a single opening would lengthen this list.
                    EXPECT_EQ(service.at("pushedKinds"), json(R"(["custom"])"));
                    ASSERT_TRUE(service.at("page").is_object()) << service.dump();
                    EXPECT_EQ(service.at("page").at("kind"), "custom");
                    EXPECT_EQ(line.at("customerServiceOpened"), 1);
                } else {
                    EXPECT_EQ(line.at("screen"), "contact-links");
                    const tamsel::Json &links = line.at("contactLinks");
                    EXPECT_EQ(links.at("community").size(), 2u);
                    // Two things are shown by the second entry: the platform "twitter" is drawn
                    // with the X icon, and the icon follows the mode with its own file for dark
                    // and light. The order is that of the configuration.
                    EXPECT_EQ(links.at("community").at(1).at("icon"),
                              std::string(mode) == "dark" ? "X_dark.svg" : "X_light.svg");
                    EXPECT_EQ(links.at("websites").at(0).at("address"), "www.example.com/");
                }
            }
        }
    }
}

// The pages the customer service pushes sit in the window frame like every other
// pushed page: its buttons are there and reach the window manager.
TEST_F(SnapshotTool, TheCustomerServicePagesAndTheContactLinksHaveTheWindowButtons)
{
    testnet::FakePanelProcess panel(QStringLiteral(FAKEPANEL_SCENARIO), {});
    // Members for the configuration, ending with a comma as `writePanelConfig` needs. Two rows
    // share them; the third configures another customer service and so lands on another screen.
    const char *custom = R"("customerService": {"custom": "<p>support</p>"},
        "community": [{"platform": "Telegram", "name": "TG", "url": "https://t.me/demo"}],)";
    // `page` is what the tool is asked for, `screen` what must be shown; the same page leads to
    // "custom-page" or "webview" depending on `config`. `web` marks the rows that need the browser
    // engine and are passed over when it is not built in.
    const struct {
        const char *page;
        const char *config;
        const char *screen;
        bool web;
    } rows[] = {
        {"contact-links", custom, "contact-links", false},
        {"customer-service", custom, "custom-page", true},
        {"customer-service", R"("customerService": {"crisp": {"websiteId": "site"}},)", "webview", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.screen);
#ifndef TAMSEL_WEB_ENGINE_TESTS
        // The browser engine does not run in the sanitizer build.
        if (row.web)
            continue;
#endif
        // Hides the fixture's member of the same name inside the loop. The file is the same for
        // each row and is written over, so the sign-in and the run of a row both have to come
        // before the next row.
        const QString config = writePanelConfig(panel, row.config);
        // Named after the screen and not the page: two rows ask for the same page, and each needs
        // a folder that was signed in with its own configuration.
        const QString data = dir.filePath(QStringLiteral("framed-%1").arg(row.screen));
        ASSERT_NO_FATAL_FAILURE(signInWithCli(config, data));
        // The hover proves that the close button exists and can be reached, without pressing it: a
        // name that is not found would fail the step and the run. The tap then goes through to the
        // window manager.
        const Result r = snapshot(
            {QString::fromLatin1(row.page), QStringLiteral("--out"), png(QStringLiteral("framed-%1").arg(row.screen)),
             QStringLiteral("--data"), data, QStringLiteral("--config"), config, QStringLiteral("--hover"),
             QStringLiteral("closeButton"), QStringLiteral("--tap"), QStringLiteral("minimizeButton")});
        ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
        const tamsel::Json line = r.line();
        EXPECT_EQ(line.at("screen"), row.screen);
        // Only the tap is listed. A hover that had triggered the close button would put its "hide"
        // in front.
        EXPECT_EQ(line.at("window").at("calls"), json(R"(["minimize"])"));
    }
}

// The node page's TUN controls as a person uses them: the interface name
// dialog holds what is typed until it is saved; switching TUN on with no name
// offers the dial-up adapter the ipconfig stand-in lists, and accepting it
// makes it the interface. A close hands back the subscription.
TEST_F(SnapshotTool, TheNodePagesTunDialogsSetTheInterface)
{
    testnet::FakePanelProcess panel(subscriptionScenario());
    const QString panelConfig = dir.filePath(QStringLiteral("nodes.json"));
    testutil::writeFile(panelConfig, R"({"apiSettings": {"urls": [")" + panel.base(QStringLiteral("a")).toUtf8()
                                         + R"("], "subscriptionUrls": [")" + panel.url().toUtf8() + R"("]}})");
    const QString data = dir.filePath(QStringLiteral("nodes-data"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));
    // The folder has to exist before the file below can be written into it, and both before the
    // tool runs, which takes the adapter list from there.
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/wincmd")));
    // The part of an adapter list that matters here: a PPP adapter with an address. Its name is
    // the text between "PPP adapter " and the colon, "Broadband", and that is the interface
    // expected after the offer is accepted.
    testutil::writeFile(data + QStringLiteral("/wincmd/ipconfig-all.txt"),
                        "Windows IP Configuration\r\n\r\nPPP adapter Broadband:\r\n\r\n"
                        "   IPv4 Address. . . . . . . . . . . : 10.64.1.2\r\n");

    // Types into the dialog and stops without saving. The typed text is in the field while the
    // interface's name is still empty, and this also keeps the folder unchanged: the two runs
    // below need it to have no name, or switching TUN on would offer nothing.
    const Result typed = snapshot(QStringList{"nodes", "--out", png(QStringLiteral("nodes-tun-dialog-light")),
                                              "--config", panelConfig, "--data", data, "--mode", "light", "--tap",
                                              "nodes.tun.interface", "--fill", "nodes.tunDialog.field=eth9"}
                                  + ownCorePorts());
    ASSERT_TRUE(typed.endedWith(0)) << typed.out.toStdString() << typed.err.toStdString();
    const tamsel::Json open = typed.line();
    EXPECT_TRUE(hasDialog(open, "nodes.tunDialog"));
    EXPECT_EQ(open.at("nodes").at("interfaceField"), "eth9");
    EXPECT_EQ(open.at("nodes").at("tunInterfaceName"), "");
    EXPECT_EQ(open.at("nodes").at("interfaceIconActive"), false);
    EXPECT_EQ(open.at("nodes").at("mode"), "智能");
    // The first segment goes with the mode "智能"; the last run picks "全局" and expects segment 1, so
    // this is the starting point it is compared with.
    EXPECT_EQ(open.at("nodes").at("selectedSegment"), 0);
    EXPECT_EQ(open.at("nodes").at("groupPanelShown"), false);

    // Ends with the offer still open, for the picture and to leave the name unset. In
    // `dialogs.0.name` the number is a position in the array, so the wait is for the dialog in the
    // first place to be this one. It is needed because the adapters are asked for after the tap.
    const Result offered = snapshot(QStringList{"nodes", "--out", png(QStringLiteral("nodes-pppoe-dialog-dark")),
                                                "--config", panelConfig, "--data", data, "--mode", "dark", "--tap",
                                                "nodes.tun.switch", "--until", "dialogs.0.name=nodes.pppoeDialog"}
                                    + ownCorePorts());
    ASSERT_TRUE(offered.endedWith(0)) << offered.out.toStdString() << offered.err.toStdString();
    EXPECT_TRUE(hasDialog(offered.line(), "nodes.pppoeDialog"));

    // Each wait makes the next tap possible: the offer must be there before it is accepted, TUN be
    // on before the mode is changed, and the mode have taken effect before the page is closed. The
    // last wait lets the page leave the stack, without which `popped` could still be empty.
    const Result accepted = snapshot(QStringList{"nodes",
                                                 "--out",
                                                 png(QStringLiteral("nodes-tun-on")),
                                                 "--config",
                                                 panelConfig,
                                                 "--data",
                                                 data,
                                                 "--tap",
                                                 "nodes.tun.switch",
                                                 "--until",
                                                 "dialogs.0.name=nodes.pppoeDialog",
                                                 "--tap",
                                                 "nodes.pppoeDialog.accept",
                                                 "--until",
                                                 "nodes.tunEnabled=true",
                                                 "--tap",
                                                 "nodes.mode.全局",
                                                 "--until",
                                                 "nodes.mode=全局",
                                                 "--tap",
                                                 "nodes.close",
                                                 "--until",
                                                 "depth=1"}
                                     + ownCorePorts());
    ASSERT_TRUE(accepted.endedWith(0)) << accepted.out.toStdString() << accepted.err.toStdString();
    const tamsel::Json after = accepted.line();
    EXPECT_EQ(after.at("nodes").at("tunInterfaceName"), "Broadband");
    EXPECT_EQ(after.at("nodes").at("interfaceIconActive"), true);
    EXPECT_EQ(after.at("nodes").at("selectedSegment"), 1);
    // Closing the page hands back only the number of subscription nodes. A picked node would add
    // `node` and `mode`, as in the test of the home tab; the mode changed here is not part of the
    // result, although the page's state has it.
    EXPECT_EQ(after.at("popped"), json(R"([{"route": "/nodes", "result": {"subscriptionNodes": 2}}])"));
}
