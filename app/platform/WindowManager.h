#pragma once

#include <QColor>
#include <QObject>
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

class QWindow;

namespace tamsel {

// The application's one top-level window as the views and the desktop
// services drive it. Operations act at once; one that cannot be carried out
// (no window yet) throws.
class WindowManager : public QObject {
    Q_OBJECT
public:
    explicit WindowManager(QObject *parent = nullptr) : QObject(parent) {}

    // The window the manager drives from now on; start-up hands it the main window.
    virtual void attachWindow(QWindow *window) = 0;
    virtual QCoro::Task<> ensureInitialized() = 0;
    // Completes once there is a window to set up and show.
    virtual QCoro::Task<> waitUntilReadyToShow() = 0;

    virtual void setTitleBarHidden(bool hidden) = 0;
    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isMinimized() const = 0;
    virtual void maximize() = 0;
    // Back to the normal state from minimised or maximised.
    virtual void restore() = 0;
    virtual void minimize() = 0;
    virtual void setSize(QSize size) = 0;
    // Centres the window on the available area of its screen.
    virtual void center() = 0;
    virtual void setMinimumSize(QSize size) = 0;
    virtual void setMaximumSize(QSize size) = 0;
    virtual void setBackgroundColor(QColor colour) = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual void setResizable(bool resizable) = 0;
    // With prevent-close on, a close from the system emits closeRequested instead of closing.
    virtual void setPreventClose(bool prevent) = 0;
    // Shows the window, in its normal state when it was minimised.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    // Raises the window and asks for the keyboard focus.
    virtual void focus() = 0;
    // Lets the system move the window with the pointer; nothing in full screen.
    virtual void startDragging() = 0;

signals:
    // The system asked the window to close while prevent-close was on.
    void closeRequested();
    // The window became the active one.
    void focused();
};

}  // namespace tamsel
