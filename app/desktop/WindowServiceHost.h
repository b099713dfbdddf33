#pragma once

#include "desktop/WindowExtChannel.h"
#include "util/Async.h"
#include "util/Clock.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace tamsel {

class PausableTimers;
class WindowManager;
class WindowService;

// Around the whole view tree: hears the window, the application's states and
// the "window_ext" events. A close hides the window to the tray and pauses the
// timers; the next focus resumes them. The exit's clean-up switches the
// system proxy off and stops the core, once.
class WindowServiceHost : public QObject, public WindowExtListener {
    Q_OBJECT
public:
    static constexpr Millis kCoreStopLimit{1000};

    struct Peers {
        Clock &clock;
        WindowService &window;
        WindowManager &manager;
        PausableTimers &timers;
        WindowExtChannel &windowExt;
        // Switches the system proxy off through the connection's own service.
        std::function<QCoro::Task<bool>()> disableSystemProxy;
        std::function<QCoro::Task<>()> stopCore;
        // Synchronous and never failing: what is left once the event loop has ended.
        std::function<void()> switchProxyOffNow;
        // Hears "timers-paused" and "timers-resumed".
        std::function<void(const QString &)> events;
    };

    explicit WindowServiceHost(Peers peers, QObject *parent = nullptr);
    ~WindowServiceHost() override;

    void registerListeners();
    void onLifecycleChanged(Qt::ApplicationState state);
    // Completes once the clean-up is done: the application may end.
    QCoro::Task<> onExitRequested();
    // The event loop has ended: no wait is possible any more.
    void onDetach();
    // Once per process; a call during the run waits for it.
    QCoro::Task<> cleanupOnExit();
    bool isCleaningUp() const { return m_cleaningUp; }

    void onWindowClose();
    void onWindowFocus();
    void onWindowWokenUp() override;
    void onWindowActivated() override;

    static QString lifecycleName(Qt::ApplicationState state);

private:
    QCoro::Task<> hideAndPause();
    QCoro::Task<> cleanUp();
    QCoro::Task<> stopCoreWithin();
    void recordEvent(const QString &name) const;

    Peers m_peers;
    bool m_registered = false;
    bool m_cleaningUp = false;
    SingleFlight<void> m_cleanup;
};

}  // namespace tamsel
