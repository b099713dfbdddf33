/*
 * Tests the shell from its state objects up to the QML they drive: the page stack, the start route
 * with its sign-in, update and clock checks, and the two dialogs of the root view. Tests that need
 * pages or dialogs on screen load the root view through RootView; the others work on a bare
 * ShellFixture or a single object. Control enters through a call on the navigator, a signal from
 * the fake core, the manual clock or a reported frame. The state objects change at once while the
 * view may follow later, so the view's side is often polled with waitUntil.
 */
#include "shell/AuthChecker.h"
#include "shell/QmlModule.h"
#include "shell/ShellFixture.h"
#include "support/QmlTestUtil.h"
#include "support/TestUtil.h"
#include "util/Log.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <QColor>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace tamsel;
using namespace testutil;

namespace {

// The root view loaded offscreen over the fixture's fakes.
struct RootView {
    // The order counts on the way down: `loaded` goes first, then the collector, then the engine,
    // and the fixture last, so the QML does not outlive the objects it was given.
    ShellFixture f;
    std::unique_ptr<QQmlEngine> engine = makeAppEngine();
    QmlWarningCollector warnings{*engine};
    LoadedQml loaded;

    RootView()
    {
        // The objects have to be registered before the load, since bindings and completion
        // handlers already run during it. Load errors are only EXPECTed, because a gtest ASSERT
        // returns from its function and cannot stand in a constructor.
        f.provide(*engine);
        loaded = loadQml(*engine, mainQmlUrl());
        EXPECT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join('\n').toStdString();
    }
    ~RootView()
    {
        // The tree is torn down by hand first, so that warnings raised during the teardown are
        // still collected and fail the test too.
        loaded.root.reset();
        EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
    }

    // Searches the whole tree by objectName and gives null for an unknown name. dialogVisible()
    // and click() use the result as it is, so the name passed to them must exist.
    QObject *find(const char *name) const { return loaded.root->findChild<QObject *>(QString::fromLatin1(name)); }
    // Matches by class name, because QQuickStackView has no public header to cast with. Null means
    // that the tree holds no stack view.
    QQuickItem *stack() const
    {
        for (auto *item : loaded.root->findChildren<QQuickItem *>()) {
            if (item->inherits("QQuickStackView"))
                return item;
        }
        return nullptr;
    }
    // Counts the pages on the view's own stack. This can lag behind navigator.depth() after a pop,
    // so the tests poll it.
    int depth() const { return stack()->property("depth").toInt(); }
    QQuickItem *currentPage() const { return stack()->property("currentItem").value<QQuickItem *>(); }
    bool dialogVisible(const char *name) const { return find(name)->property("visible").toBool(); }
    // Emits the button's signal by name without a mouse event, so geometry and hit testing play no
    // part.
    void click(const char *name) const { QMetaObject::invokeMethod(find(name), "clicked"); }
};

// Gives an empty name while there is no current page, so it can be polled during a change of
// pages.
QString pageName(const RootView &view)
{
    return view.currentPage() ? view.currentPage()->objectName() : QString();
}

CoreErrorEvent warning(CoreErrorKind kind, Json details = Json::object())
{
    return CoreErrorEvent{kind, std::move(details)};
}

}  // namespace

// --- Navigator ---

