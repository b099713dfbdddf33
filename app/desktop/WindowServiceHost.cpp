/*
 * Turns window, application and native-window events into a hide with paused timers, a return with
 * resumed timers, or the clean-up before the process ends. Nothing reaches this object until
 * registerListeners has connected it. The two ways out share m_cleaningUp, so the switch-off is
 * begun by one of them only: onExitRequested awaits it through the single flight m_cleanup, while
 * onDetach makes one synchronous call. The core is stopped only on the awaited way, after the
 * proxy and under a time limit.
 */
#include "desktop/WindowServiceHost.h"

#include "desktop/ExitCoordinator.h"
#include "desktop/PausableTimers.h"
#include "desktop/WindowService.h"
#include "platform/WindowManager.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QGuiApplication>

#include <exception>
#include <memory>
#include <optional>

namespace tamsel {
namespace {

// Turns an exception of the stop into a text in `failure`. Both parameters are taken by value, so
// the coroutine frame keeps the callable and the shared slot alive even when the caller has
// stopped waiting and returned.
QCoro::Task<> stopRecordingFailure(std::function<QCoro::Task<>()> stop, std::shared_ptr<std::optional<QString>> failure)
{
    try {
        co_await stop();
    } catch (...) {
        *failure = errorText(std::current_exception());
    }
}

}  // namespace

WindowServiceHost::WindowServiceHost(Peers peers, QObject *parent) : QObject(parent), m_peers(std::move(peers)) {}

WindowServiceHost::~WindowServiceHost()
{
    // The signal connections end with the QObject, but the channel was given a bare pointer, which
    // must be taken back before this object is gone.
    if (m_registered)
        m_peers.windowExt.removeListener(this);
}

void WindowServiceHost::recordEvent(const QString &name) const
{
    if (m_peers.events)
        m_peers.events(name);
}

void WindowServiceHost::registerListeners()
{
    // A second round would connect every signal twice, and one close would then hide and pause
    // twice.
    if (m_registered)
        return;
    m_registered = true;
    // Every other window event (move, minimise, blur ...) is of no interest here.
    connect(&m_peers.manager, &WindowManager::closeRequested, this, &WindowServiceHost::onWindowClose);
    connect(&m_peers.manager, &WindowManager::focused, this, &WindowServiceHost::onWindowFocus);
    // Without a GUI application the cast gives null, and there are no states to follow.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &WindowServiceHost::onLifecycleChanged);
    m_peers.windowExt.addListener(this);
    appLog(QStringLiteral("[WindowService] Registered system shutdown/exit listener"));
}

QString WindowServiceHost::lifecycleName(Qt::ApplicationState state)
{
    // No default label, so that a compiler can warn about a state left out; the return below
    // answers values outside the enumeration.
    switch (state) {
    case Qt::ApplicationActive:
        return QStringLiteral("resumed");
    case Qt::ApplicationInactive:
        return QStringLiteral("inactive");
    case Qt::ApplicationHidden:
        return QStringLiteral("hidden");
    case Qt::ApplicationSuspended:
        return QStringLiteral("paused");
    }
    return QStringLiteral("unknown");
}

void WindowServiceHost::onLifecycleChanged(Qt::ApplicationState state)
{
    appLog(QStringLiteral("[WindowService] App lifecycle changed: ") + lifecycleName(state));
}

void WindowServiceHost::onWindowClose()
{
    // A slot cannot await, so the hiding and pausing go on detached from the signal.
    runDetached(hideAndPause(), QStringLiteral("[WindowService] Error: "));
}

QCoro::Task<> WindowServiceHost::hideAndPause()
{
    // The pause comes after the hide: if hiding throws, the timers keep running for a window that
    // may still be visible.
    co_await m_peers.window.hideToTray();
    m_peers.timers.pauseTimers();
    recordEvent(QStringLiteral("timers-paused"));
}

void WindowServiceHost::onWindowFocus()
{
    // Caught here so that a failing taskbar call cannot keep the timers paused.
    try {
        m_peers.manager.setSkipTaskbar(false);
    } catch (...) {
        appLog(QStringLiteral("[WindowService] Error: ") + errorText(std::current_exception()));
    }
    appLog(QStringLiteral("[WindowService] Window focused, taskbar icon restored"));
    m_peers.timers.resumeTimers();
    recordEvent(QStringLiteral("timers-resumed"));
}

void WindowServiceHost::onWindowWokenUp()
{
    appLog(QStringLiteral("[WindowService] Window woken up by external process"));
    // The timers are not touched on this path; they resume in onWindowFocus when the window
    // reports its focus.
    runDetached(m_peers.window.showMainWindow(), QStringLiteral("[WindowService] Error: "));
}

void WindowServiceHost::onWindowActivated()
{
    appLog(QStringLiteral("[WindowService] Window activated"));
    try {
        m_peers.manager.setSkipTaskbar(false);
    } catch (...) {
        appLog(QStringLiteral("[WindowService] Error: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> WindowServiceHost::onExitRequested()
{
    appLog(QStringLiteral("[WindowService] Received exit request, cleaning up..."));
    co_await cleanupOnExit();
}

void WindowServiceHost::onDetach()
{
    appLog(QStringLiteral("[WindowService] Received onDetach event, cleaning up..."));
    if (m_cleaningUp) {
        appLog(QStringLiteral("[WindowService] Already cleaning up, skip"));
        return;
    }
    // A cleanupOnExit that comes later finds the flag up and no flight running, and returns at
    // once.
    m_cleaningUp = true;
    // The loop is gone, so nothing can be awaited: only the direct switch-off is left.
    if (m_peers.switchProxyOffNow)
        m_peers.switchProxyOffNow();
}

QCoro::Task<> WindowServiceHost::cleanupOnExit()
{
    if (m_cleaningUp) {
        appLog(QStringLiteral("[WindowService] Already cleaning up, skip"));
        // A second exit waits for the first: answering at once would let the
        // process end before the proxy is off.
        if (!m_cleanup.isRunning())
            co_return;
    }
    // Set before the first suspension, so that an exit or a detach arriving during the run already
    // sees it.
    m_cleaningUp = true;
    // A caller that finds the flag already up gets here only while the flight is running, so it
    // joins that run and does not start cleanUp again.
    SingleFlight<void>::Starter start = [this] { return cleanUp(); };
    auto run = m_cleanup.run(std::move(start));
    co_await std::move(run);
}

QCoro::Task<> WindowServiceHost::cleanUp()
{
    // The proxy goes first and is awaited without a limit here. The catch lets the run end
    // normally, so whoever awaits the clean-up goes on to exit instead of receiving an exception.
    try {
        appLog(QStringLiteral("[WindowService] Cleaning up system proxy..."));
        if (m_peers.disableSystemProxy)
            co_await m_peers.disableSystemProxy();
        appLog(QStringLiteral("[WindowService] System proxy disabled"));
        co_await stopCoreWithin();
    } catch (...) {
        appLog(QStringLiteral("[WindowService] Cleanup failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> WindowServiceHost::stopCoreWithin()
{
    if (!m_peers.stopCore) {
        appLog(QStringLiteral("[WindowService] Core shutdown"));
        co_return;
    }
    // Shared with the stop, which may still write to it after this coroutine has returned at the
    // limit.
    auto failure = std::make_shared<std::optional<QString>>();
    // The stop goes on by itself when the limit passes first.
    auto stopping = finishesWithin(m_peers.clock, stopRecordingFailure(m_peers.stopCore, failure), kCoreStopLimit);
    const bool stopped = co_await std::move(stopping);
    // Tested before `stopped`, because a stop that threw has finished too: a throw after 200 ms
    // gives stopped true with a failure text, while a stop of 1500 ms gives stopped false and no
    // text yet.
    if (*failure) {
        appLog(QStringLiteral("[WindowService] Core shutdown failed: ") + **failure);
        co_return;
    }
    if (!stopped)
        appLog(QStringLiteral("[WindowService] Core shutdown timeout, skip"));
    appLog(QStringLiteral("[WindowService] Core shutdown"));
}

}  // namespace tamsel
