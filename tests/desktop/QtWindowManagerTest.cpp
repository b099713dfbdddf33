/*
 * Runs the window manager and the service above it against a real QQuickWindow, so the checks read
 * the window's own state as well as the manager's. Initialization may start before a window exists
 * and ends after one is attached, and the tests keep to that order. The second test adds a host
 * whose registered listeners turn a close or a wake event into hiding, showing and pausing or
 * resuming timers.
 */
#include "desktop/QtWindowManager.h"
#include "desktop/PausableTimers.h"
#include "desktop/WindowExtChannel.h"
#include "desktop/WindowService.h"
#include "desktop/WindowServiceHost.h"
#include "platform/WindowExtEvents.h"
#include "support/TestUtil.h"
#include "util/Clock.h"

#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tamsel;
using namespace testutil;

// The real window manager over a real window on the offscreen platform.
TEST(QtWindowManager, SetsTheWindowUpFixedFramelessCentredAndRefusesTheSystemClose)
{
    QtWindowManager manager;
    WindowService service(manager);
    // A maximised window left over from before.
    QQuickWindow window;
    window.resize(900, 500);
    window.setWindowStates(Qt::WindowMaximized);

    // The order matters: init() begins without a window and must still be pending, then
    // attachWindow() supplies one and runSync() carries init() to its end.
    auto init = service.init();
    EXPECT_FALSE(service.isInitialized());
    manager.attachWindow(&window);
    runSync(std::move(init));
    ASSERT_TRUE(service.isInitialized());

    EXPECT_TRUE(window.flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.windowStates(), Qt::WindowNoState);
    EXPECT_EQ(window.size(), QSize(400, 700));
    EXPECT_EQ(window.minimumSize(), QSize(400, 700));
    EXPECT_EQ(window.maximumSize(), QSize(400, 700));
    EXPECT_EQ(window.title(), "Tamsel");
    const QRect area = window.screen()->availableGeometry();
    // Centred in the available area, not the full screen: an area of 800 by 800 at the origin
    // gives (200, 50).
    EXPECT_EQ(window.position(), QPoint(area.x() + (area.width() - 400) / 2, area.y() + (area.height() - 700) / 2));
    EXPECT_TRUE(window.isVisible());
    // There is no compositor to blend with: the view keeps painting its own opaque background.
    EXPECT_EQ(manager.backgroundColor().alpha(), 0);
    EXPECT_EQ(window.color().alpha(), 255);

    QSignalSpy closes(&manager, &WindowManager::closeRequested);
    // close() returns false when the window refuses the close event, so the request is seen only
    // as the manager's signal.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(closes.count(), 1);
    EXPECT_TRUE(window.isVisible());

    runSync(service.hideToTray());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(manager.skipsTaskbar());

    // Leaves the window minimised, so showMainWindow() has to clear that state too, not only make
    // the window visible.
    window.showMinimized();
    runSync(service.showMainWindow());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
    EXPECT_FALSE(manager.skipsTaskbar());
}

TEST(QtWindowManager, ClosingThroughTheHostHidesTheWindowAndAWakeShowsIt)
{
    ManualClock clock;
    QtWindowManager manager;
    WindowService service(manager);
    WindowExtEvents ext;
    WindowExtChannel channel(ext);
    CountingTimers timers;
    WindowServiceHost host({clock, service, manager, timers, channel, {}, {}, {}, {}});
    host.registerListeners();
    QQuickWindow window;
    manager.attachWindow(&window);
    runSync(service.init());

    window.close();
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(timers.paused, 1);

    // Taken before the wake, because timers may have been resumed earlier; only a rise above this
    // count shows that the wake did it.
    const int resumed = timers.resumed;
    ext.post(QStringLiteral("windowWokenUp"));
    EXPECT_TRUE(window.isVisible());
    // Activation on this platform comes through the event loop.
    EXPECT_TRUE(waitUntil([&] { return timers.resumed > resumed; }));
}

TEST(QtWindowManager, WithoutAWindowEveryOperationFails)
{
    QtWindowManager manager;
    // Without a window the actions throw, while the visibility query simply answers false.
    EXPECT_THROW(manager.show(), std::runtime_error);
    EXPECT_THROW(manager.startDragging(), std::runtime_error);
    EXPECT_FALSE(manager.isVisible());
}