TEST(Navigator, KnowsTheNamedRoutes)
{
    Navigator navigator(nullptr);
    // QStringList equality includes the order, so a route that is added or moved has to be changed
    // here as well.
    EXPECT_EQ(Navigator::routeNames(), QStringList({"/",
                                                    "/login",
                                                    "/register",
                                                    "/forgot-password",
                                                    "/main",
                                                    "/about",
                                                    "/nodes",
                                                    "/checkin",
                                                    "/payment",
                                                    "/orders",
                                                    "/traffic-log",
                                                    "/invite",
                                                    "/user-settings",
                                                    "/more-options",
                                                    "/webview",
                                                    "/custom-page",
                                                    "/chat",
                                                    "/contact-links",
                                                    "/tickets",
                                                    "/ticket-detail",
                                                    "/ticket-create",
                                                    "/order-records",
                                                    "/coupons",
                                                    "/deposit",
                                                    "/settings",
                                                    "/custom-rules",
                                                    "/rules-preview",
                                                    "/gift-card",
                                                    "/change-password"}));
    // Looking up a route needs no attached stack view, and an unknown route gives an empty URL.
    EXPECT_EQ(QUrl(navigator.routeUrl("/")), appQmlUrl("AuthCheckerPage.qml"));
    EXPECT_EQ(QUrl(navigator.routeUrl("/login")), appQmlUrl("LoginScreen.qml"));
    EXPECT_TRUE(navigator.routeProperties("/login").isEmpty());
    EXPECT_EQ(QUrl(navigator.routeUrl("/main")), appQmlUrl("MainScreen.qml"));
    EXPECT_EQ(QUrl(navigator.routeUrl("/chat")), appQmlUrl("ChatPage.qml"));
    EXPECT_TRUE(navigator.routeProperties("/chat").isEmpty());
    EXPECT_EQ(QUrl(navigator.routeUrl("/about")), appQmlUrl("AboutScreen.qml"));
    EXPECT_EQ(QUrl(navigator.routeUrl("/user-settings")), appQmlUrl("UserSettingsScreen.qml"));
    EXPECT_TRUE(navigator.routeUrl("/nowhere").isEmpty());
}

TEST(Navigator, APushedPageHandsItsResultBackWhenPopped)
{
    RootView view;
    ASSERT_TRUE(view.f.navigator.hasContext());
    EXPECT_EQ(view.depth(), 1);
    QSignalSpy closed(&view.f.navigator, &Navigator::pageClosed);

    // The task stays pending until the page ends; runSync() below can finish because pop() comes
    // before it.
    auto pushed = view.f.navigator.push("/register");
    EXPECT_EQ(view.depth(), 2);
    EXPECT_EQ(view.f.navigator.currentRoute(), "/register");
    EXPECT_TRUE(waitUntil([&] { return pageName(view) == "page.register"; }));

    view.f.navigator.pop(true);
    EXPECT_EQ(runSync(std::move(pushed)), QVariant(true));
    EXPECT_EQ(view.f.navigator.depth(), 1);
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0], QVariantList({"/register", true}));
    EXPECT_TRUE(waitUntil([&] { return view.depth() == 1; }));
}

TEST(Navigator, APushedRouteTakesItsPagesPropertiesAndHandsBackItsResult)
{
    RootView view;
    QSignalSpy finished(&view.f.navigator, &Navigator::pageFinished);

    // The given properties reach the page.
    auto pushed = view.f.navigator.push("/register", {{"objectName", "page.shop"}});
    EXPECT_TRUE(waitUntil([&] { return view.depth() == 2; }));
    // Without the property this page is called page.register, as the test above shows, so the new
    // name proves that the property was applied.
    EXPECT_EQ(pageName(view), "page.shop");
    view.f.navigator.pop(QVariantMap{{"paid", true}});
    EXPECT_EQ(runSync(std::move(pushed)), QVariant(QVariantMap{{"paid", true}}));
    EXPECT_TRUE(waitUntil([&] { return view.depth() == 1; }));

    // From QML: a ticket, and the result on pageFinished.
    finished.clear();
    const int ticket = view.f.navigator.pushRoute("/register", {{"objectName", "page.other"}});
    ASSERT_GT(ticket, 0);
    EXPECT_TRUE(waitUntil([&] { return view.depth() == 2; }));
    EXPECT_EQ(pageName(view), "page.other");
    view.f.navigator.pop(false);
    ASSERT_EQ(finished.count(), 1);
    // The signal names the page by its ticket and not by its route, so two pushes of the same
    // route can be told apart.
    EXPECT_EQ(finished.at(0), QVariantList({ticket, QVariant(false)}));
    // An unknown route and a navigator without a stack view both answer -1, which cannot be
    // mistaken for a ticket, as those are above 0.
    EXPECT_EQ(view.f.navigator.pushRoute("/nowhere"), -1);
    EXPECT_EQ(view.f.navigator.depth(), 1);
    Navigator detached(nullptr);
    EXPECT_EQ(detached.pushRoute("/login"), -1);
}

