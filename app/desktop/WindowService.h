#pragma once

#include "util/Async.h"

#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace tamsel {

class WindowManager;

// Sets the one application window up once and shows or hides it later: a
// frameless window of fixed size, centred, that a close hides to the tray.
class WindowService {
public:
    static constexpr QSize kSize{400, 700};
    static inline const QString kTitle = QStringLiteral("Tamsel");

    // `events` hears "shown" and "hidden" as the window changes.
    explicit WindowService(WindowManager &manager, std::function<void(const QString &)> events = {});

    // Waits for the window, then applies the options; never fails. After a
    // failure the window is still shown, and a later call tries again.
    QCoro::Task<> init();
    QCoro::Task<> onReadyToShow();
    // Shown, focused and back on the taskbar.
    QCoro::Task<> showMainWindow();
    // Hidden and off the taskbar; the tray brings it back. While no tray icon
    // is shown, minimised instead, so that the taskbar still does.
    QCoro::Task<> hideToTray();
    // Whether a tray icon is shown now; without one a tray is taken for granted.
    void setTrayPresence(std::function<bool()> iconShown) { m_trayShown = std::move(iconShown); }

    bool isInitialized() const { return m_initialized; }
    WindowManager &manager() const { return m_manager; }

private:
    QCoro::Task<> setUp();
    void showRestored();
    void recordEvent(const QString &name) const;

    WindowManager &m_manager;
    std::function<void(const QString &)> m_events;
    std::function<bool()> m_trayShown;
    // What the last close found, so that each change is logged once.
    bool m_lastCloseHadTray = true;
    SingleFlight<void> m_init;
    bool m_initialized = false;
};

}  // namespace tamsel
