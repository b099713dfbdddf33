/*
 * Sets up the main window at a fixed size and moves it between shown, minimised and hidden in the
 * tray. init() runs setUp() once, which ends by showing the window; showMainWindow() and
 * hideToTray() then switch between the states. Each switch is reported through the optional event
 * callback.
 */
#include "desktop/WindowService.h"

#include "platform/WindowManager.h"
#include "util/Log.h"
#include "util/Text.h"

#include <exception>

namespace tamsel {

WindowService::WindowService(WindowManager &manager, std::function<void(const QString &)> events)
    : m_manager(manager), m_events(std::move(events))
{}

void WindowService::recordEvent(const QString &name) const
{
    if (m_events)
        m_events(name);
}

QCoro::Task<> WindowService::init()
{
    if (m_initialized) {
        appLog(QStringLiteral("[WindowService] 已初始化，跳过"));
        co_return;
    }
    // A second call while the first waits for the window shares its run.
    SingleFlight<void>::Starter start = [this] { return setUp(); };
    auto run = m_init.run(std::move(start));
    co_await std::move(run);
}

// A failure is logged and not passed on, and m_initialized stays false, so the check in init()
// lets a later call through.
QCoro::Task<> WindowService::setUp()
{
    std::exception_ptr failure;
    try {
        co_await m_manager.ensureInitialized();
        co_await m_manager.waitUntilReadyToShow();
        m_manager.setTitleBarHidden(true);
        // Normal first: a full-screen, maximised or minimised window ignores its size.
        if (m_manager.isFullScreen())
            m_manager.setFullScreen(false);
        if (m_manager.isMaximized())
            m_manager.restore();
        if (m_manager.isMinimized())
            m_manager.restore();
        m_manager.setSize(kSize);
        m_manager.center();
        // Equal minimum and maximum sizes pin the window to kSize.
        m_manager.setMinimumSize(kSize);
        m_manager.setMaximumSize(kSize);
        m_manager.setBackgroundColor(QColor(0, 0, 0, 0));
        m_manager.setSkipTaskbar(false);
        m_manager.setTitle(kTitle);
        // An exception in onReadyToShow() stays in its own task and does not reach the catch
        // below.
        runDetached(onReadyToShow(), QStringLiteral("[WindowService] Error: "));
        m_initialized = true;
        appLog(QStringLiteral("[WindowService] 窗口初始化成功"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    appLog(QStringLiteral("[WindowService] 窗口初始化异常: ") + errorText(failure));
    // The user must see the application even with a window that is not set up.
    try {
        showRestored();
    } catch (...) {
        appLog(QStringLiteral("[WindowService] Error: ") + errorText(std::current_exception()));
    }
}

void WindowService::showRestored()
{
    // A minimised window is restored first, so that it does not come back as a mere taskbar
    // button.
    if (m_manager.isMinimized())
        m_manager.restore();
    m_manager.show();
    recordEvent(QStringLiteral("shown"));
}

QCoro::Task<> WindowService::onReadyToShow()
{
    m_manager.setResizable(false);
    m_manager.setTitle(kTitle);
    m_manager.setPreventClose(true);
    showRestored();
    m_manager.focus();
    co_return;
}

QCoro::Task<> WindowService::showMainWindow()
{
    showRestored();
    m_manager.focus();
    // Undoes what hideToTray() set, or the window would return without its taskbar button.
    m_manager.setSkipTaskbar(false);
    co_return;
}

QCoro::Task<> WindowService::hideToTray()
{
    // Without a callback the tray icon counts as shown.
    const bool tray = !m_trayShown || m_trayShown();
    // Logs only when the answer differs from the last one, so repeated closes do not fill the log.
    if (tray != m_lastCloseHadTray) {
        m_lastCloseHadTray = tray;
        appLog(tray ? QStringLiteral("[WindowService] 系统托盘已显示，关闭窗口时隐藏到托盘")
                    : QStringLiteral("[WindowService] 无托盘图标，关闭窗口时改为最小化"));
    }
    if (!tray) {
        // Hidden, nothing could bring it back while the core and the proxy run on.
        m_manager.minimize();
        recordEvent(QStringLiteral("minimized"));
        co_return;
    }
    m_manager.hide();
    m_manager.setSkipTaskbar(true);
    recordEvent(QStringLiteral("hidden"));
    co_return;
}

}  // namespace tamsel