TEST(Navigator, PoppingToTheFirstEndsEveryPageAboveItWithoutAResult)
{
    RootView view;
    QSignalSpy closed(&view.f.navigator, &Navigator::pageClosed);
    // Nothing above the first: nothing happens.
    view.f.navigator.popToFirst();
    EXPECT_EQ(closed.count(), 0);

    // With the start page this makes four: two awaited pushes, held in `shop` and `about`, around
    // a page opened by ticket.
    auto shop = view.f.navigator.push("/register");
    const int language = view.f.navigator.pushPage("LanguageScreen.qml");
    ASSERT_GT(language, 0);
    auto about = view.f.navigator.push("/login");
    EXPECT_TRUE(waitUntil([&] { return view.depth() == 4; }));

    view.f.navigator.popToFirst();
    // An invalid QVariant means that the page ended without a result, which is different from a
    // page that handed back false.
    EXPECT_FALSE(runSync(std::move(about)).isValid());
    EXPECT_FALSE(runSync(std::move(shop)).isValid());
    EXPECT_EQ(view.f.navigator.depth(), 1);
    EXPECT_EQ(view.f.navigator.currentRoute(), "/");
    ASSERT_EQ(closed.size(), 3);
    // popToFirst() closes from the top down: /login was pushed last and is reported first. A page
    // opened by file name is reported under that name.
    EXPECT_EQ(closed[0], QVariantList({"/login", QVariant()}));
    EXPECT_EQ(closed[1], QVariantList({"LanguageScreen.qml", QVariant()}));
    EXPECT_EQ(closed[2], QVariantList({"/register", QVariant()}));
    EXPECT_TRUE(waitUntil([&] { return view.depth() == 1; }));

    // The stack goes on from there.
    auto again = view.f.navigator.push("/login");
    EXPECT_TRUE(waitUntil([&] { return view.depth() == 2 && pageName(view) == "page.login"; }));
    view.f.navigator.pop(1);
    EXPECT_EQ(runSync(std::move(again)), QVariant(1));
}

TEST(Navigator, ReplacingEveryRouteEndsPendingPushesWithoutAResult)
{
    RootView view;
    QSignalSpy closed(&view.f.navigator, &Navigator::pageClosed);
    auto pushed = view.f.navigator.push("/register");
    view.f.navigator.replaceAll("/login");
    EXPECT_FALSE(runSync(std::move(pushed)).isValid());
    // Every page that went, without a result.
    ASSERT_EQ(closed.size(), 2);
    // replaceAll() reports from the bottom up, the start route first, the opposite of
    // popToFirst().
    EXPECT_EQ(closed[0], QVariantList({"/", QVariant()}));
    EXPECT_EQ(closed[1], QVariantList({"/register", QVariant()}));
    EXPECT_EQ(view.f.navigator.depth(), 1);
    EXPECT_TRUE(waitUntil([&] { return view.depth() == 1 && pageName(view) == "page.login"; }));

    // The start route stays: popping it does nothing.
    view.f.navigator.pop(true);
    EXPECT_EQ(view.f.navigator.depth(), 1);
}

