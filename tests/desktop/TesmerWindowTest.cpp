#include "XServer.h"
#include "support/RunnerProcess.h"
#include "support/TestUtil.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

using namespace testutil;

namespace {

// The built program on a virtual X server, with every remote place on a closed local port.
struct WindowedRunner : Runner {
    explicit WindowedRunner(const XServer &x)
    {
        x.addTo(env);
        // The window's showing and hiding is under test, not the drawing: without
        // OpenGL no Mesa driver is loaded, whose compiler leaks and is unloaded
        // before the leak check could name it.
        env.insert("QT_QUICK_BACKEND", "software");
        const QString closed = QStringLiteral("http://127.0.0.1:1/");
        env.insert("TAMSEL_TEST_SHELL_OPTIONS",
                   QStringLiteral(R"({"configLocations": ["%1c.json"], "configAsset": "%2/none.dat",)"
                                  R"( "clockProbeSites": ["%1"], "regionChinaUrls": ["%1"],)"
                                  R"( "regionOverseasUrls": ["%1"], "geodataMirrors": ["%1"]})")
                       .arg(closed, dir.path()));
    }
};

}  // namespace

namespace {

// A tray host on the server; empty when trayer is not installed.
std::unique_ptr<QProcess> startTrayHost(const XServer &x)
{
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty())
        return nullptr;
    auto host = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    x.addTo(env);
    host->setProcessEnvironment(env);
    host->start(trayer, {"--edge", "top", "--width", "10", "--height", "24"});
    EXPECT_TRUE(host->waitForStarted());
    return host;
}

}  // namespace

TEST(TesmerWindow, ShowsItsFixedWindowACloseHidesItAndASecondStartShowsIt)
{
    XServer x;
    ASSERT_TRUE(x.isRunning());
    // A close hides the window only while its tray icon can bring it back.
    const std::unique_ptr<QProcess> tray = startTrayHost(x);
    if (!tray)
        GTEST_SKIP() << "trayer is not installed";
    ASSERT_TRUE(waitUntil([&] { return x.hasSelectionOwner("_NET_SYSTEM_TRAY_S0"); }, 20s));
    WindowedRunner r(x);
    auto first = r.start();

    std::optional<xcb_window_t> window;
    ASSERT_TRUE(waitUntil(
        [&] {
            window = x.findWindow("Tamsel");
            return window && x.isViewable(*window);
        },
        60s));
    EXPECT_EQ(x.size(*window), QSize(400, 700));
    EXPECT_TRUE(waitUntil([&] { return r.events().contains("shown"); }, 30s)) << r.events().join(',').toStdString();
    EXPECT_TRUE(waitUntil([&] { return x.hasEmbeddedWindowOf("tesmer"); }, 30s)) << "the tray icon was not embedded";

    // The system's close hides it to the tray; the program goes on.
    x.requestClose(*window);
    EXPECT_TRUE(waitUntil([&] { return !x.isViewable(*window); }, 30s));
    EXPECT_TRUE(waitUntil([&] { return r.events().contains("timers-paused"); }, 30s))
        << r.events().join(',').toStdString();
    EXPECT_TRUE(r.events().contains("hidden"));
    EXPECT_EQ(first->state(), QProcess::Running);

    // A second start brings it back and ends.
    auto second = r.start();
    ASSERT_TRUE(finishes(*second));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return x.isViewable(*window); }, 30s));
    // The window can be mapped before the program has written down that it showed it.
    EXPECT_TRUE(waitUntil([&] { return r.events().count("shown") == 2; }, 30s)) << r.events().join(',').toStdString();

    sendSignal(*first, SIGTERM);
    ASSERT_TRUE(finishes(*first));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_TRUE(r.events().contains("proxy-off"));
    tray->terminate();
    tray->waitForFinished(5000);
}

TEST(TesmerWindow, WithoutATrayACloseMinimisesAndATrayThatStartsLaterTakesOver)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "trayer is not installed";
    XServer x;
    ASSERT_TRUE(x.isRunning());
    x.watchRequests();
    WindowedRunner r(x);
    auto process = r.start();
    std::optional<xcb_window_t> window;
    ASSERT_TRUE(waitUntil(
        [&] {
            window = x.findWindow("Tamsel");
            return window && x.isViewable(*window);
        },
        60s));
    ASSERT_TRUE(waitUntil([&] { return r.events().contains("shown"); }, 30s)) << r.events().join(',').toStdString();

    // No tray host: hidden, nothing could bring the window back, so it is minimised and stays on the taskbar.
    x.requestClose(*window);
    EXPECT_TRUE(waitUntil([&] { return r.events().contains("minimized"); }, 30s)) << r.events().join(',').toStdString();
    EXPECT_TRUE(waitUntil([&] { return x.iconifyRequested(*window); }, 30s));
    EXPECT_TRUE(x.isViewable(*window)) << "no window manager here: an iconified window stays mapped";
    EXPECT_FALSE(r.events().contains("hidden"));

    // A tray host starts: the icon goes into it, and a close hides the window again.
    const std::unique_ptr<QProcess> tray = startTrayHost(x);
    ASSERT_TRUE(tray);
    EXPECT_TRUE(waitUntil([&] { return x.hasEmbeddedWindowOf("tesmer"); }, 30s)) << "the tray icon was not embedded";
    x.requestClose(*window);
    EXPECT_TRUE(waitUntil([&] { return r.events().contains("hidden"); }, 30s)) << r.events().join(',').toStdString();
    EXPECT_TRUE(waitUntil([&] { return !x.isViewable(*window); }, 30s));

    sendSignal(*process, SIGTERM);
    ASSERT_TRUE(finishes(*process));
    EXPECT_EQ(process->exitCode(), 0);
    tray->terminate();
    tray->waitForFinished(5000);
}
