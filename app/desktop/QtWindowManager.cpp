/*
 * Drives one QWindow that it does not own and that may arrive late or be destroyed early.
 * attachWindow() stores the window, hooks up the event filter and the activation signal, and wakes
 * waitUntilReadyToShow(). Calls that act on the window go through window(), which throws while
 * there is none, so the attachment has to come first. Closing and activation travel back out as
 * the signals closeRequested() and focused().
 */
#include "desktop/QtWindowManager.h"

#include <QCloseEvent>
#include <QScreen>

#include <QCoro/QCoroSignal>

#include <stdexcept>

namespace tamsel {
namespace {

// Qt's largest window size: no maximum.
constexpr int kNoLimit = (1 << 24) - 1;

}  // namespace

QtWindowManager::QtWindowManager(QObject *parent) : WindowManager(parent) {}

QtWindowManager::~QtWindowManager()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void QtWindowManager::attachWindow(QWindow *window)
{
    // The old window is unhooked first: its activation changes would otherwise still run the
    // lambda below, which looks at the new window. A window already destroyed has left m_window
    // null and needs nothing.
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_active);
    }
    m_window = window;
    if (!window)
        return;
    window->installEventFilter(this);
    // activeChanged comes on gaining and on losing activity; only the gain is passed on.
    m_active = connect(window, &QWindow::activeChanged, this, [this] {
        if (m_window && m_window->isActive())
            emit focused();
    });
    // Sent after m_window is set, because waitUntilReadyToShow() checks it on waking. Detaching
    // with null has returned above without a signal.
    emit windowAttached();
}

QWindow &QtWindowManager::window() const
{
    if (!m_window)
        throw std::runtime_error("no main window");
    return *m_window;
}

QCoro::Task<> QtWindowManager::ensureInitialized()
{
    co_return;
}

QCoro::Task<> QtWindowManager::waitUntilReadyToShow()
{
    // The main window is created late in start-up; the set-up waits for it.
    while (!m_window)
        co_await qCoro(this, &QtWindowManager::windowAttached);
}

bool QtWindowManager::eventFilter(QObject *watched, QEvent *event)
{
    // Ignoring the event refuses the close, and returning true keeps it from the window's own
    // handling; what follows is up to whoever hears closeRequested().
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        event->ignore();
        emit closeRequested();
        return true;
    }
    return WindowManager::eventFilter(watched, event);
}

void QtWindowManager::setTitleBarHidden(bool hidden)
{
    window().setFlag(Qt::FramelessWindowHint, hidden);
}

bool QtWindowManager::isFullScreen() const
{
    return window().windowStates() & Qt::WindowFullScreen;
}

void QtWindowManager::setFullScreen(bool fullScreen)
{
    QWindow &w = window();
    // Only the full-screen bit changes, so a window that was maximized is still marked so when it
    // leaves full screen.
    w.setWindowStates(fullScreen ? (w.windowStates() | Qt::WindowFullScreen)
                                 : (w.windowStates() & ~Qt::WindowFullScreen));
}

bool QtWindowManager::isMaximized() const
{
    return window().windowStates() & Qt::WindowMaximized;
}

bool QtWindowManager::isMinimized() const
{
    return window().windowStates() & Qt::WindowMinimized;
}

void QtWindowManager::maximize()
{
    window().showMaximized();
}

void QtWindowManager::restore()
{
    QWindow &w = window();
    // A hidden window keeps hidden: only its state goes back to normal.
    if (w.isVisible())
        w.showNormal();
    else
        w.setWindowStates(Qt::WindowNoState);
}

void QtWindowManager::minimize()
{
    window().showMinimized();
}

void QtWindowManager::setSize(QSize size)
{
    window().resize(size);
}

void QtWindowManager::center()
{
    QWindow &w = window();
    QScreen *screen = w.screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Half of the free space goes on each side. With an area of 1920 × 1040 starting at (0, 40), a
    // 1000 × 700 window lands at (460, 210).
    w.setPosition(area.x() + (area.width() - w.width()) / 2, area.y() + (area.height() - w.height()) / 2);
}

void QtWindowManager::setMinimumSize(QSize size)
{
    window().setMinimumSize(size);
}

void QtWindowManager::setMaximumSize(QSize size)
{
    window().setMaximumSize(size);
}

void QtWindowManager::setBackgroundColor(QColor colour)
{
    m_background = colour;
}

void QtWindowManager::setSkipTaskbar(bool skip)
{
    m_skipTaskbar = skip;
}

void QtWindowManager::setTitle(const QString &title)
{
    window().setTitle(title);
}

void QtWindowManager::setResizable(bool resizable)
{
    QWindow &w = window();
    // Both cases overwrite the limits from setMinimumSize() and setMaximumSize(). A fixed window
    // is held at the size it has at this moment, so setSize() has to come before.
    if (resizable) {
        w.setMinimumSize(QSize(0, 0));
        w.setMaximumSize(QSize(kNoLimit, kNoLimit));
    } else {
        w.setMinimumSize(w.size());
        w.setMaximumSize(w.size());
    }
}

void QtWindowManager::setPreventClose(bool prevent)
{
    // Called only for its exception: without a window the flag stays as it was.
    window();
    m_preventClose = prevent;
}

void QtWindowManager::show()
{
    QWindow &w = window();
    if (w.windowStates() & Qt::WindowMinimized)
        w.showNormal();
    else
        w.show();
}

void QtWindowManager::hide()
{
    window().hide();
}

bool QtWindowManager::isVisible() const
{
    // Answers false without a window, where the other state queries throw.
    return m_window && m_window->isVisible();
}

void QtWindowManager::focus()
{
    QWindow &w = window();
    w.raise();
    w.requestActivate();
}

void QtWindowManager::startDragging()
{
    QWindow &w = window();
    if (!(w.windowStates() & Qt::WindowFullScreen))
        w.startSystemMove();
}

}  // namespace tamsel