TEST(Navigator, ReplacingTheTopRouteKeepsThePagesBelow)
{
    RootView view;
    QSignalSpy closed(&view.f.navigator, &Navigator::pageClosed);
    auto pushed = view.f.navigator.push("/register");
    EXPECT_TRUE(waitUntil([&] { return view.depth() == 2; }));
    view.f.navigator.replace("/login");
    // The push belongs to the page that was replaced, so it ends now and does not wait for the
    // page that took its place.
    EXPECT_FALSE(runSync(std::move(pushed)).isValid());
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0], QVariantList({"/register", QVariant()}));
    EXPECT_EQ(view.f.navigator.depth(), 2);
    EXPECT_EQ(view.f.navigator.currentRoute(), "/login");
    EXPECT_TRUE(waitUntil([&] { return view.depth() == 2 && pageName(view) == "page.login"; }));

    // The start route as the top goes with the screen it shows in place.
    view.f.navigator.pop();
    EXPECT_TRUE(waitUntil([&] { return view.depth() == 1; }));
    // Drops the signals so far, the one for the pop included, so that the count of 1 below belongs
    // to replace() alone.
    closed.clear();
    view.f.navigator.replace("/main");
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0], QVariantList({"/", QVariant()}));
    EXPECT_EQ(view.f.navigator.depth(), 1);
    EXPECT_EQ(view.f.navigator.currentRoute(), "/main");
    EXPECT_TRUE(waitUntil(
        [&] { return view.depth() == 1 && view.currentPage() && view.currentPage()->objectName() == "page.main"; }));

    // An unknown route changes nothing.
    view.f.navigator.replace("/nowhere");
    EXPECT_EQ(view.f.navigator.currentRoute(), "/main");
}

TEST(Navigator, UnknownRoutesAndAMissingStackViewCompleteAtOnce)
{
    LogCapture log;
    {
        // The inner block ends the view, with its check for QML warnings, before the detached
        // navigator is tried.
        RootView view;
        EXPECT_FALSE(runSync(view.f.navigator.push("/nowhere")).isValid());
        EXPECT_EQ(view.depth(), 1);
        EXPECT_TRUE(log.contains("[Navigator] 未知路由: /nowhere"));
    }
    Navigator detached(nullptr);
    EXPECT_FALSE(detached.hasContext());
    // There is no stack to push onto, so the task must finish at once instead of waiting for a
    // page that cannot come.
    EXPECT_FALSE(runSync(detached.push("/login")).isValid());
}

TEST(Navigator, APageOfTheModuleReportsHowItEndedToItsTicket)
{
    LogCapture log;
    RootView view;
    QSignalSpy finished(&view.f.navigator, &Navigator::pageFinished);

    struct Case {
        const char *name;
        std::function<void()> end;
        QVariant result;
    };
    // The cases share one view, so each has to leave the depth at 1 for the next. The colour shows
    // that a result keeps its type on the way back.
    const Case cases[] = {
        {"popped with a result", [&] { view.f.navigator.pop(QColor(Qt::red)); }, QColor(Qt::red)},
        {"popped without one", [&] { view.f.navigator.pop(); }, QVariant()},
        {"replaced", [&] { view.f.navigator.replaceAll("/login"); }, QVariant()},
    };
    int lastTicket = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        finished.clear();
        const int ticket = view.f.navigator.pushPage("LanguageScreen.qml");
        // A new ticket must be higher than the last one, so a late answer cannot be taken for that
        // of a newer page.
        EXPECT_GT(ticket, lastTicket);
        lastTicket = ticket;
        EXPECT_EQ(view.f.navigator.depth(), 2);
        EXPECT_TRUE(waitUntil([&] { return view.depth() == 2; }));
        c.end();
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), ticket);
        // value<QVariant>() gives the plain result whether or not the spy has wrapped the argument
        // in another QVariant.
        EXPECT_EQ(finished.at(0).at(1).value<QVariant>(), c.result);
        EXPECT_EQ(view.f.navigator.depth(), 1);
        EXPECT_TRUE(waitUntil([&] { return view.depth() == 1; }));
    }

    // Only files of the module, by their bare name.
    for (const char *name : {"NoSuchPage.qml", "../qml/Main.qml", ""}) {
        SCOPED_TRACE(name);
        // The names stand for a file the module lacks, a name with a path in it and an empty name;
        // each gives -1 and leaves the stack alone.
        EXPECT_EQ(view.f.navigator.pushPage(QString::fromLatin1(name)), -1);
        EXPECT_EQ(view.f.navigator.depth(), 1);
    }
    EXPECT_TRUE(log.contains("[Navigator] 未知页面: NoSuchPage.qml"));
    Navigator detached(nullptr);
    EXPECT_EQ(detached.pushPage("LanguageScreen.qml"), -1);
}

