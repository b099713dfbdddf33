#pragma once

#include "platform/WindowManager.h"

#include <QPointer>
#include <QWindow>

namespace tamsel {

// The window manager over the main window of this process. The system here
// has no taskbar call, so skip-taskbar is only remembered; the background
// stays the opaque one the view paints, as there may be no compositor.
class QtWindowManager : public WindowManager {
    Q_OBJECT
public:
    explicit QtWindowManager(QObject *parent = nullptr);
    ~QtWindowManager() override;

    bool skipsTaskbar() const { return m_skipTaskbar; }
    QColor backgroundColor() const { return m_background; }

    void attachWindow(QWindow *window) override;
    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> waitUntilReadyToShow() override;
    void setTitleBarHidden(bool hidden) override;
    bool isFullScreen() const override;
    void setFullScreen(bool fullScreen) override;
    bool isMaximized() const override;
    bool isMinimized() const override;
    void maximize() override;
    void restore() override;
    void minimize() override;
    void setSize(QSize size) override;
    void center() override;
    void setMinimumSize(QSize size) override;
    void setMaximumSize(QSize size) override;
    void setBackgroundColor(QColor colour) override;
    void setSkipTaskbar(bool skip) override;
    void setTitle(const QString &title) override;
    void setResizable(bool resizable) override;
    void setPreventClose(bool prevent) override;
    void show() override;
    void hide() override;
    bool isVisible() const override;
    void focus() override;
    void startDragging() override;

signals:
    void windowAttached();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWindow &window() const;

    QPointer<QWindow> m_window;
    QMetaObject::Connection m_active;
    bool m_preventClose = false;
    bool m_skipTaskbar = false;
    QColor m_background;
};

}  // namespace tamsel
