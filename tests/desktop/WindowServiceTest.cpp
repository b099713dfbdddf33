/*
 * Checks how the window is set up, hidden, brought back and shut down, without a real window or
 * real waiting. Each test builds a Desktop, where the service drives a recording window manager
 * and the host reacts to system closes, focus, messages and exit requests. Callbacks append to
 * shared lists, so a test can compare the exact order of window calls, events and clean-up steps.
 * Tests of closing and focus call initialised() first, which runs the set-up and clears its
 * traces. The clock moves only when a test advances it.
 */
#include "desktop/WindowService.h"
#include "desktop/ExitCoordinator.h"
#include "desktop/PausableTimers.h"
#include "desktop/WindowActions.h"
#include "desktop/WindowExtChannel.h"
#include "desktop/WindowServiceHost.h"
#include "platform/RecordingWindowManager.h"
#include "platform/WindowExtEvents.h"
#include "support/QmlTestUtil.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Completion.h"
#include "util/Log.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tamsel;
using namespace testutil;

namespace {

// The window service and its host over a recording window, counting timers,
// a manual clock and the real exit path.
struct Desktop {
    ManualClock clock;
    RecordingWindowManager manager;
    WindowExtEvents ext;
    WindowExtChannel channel{ext};
    CountingTimers timers;
    QStringList events;
    // What the exit path did, in order. proxy-off and flush come from the coordinator's callbacks,
    // disable and stop-core from the host's, and proxy-off-now is the direct switch used on a
    // detach.
    QStringList steps;
    // Keeps stopCore() suspended until coreStopped completes, to play a core that hangs.
    bool holdCore = false;
    bool coreFails = false;
    Completion<bool> coreStopped;
    QList<int> quits;

    // window, host and exit are declared in the order in which they refer to one another, after
    // the lists and the manager they use. Their lambdas capture this, so a Desktop must not be
    // copied or moved.
    WindowService window{manager, [this](const QString &e) { events << e; }};
    WindowServiceHost host{{clock, window, manager, timers, channel,
                            [this]() -> QCoro::Task<bool> {
                                steps << "disable";
                                co_return true;
                            },
                            [this] { return stopCore(); }, [this] { steps << "proxy-off-now"; },
                            [this](const QString &e) { events << e; }}};
    ExitCoordinator exit{{[this] { steps << "proxy-off"; }, [this] { return host.onExitRequested(); },
                          [this] { steps << "flush"; }, [this](int code) { quits << code; }}};

    Desktop() { host.registerListeners(); }

    QCoro::Task<> stopCore()
    {
        // Recorded before a failure or a wait, so a test sees that the stop was asked for even
        // when it does not finish. core-stopped is recorded only at a normal end.
        steps << "stop-core";
        if (coreFails)
            throw std::runtime_error("core did not answer");
        if (holdCore) {
            auto stopped = coreStopped.wait();
            co_await stopped;
        }
        steps << "core-stopped";
    }

    // Ends the set-up and drops its window calls and the shown event, so that later comparisons
    // hold only what the test itself causes.
    void initialised()
    {
        runSync(window.init());
        manager.clear();
        events.clear();
    }
};

// The window calls expected from one set-up, in order. The first entry is used apart from the
// others because leaving full screen or restoring comes right after it. The equal minimum and
// maximum, 400x700, together with resizable:false, fix the size. preventClose comes before show,
// so the window already has its close intercepted when it appears.
const QStringList kSetUp = {"titleBarHidden:true",
                            "size:400x700",
                            "center",
                            "minimumSize:400x700",
                            "maximumSize:400x700",
                            "background:#00000000",
                            "skipTaskbar:false",
                            "title:Tamsel",
                            "resizable:false",
                            "title:Tamsel",
                            "preventClose:true",
                            "show",
                            "focus"};

}  // namespace