// --- Start route ---

TEST(AuthChecker, ShowsProgressForAtLeast300msThenTheScreenForTheSignInTest)
{
    struct Case {
        const char *name;
        bool loggedIn;
        bool fails;
        AuthChecker::Status expected;
        const char *verdict;
    };
    // A sign-in test that throws ends like one that says no: the login screen, with the same
    // verdict line.
    const Case cases[] = {
        {"signed in", true, false, AuthChecker::SignedIn, "[AuthChecker] ✓ 用户已登录"},
        {"signed out", false, false, AuthChecker::SignedOut, "[AuthChecker] ✗ 用户未登录"},
        {"test fails", false, true, AuthChecker::SignedOut, "[AuthChecker] ✗ 用户未登录"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ShellFixture f;
        f.loggedIn = c.loggedIn;
        f.loginFails = c.fails;
        LogCapture log;
        AuthChecker checker;
        checker.start(f.context);

        // The test itself answered at once.
        EXPECT_EQ(f.loginTests, 1);
        // The answer is already there, yet the progress stays for the full 300 ms: at 299 the
        // status is still Checking and no route is set, and 1 ms more settles both.
        f.clock.advance(299ms);
        EXPECT_EQ(checker.status(), AuthChecker::Checking);
        EXPECT_TRUE(checker.screenRoute().isEmpty());
        f.clock.advance(1ms);
        EXPECT_EQ(checker.status(), c.expected);
        EXPECT_EQ(checker.screenRoute(), c.expected == AuthChecker::SignedIn ? "/main" : "/login");
        EXPECT_TRUE(log.contains("[AuthChecker] 开始检查认证状态..."));
        // This line reports the answer itself, so it is absent when the test threw and gave none.
        EXPECT_EQ(log.contains(QStringLiteral("[AuthChecker] 认证状态: isLoggedIn=")), !c.fails);
        EXPECT_EQ(log.count(c.verdict), 1);
    }
}

TEST(AuthChecker, StartsItsChecksOnce)
{
    ShellFixture f;
    AuthChecker checker;
    checker.start(f.context);
    // The second start() must do nothing, or the counters below would read 2.
    checker.start(f.context);
    f.clock.advance(300ms);
    f.frames.frameShown();
    EXPECT_EQ(f.loginTests, 1);
    EXPECT_EQ(f.update.begins, 1);
    EXPECT_EQ(f.clockCheck.checks, 1);
}

TEST(AuthChecker, WithoutAnOfferTheGateClosesAtOnce)
{
    ShellFixture f;
    AuthChecker checker;
    checker.start(f.context);
    EXPECT_EQ(f.update.begins, 1);
    // `begins` and `completes` mark the opening and the closing of a gate around the check. With
    // no offer it closes within start(), before a frame is shown.
    EXPECT_EQ(f.update.completes, 1);
    f.frames.frameShown();
    EXPECT_EQ(f.desktop.dialogs, 0);
}

TEST(AuthChecker, AFailingUpdateCheckIsLoggedAndClosesTheGate)
{
    ShellFixture f;
    f.update.fail = true;
    LogCapture log;
    AuthChecker checker;
    checker.start(f.context);
    // The exception neither leaves start() nor keeps the gate open: its text goes to the log and
    // completeUpdateCheck() still runs.
    EXPECT_EQ(f.update.completes, 1);
    EXPECT_TRUE(log.contains("[AuthChecker] 版本检查异常: update section unreadable"));
}

TEST(AuthChecker, AnOfferIsShownOnceAfterTheFrameAndTheGateClosesWithTheDialog)
{
    ShellFixture f;
    f.update.offer = UpdateOffer{"2.0.0", "notes", false, "https://example.invalid/setup.exe"};
    AuthChecker checker;
    checker.start(f.context);
    // Already set once the offer is known, although the dialog itself waits for the next frame.
    EXPECT_TRUE(checker.updateDialogShown());
    EXPECT_EQ(f.desktop.dialogs, 0);
    EXPECT_EQ(f.update.completes, 0);

    f.frames.frameShown();
    EXPECT_EQ(f.desktop.dialogs, 1);
    EXPECT_EQ(f.update.completes, 0);  // open while the dialog is
    f.desktop.dialogClosed.complete(true);
    // Completing the dialog resumes the waiting coroutine, and only now does the gate close. A
    // further frame must not open the dialog again.
    EXPECT_EQ(f.update.completes, 1);
    f.frames.frameShown();
    EXPECT_EQ(f.desktop.dialogs, 1);
}

TEST(AuthChecker, AnOfferForAViewThatIsGoneShowsNothingAndClosesTheGate)
{
    struct Case {
        const char *name;
        bool goneBeforeOffer;
    };
    for (const Case c : {Case{"gone before the offer", true}, Case{"gone before the frame", false}}) {
        SCOPED_TRACE(c.name);
        ShellFixture f;
        f.update.offer = UpdateOffer{"2.0.0", "", true, "https://example.invalid/setup.exe"};
        // Holding the check keeps it unfinished, so both orders can be played: the view going
        // before the offer arrives, or between the offer and the frame.
        f.update.hold = true;
        auto checker = std::make_unique<AuthChecker>();
        checker->start(f.context);
        if (c.goneBeforeOffer) {
            checker.reset();
            f.update.release.complete(true);
        } else {
            f.update.release.complete(true);
            checker.reset();
        }
        f.frames.frameShown();
        EXPECT_EQ(f.desktop.dialogs, 0);
        // Exactly one close in both orders: losing the view must neither leave the gate open nor
        // close it twice.
        EXPECT_EQ(f.update.completes, 1);
    }
}

TEST(AuthChecker, TheClockCheckRunsAfterTheNextFrameWhileTheViewLives)
{
    ShellFixture f;
    auto checker = std::make_unique<AuthChecker>();
    checker->start(f.context);
    EXPECT_EQ(f.clockCheck.checks, 0);
    f.frames.frameShown();
    EXPECT_EQ(f.clockCheck.checks, 1);

    ShellFixture g;
    // A second fixture with its own counter. The checker goes between start() and the frame, so
    // the work waiting for that frame must notice this and run no check.
    auto gone = std::make_unique<AuthChecker>();
    gone->start(g.context);
    gone.reset();
    g.frames.frameShown();
    EXPECT_EQ(g.clockCheck.checks, 0);
}

TEST(AuthCheckerPage, ShowsProgressThenTheLoginScreen)
{
    RootView view;
    auto *progress = view.currentPage()->findChild<QObject *>("progress");
    auto *screen = view.currentPage()->findChild<QObject *>("screen");
    ASSERT_TRUE(progress && screen);
    EXPECT_TRUE(progress->property("visible").toBool());

    view.f.clock.advance(300ms);
    EXPECT_FALSE(progress->property("visible").toBool());
    // `item` holds the screen that was loaded; it is the login page because the fixture's
    // `loggedIn` is false by default.
    auto *shown = screen->property("item").value<QQuickItem *>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), "page.login");
}

// --- Core-warning dialog ---

TEST(AppRoot, TwoQuickCoreWarningsShowOneDialog)
{
    RootView view;
    emit view.f.core.coreWarning(
        warning(CoreErrorKind::binaryCorrupted, Json{{"corePath", "C:\\app\\VorlaCore_amd64.exe"}}));
    // Arrives while the first dialog is open, so it is dropped and the kind stays binaryCorrupted.
    emit view.f.core.coreWarning(warning(CoreErrorKind::binaryArchMismatch));
    EXPECT_TRUE(view.f.root.warningDialogShowing());
    EXPECT_TRUE(view.dialogVisible("coreWarningDialog"));
    EXPECT_EQ(view.f.root.warningKind(), "binaryCorrupted");

    view.click("acknowledge");
    EXPECT_FALSE(view.f.root.warningDialogShowing());
    // The state has closed at once on the click, but the dialog itself may take longer to
    // disappear.
    EXPECT_TRUE(waitUntil([&] { return !view.dialogVisible("coreWarningDialog"); }));

    // The dropped one is not queued; a new one shows.
    emit view.f.core.coreWarning(warning(CoreErrorKind::binaryArchMismatch));
    EXPECT_EQ(view.f.root.warningKind(), "binaryArchMismatch");
    view.f.root.closeCoreWarning();
}