TEST(WindowService, InitNormalisesTheWindowBeforeSizingItAndRunsOnce)
{
    struct Case {
        const char *name;
        bool fullScreen, maximized, minimized;
        QStringList normalising;
    };
    const Case cases[] = {
        {"normal", false, false, false, {}},
        {"full screen", true, false, false, {"fullScreen:false"}},
        {"maximised", false, true, false, {"restore"}},
        {"minimised", false, false, true, {"restore"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop d;
        d.manager.fullScreen = c.fullScreen;
        d.manager.maximized = c.maximized;
        d.manager.minimized = c.minimized;
        LogCapture log;
        runSync(d.window.init());
        // For a full-screen window this gives ensureInitialized, readyToShow, titleBarHidden:true,
        // fullScreen:false, size:400x700 and so on: the state must be normal before a size is set.
        QStringList expected = {"ensureInitialized", "readyToShow", kSetUp[0]};
        expected << c.normalising << kSetUp.mid(1);
        EXPECT_EQ(d.manager.operations(), expected);
        EXPECT_TRUE(d.window.isInitialized());
        EXPECT_TRUE(d.manager.visible);
        EXPECT_EQ(d.events, QStringList{"shown"});
        EXPECT_TRUE(log.contains("[WindowService] 窗口初始化成功"));

        // A second init only says so.
        d.manager.clear();
        runSync(d.window.init());
        EXPECT_TRUE(d.manager.operations().isEmpty());
        EXPECT_EQ(log.count("[WindowService] 已初始化，跳过"), 1);
    }
}

TEST(WindowService, InitWaitsForTheWindowAndTwoCallsShareOneSetUp)
{
    Desktop d;
    // Holds the first init at its wait for the window, so the second begins while the first is
    // under way. The single size call counted below shows that the second did not start a set-up
    // of its own.
    d.manager.ready = false;
    auto first = d.window.init();
    auto second = d.window.init();
    EXPECT_FALSE(d.manager.visible);
    d.manager.setReady();
    runSync(std::move(first));
    runSync(std::move(second));
    EXPECT_EQ(d.manager.operations().count("size:400x700"), 1);
    EXPECT_TRUE(d.window.isInitialized());
}

TEST(WindowService, AFailedSetUpStillShowsTheWindowAndALaterInitTriesAgain)
{
    Desktop d;
    d.manager.minimized = true;
    // The size call throws, and it comes before the show of the normal set-up, so the window
    // becomes visible only if the failure path shows it.
    d.manager.failing = {"size"};
    LogCapture log;
    runSync(d.window.init());
    EXPECT_FALSE(d.window.isInitialized());
    EXPECT_TRUE(log.contains("[WindowService] 窗口初始化异常: window operation failed: size:400x700"));
    // Restored and shown so the user sees the application.
    EXPECT_EQ(d.manager.calls().mid(d.manager.calls().size() - 1), QStringList{"show"});
    EXPECT_TRUE(d.manager.visible);

    d.manager.failing.clear();
    // A failure leaves the service uninitialised, so this call runs the set-up again instead of
    // skipping it.
    runSync(d.window.init());
    EXPECT_TRUE(d.window.isInitialized());

    // When even showing fails, that is logged too.
    Desktop broken;
    broken.manager.failing = {"size", "show"};
    runSync(broken.window.init());
    EXPECT_TRUE(log.contains("[WindowService] Error: window operation failed: show"));
    EXPECT_FALSE(broken.window.isInitialized());
}

TEST(WindowServiceHost, ASystemCloseHidesAndPausesACaptionCloseOnlyHides)
{
    struct Case {
        const char *name;
        bool system;
        int paused;
        QStringList events;
    };
    // Only the system's close pauses the timers; the caption button, which goes through
    // WindowActions, leaves them running.
    const Case cases[] = {
        {"system close", true, 1, {"hidden", "timers-paused"}},
        {"caption close", false, 0, {"hidden"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desktop d;
        d.initialised();
        WindowActions actions(d.manager, d.window);
        if (c.system)
            d.manager.systemClose();
        else
            actions.close();
        EXPECT_EQ(d.manager.calls(), QStringList({"hide", "skipTaskbar:true"}));
        EXPECT_FALSE(d.manager.visible);
        EXPECT_EQ(d.timers.paused, c.paused);
        EXPECT_EQ(d.timers.resumed, 0);
        EXPECT_EQ(d.events, c.events);
    }
}

TEST(WindowServiceHost, WithoutATrayIconBothClosesMinimiseAndEachSwitchIsLoggedOnce)
{
    Desktop d;
    d.initialised();
    LogCapture log;
    bool trayShown = false;
    // Captured by reference: changing trayShown below takes effect at the next close, as if the
    // icon had appeared meanwhile.
    d.window.setTrayPresence([&] { return trayShown; });
    WindowActions actions(d.manager, d.window);
    d.manager.systemClose();
    actions.close();
    // Still on the taskbar, from where the person brings it back.
    EXPECT_EQ(d.manager.calls(), QStringList({"minimize", "minimize"}));
    EXPECT_EQ(d.events, QStringList({"minimized", "timers-paused", "minimized"}));
    const QString noTray = QStringLiteral("[WindowService] 无托盘图标，关闭窗口时改为最小化");
    // Two closes without an icon log one line, because the message marks a switch of behaviour and
    // not each close.
    EXPECT_EQ(log.count(noTray), 1);

    // A tray icon appeared: a close hides again.
    trayShown = true;
    d.manager.systemClose();
    actions.close();
    EXPECT_EQ(d.manager.calls().mid(2), QStringList({"hide", "skipTaskbar:true", "hide", "skipTaskbar:true"}));
    EXPECT_EQ(log.count(QStringLiteral("[WindowService] 系统托盘已显示，关闭窗口时隐藏到托盘")), 1);
    EXPECT_EQ(log.count(noTray), 1);
}

TEST(WindowServiceHost, FocusPutsTheWindowBackOnTheTaskbarAndResumesTheTimers)
{
    Desktop d;
    d.initialised();
    LogCapture log;
    d.manager.systemClose();
    d.manager.systemFocus();
    // Hiding took the window off the taskbar, so the focus has to put it back; otherwise the
    // window would be open with no entry there.
    EXPECT_EQ(d.manager.calls(), QStringList({"hide", "skipTaskbar:true", "skipTaskbar:false"}));
    EXPECT_EQ(d.timers.paused, 1);
    EXPECT_EQ(d.timers.resumed, 1);
    EXPECT_EQ(d.events, QStringList({"hidden", "timers-paused", "timers-resumed"}));
    EXPECT_TRUE(log.contains("[WindowService] Window focused, taskbar icon restored"));
}

TEST(WindowServiceHost, WindowExtCallsGoByMethodName)
{
    struct Case {
        const char *method;
        QStringList calls;
        const char *logged;
    };
    const Case cases[] = {
        {"windowWokenUp",
         {"show", "focus", "skipTaskbar:false"},
         "[WindowService] Window woken up by external process"},
        {"windowActivated", {"skipTaskbar:false"}, "[WindowService] Window activated"},
        {"taskbarCreated", {}, nullptr},
        {"shouldTerminate", {}, nullptr},
        {"somethingElse", {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        Desktop d;
        d.initialised();
        // Start from a hidden window, then forget the hiding, so the recorded calls hold only the
        // answer to the message.
        runSync(d.window.hideToTray());
        d.manager.clear();
        LogCapture log;
        d.ext.post(c.method);
        EXPECT_EQ(d.manager.calls(), c.calls);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        // Even shouldTerminate is no order to quit here: it causes no window call and no exit.
        EXPECT_TRUE(d.quits.isEmpty());
    }
}

TEST(WindowServiceHost, LifecycleStatesAreLoggedByName)
{
    const std::pair<Qt::ApplicationState, const char *> cases[] = {{Qt::ApplicationActive, "resumed"},
                                                                   {Qt::ApplicationInactive, "inactive"},
                                                                   {Qt::ApplicationHidden, "hidden"},
                                                                   {Qt::ApplicationSuspended, "paused"}};
    Desktop d;
    LogCapture log;
    for (const auto &[state, name] : cases) {
        d.host.onLifecycleChanged(state);
        EXPECT_TRUE(log.contains(QStringLiteral("[WindowService] App lifecycle changed: ") + name)) << name;
    }
    // A lifecycle change, even to suspended, must not start the clean-up.
    EXPECT_FALSE(d.host.isCleaningUp());
}

TEST(WindowServiceHost, AnExitSwitchesTheProxyOffStopsTheCoreAndADetachAfterItSkips)
{
    Desktop d;
    LogCapture log;
    runSync(d.exit.requestExit("tray"));
    // The proxy is switched off before the core stops, so the system is not left pointing at a
    // core that no longer answers. The flush waits until the host's clean-up is over.
    EXPECT_EQ(d.steps, QStringList({"proxy-off", "disable", "stop-core", "core-stopped", "flush"}));
    EXPECT_EQ(d.quits, QList<int>({0}));
    const QStringList expected = {
        "[Main] 🚪 退出应用: tray",
        "[WindowService] Received exit request, cleaning up...",
        "[WindowService] Cleaning up system proxy...",
        "[WindowService] System proxy disabled",
        "[WindowService] Core shutdown",
        "[Main] 退出清理完成",
    };
    // This index only moves forward, so a text that comes before its predecessor in the log is not
    // found; other log lines may lie between them.
    qsizetype at = 0;
    const QStringList lines = log.lines();
    for (const QString &text : expected) {
        while (at < lines.size() && !lines[at].contains(text))
            ++at;
        ASSERT_LT(at, lines.size()) << "missing or out of order: " << text.toStdString();
    }

    // The exit has already done the work: the detach only logs that it skips, and the direct
    // switch is not used on top.
    d.host.onDetach();
    EXPECT_EQ(log.count("[WindowService] Already cleaning up, skip"), 1);
    EXPECT_EQ(d.steps.count("proxy-off-now"), 0);
    EXPECT_EQ(d.steps.count("disable"), 1);
}

TEST(WindowServiceHost, ADetachAloneSwitchesTheProxyOffDirectlyOnce)
{
    Desktop d;
    LogCapture log;
    d.host.onDetach();
    d.host.onDetach();
    EXPECT_EQ(d.steps, QStringList{"proxy-off-now"});
    EXPECT_TRUE(log.contains("[WindowService] Received onDetach event, cleaning up..."));
    // The loop is gone: a late exit request does not start the clean-up again.
    runSync(d.host.cleanupOnExit());
    EXPECT_EQ(d.steps, QStringList{"proxy-off-now"});
}

TEST(WindowServiceHost, AHungCoreLetsTheExitGoOneSecondAfterTheProxyIsOff)
{
    Desktop d;
    d.holdCore = true;
    LogCapture log;
    // Runs at once until stopCore() waits on coreStopped, so the steps can be checked before any
    // time passes.
    auto first = d.exit.requestExit("SIGTERM");
    // A second exit waits for the running clean-up instead of answering at once.
    auto second = d.host.cleanupOnExit();
    EXPECT_EQ(d.steps, QStringList({"proxy-off", "disable", "stop-core"}));
    // The limit is exactly 1000 ms: after 999 nothing has quit, and one more millisecond lets the
    // exit go on with code 0.
    d.clock.advance(999ms);
    EXPECT_TRUE(d.quits.isEmpty());
    d.clock.advance(1ms);
    EXPECT_EQ(d.quits, QList<int>({0}));
    runSync(std::move(first));
    runSync(std::move(second));
    EXPECT_TRUE(log.contains("[WindowService] Core shutdown timeout, skip"));
    EXPECT_TRUE(log.contains("[WindowService] Core shutdown"));
    EXPECT_EQ(log.count("[WindowService] Already cleaning up, skip"), 1);
    EXPECT_EQ(d.steps.count("disable"), 1);
    // The stop goes on by itself.
    d.coreStopped.complete(true);
    EXPECT_EQ(d.steps.last(), "core-stopped");
}

TEST(WindowServiceHost, AFailingCoreStopIsLoggedAndTheExitGoesOn)
{
    Desktop d;
    // The exception leaves stopCore() before core-stopped is recorded. It has to be caught and
    // logged on the way, or the quit would not be reached.
    d.coreFails = true;
    LogCapture log;
    runSync(d.exit.requestExit("SIGHUP"));
    EXPECT_EQ(d.quits, QList<int>({0}));
    EXPECT_TRUE(log.contains("[WindowService] Core shutdown failed: core did not answer"));
    EXPECT_FALSE(log.contains("[WindowService] Core shutdown timeout"));
}

// The views call the window through the QML singleton WindowManager.
TEST(WindowActions, TheQmlSingletonDrivesTheProvidedWindow)
{
    Desktop d;
    d.initialised();
    WindowActions actions(d.manager, d.window);
    auto engine = makeAppEngine();
    // Must come before the QML is loaded, since Component.onCompleted calls the singleton during
    // loading.
    WindowActions::provide(*engine, actions);
    QmlWarningCollector warnings(*engine);
    auto loaded = loadQmlText(*engine, R"(
import QtQuick
import Tesmer.App
Item {
    Component.onCompleted: {
        WindowManager.minimize()
        WindowManager.startDragging()
        WindowManager.maximizeOrRestore()
        WindowManager.maximizeOrRestore()
        WindowManager.close()
    }
})");
    ASSERT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join('\n').toStdString();
    // maximizeOrRestore depends on the window's state, so the first call maximises and the second
    // restores. close here is the caption close: it hides the window and leaves the timers alone.
    EXPECT_EQ(d.manager.calls(),
              QStringList({"minimize", "startDragging", "maximize", "restore", "hide", "skipTaskbar:true"}));
    EXPECT_EQ(d.timers.paused, 0);
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();

    // Without a provided one the calls do nothing, quietly.
    auto bare = makeAppEngine();
    QmlWarningCollector bareWarnings(*bare);
    auto plain = loadQmlText(*bare, "import QtQuick\nimport Tesmer.App\nItem { Component.onCompleted: "
                                    "{ WindowManager.close(); WindowManager.minimize() } }");
    ASSERT_TRUE(plain.errors.isEmpty()) << plain.errors.join('\n').toStdString();
    EXPECT_TRUE(bareWarnings.messages().isEmpty()) << bareWarnings.messages().join('\n').toStdString();
}