TEST(AppRoot, CoreWarningsWithoutANavigatorAreDropped)
{
    ShellFixture f;
    // No view is loaded, so the test makes this call itself. The navigator still has no stack
    // view, and the warning is therefore dropped.
    f.root.viewCompleted();
    emit f.core.coreWarning(warning(CoreErrorKind::antivirusBlocked));
    EXPECT_FALSE(f.root.warningDialogShowing());
}

TEST(AppRoot, EachCoreWarningKindHasItsColourAndTexts)
{
    Texts zh(QStringLiteral("zh"), QStringLiteral("CN"));
    const S &s = zh.strings();
    struct Case {
        CoreErrorKind type;
        const char *color;
        QString title;
        QString tip;
    };
    const Case cases[] = {
        {CoreErrorKind::antivirusBlocked, "#FF9800", s.coreStartupFailed(), s.issuePersistsContactSupport()},
        {CoreErrorKind::binaryCorrupted, "#F44336", s.coreFileCorrupted(), s.contactSupportErrorCode193()},
        {CoreErrorKind::binaryArchMismatch, "#F44336", s.coreFileArchitectureMismatch(),
         s.contactSupportErrorCode216()},
    };
    for (const auto &c : cases) {
        // contentFor() works from the event and the strings alone, so the kinds can be checked
        // without a view.
        const auto content = AppRootState::contentFor(warning(c.type), s);
        SCOPED_TRACE(content.kind.toStdString());
        EXPECT_EQ(content.color, c.color);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.heading, s.suggestedSolutions());
        EXPECT_EQ(content.remedies.size(), 3);
        EXPECT_EQ(content.tip, c.tip);
    }
}

TEST(AppRoot, TheBlockedStartNamesTheCoreFile)
{
    Texts zh(QStringLiteral("zh"), QStringLiteral("CN"));
    struct Case {
        const char *name;
        Json details;
        const char *fileName;
    };
    // The name is what follows the last separator, and a backslash must count as one on any
    // platform. Details without corePath give an empty name and no error.
    const Case cases[] = {
        {"windows path", Json{{"corePath", "C:\\Program Files\\Tamsel\\VorlaCore_amd64.exe"}}, "VorlaCore_amd64.exe"},
        {"this machine's path", Json{{"corePath", "/opt/tamsel/bin/VorlaCore_amd64"}}, "VorlaCore_amd64"},
        {"bare name", Json{{"corePath", "VorlaCore_amd64"}}, "VorlaCore_amd64"},
        {"no path", Json{{"exitCode", 1}, {"elapsedMs", 120}, {"stderr", "killed"}}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto content =
            AppRootState::contentFor(warning(CoreErrorKind::antivirusBlocked, c.details), zh.strings());
        // value(0) gives an empty string for an empty list, so a lacking remedy fails the
        // comparison instead of stopping the program.
        EXPECT_EQ(content.remedies.value(0), zh.strings().step1WhitelistFile(QString::fromUtf8(c.fileName)));
        // Elapsed time and the core's output are never shown.
        EXPECT_FALSE(content.remedies.join(' ').contains("killed"));
        EXPECT_FALSE(content.tip.contains("120"));
    }
}

TEST(AppRoot, AnOpenWarningFollowsTheLanguage)
{
    RootView view;
    emit view.f.core.coreWarning(warning(CoreErrorKind::binaryArchMismatch));
    // Changed while the dialog is open: the title must be worked out again from the current
    // warning and not stay as it was when the dialog opened.
    view.f.texts.setLanguage("en");
    EXPECT_EQ(view.f.root.warningTitle(), "Core file architecture mismatch");
    view.f.root.closeCoreWarning();
}

// --- Configuration notice ---

TEST(AppRoot, TheConfigurationNoticeAppearsAtThreeFailedSectionsNotAtTwo)
{
    struct Case {
        int failed;
        bool shown;
    };
    for (const Case c : {Case{2, false}, Case{3, true}}) {
        SCOPED_TRACE(c.failed);
        LogCapture log;
        RootView view;
        // Set after the view is loaded, which works because the failed sections are read later,
        // when the frame is shown.
        view.f.config.failed = c.failed;
        // Keeps the list as long as the count: 2 gives apiSettings and theme.
        view.f.config.keys = QStringList({"apiSettings", "theme", "dns"}).mid(0, c.failed);
        EXPECT_FALSE(view.dialogVisible("configNoticeDialog"));

        view.f.frames.frameShown();
        EXPECT_EQ(view.dialogVisible("configNoticeDialog"), c.shown);
        EXPECT_EQ(log.contains("[Main] ⚠️ 检测到配置不兼容，失败字段数: 3"), c.shown);
        EXPECT_EQ(log.contains("[Main] 失败字段: [apiSettings, theme, dns]"), c.shown);
        // Once per run.
        view.f.frames.frameShown();
        // The second frame must not log again: one line for three failed sections, none for two.
        EXPECT_EQ(log.count("[Main] 失败字段: "), c.shown ? 1 : 0);
        view.f.root.closeConfigNotice(true);
    }
}

TEST(AppRoot, TheNoticesLastButtonAnswersTrueAndEveryOtherWayFalse)
{
    struct Case {
        const char *button;
        bool answer;
        int contacts;
        int updates;
    };
    // Only putting the notice off answers true; the other two buttons run their action once and
    // answer false.
    const Case cases[] = {
        {"notNow", true, 0, 0},
        {"contactSupport", false, 1, 0},
        {"updateNow", false, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        RootView view;
        auto answer = view.f.root.showConfigIncompatibleDialog();
        EXPECT_TRUE(view.dialogVisible("configNoticeDialog"));
        view.click(c.button);
        EXPECT_EQ(runSync(std::move(answer)), c.answer);
        EXPECT_TRUE(waitUntil([&] { return !view.dialogVisible("configNoticeDialog"); }));
        EXPECT_EQ(view.f.notice.contacts, c.contacts);
        EXPECT_EQ(view.f.notice.updates, c.updates);
    }
}

TEST(AppRoot, ANoticeForAViewThatIsGoneIsOnlyLogged)
{
    ShellFixture f;
    f.config.failed = 4;
    f.config.keys = {"a", "b", "c", "d"};
    // Claims a stack view without loading one, so that the notice stays away because of the
    // destroyed view and not because of a detached navigator.
    f.navigator.setAttached(true);
    LogCapture log;
    f.root.viewCompleted();
    // Comes before the frame that the notice is waiting for. The log lines are still written, but
    // the notice does not become visible.
    f.root.viewDestroyed();
    f.frames.frameShown();
    EXPECT_TRUE(log.contains("[Main] ⚠️ 检测到配置不兼容，失败字段数: 4"));
    EXPECT_TRUE(log.contains("[Main] 失败字段: [a, b, c, d]"));
    EXPECT_FALSE(f.root.configNoticeVisible());
}

TEST(AppRoot, ANoticeThatEndsWithoutAnAnswerIsFalse)
{
    auto f = std::make_unique<ShellFixture>();
    auto answer = f->root.showConfigIncompatibleDialog();
    // The view tree goes away with the dialog open.
    f.reset();
    // Destroying the root must complete the pending answer, and no choice reads as false. `answer`
    // stands outside the fixture, so it can still be read here.
    EXPECT_FALSE(runSync(std::move(answer)));
}
