#pragma once

#include "platform/WindowManager.h"

#include <QStringList>

namespace tamsel {

// A window manager that drives no window: it only remembers what it was asked,
// and keeps the window it was given as it is (a shown window stays shown).
// calls() holds the user-visible operations ("show", "hide", "focus",
// "minimize", "maximize", "restore", "startDragging", "skipTaskbar:true|false");
// operations() holds every operation, the set-up ones too ("size:400x700").
class RecordingWindowManager : public WindowManager {
    Q_OBJECT
public:
    explicit RecordingWindowManager(QObject *parent = nullptr) : WindowManager(parent) {}

    QStringList calls() const { return m_calls; }
    QStringList operations() const { return m_operations; }
    void clear();

    // The states the next set-up finds.
    bool fullScreen = false;
    bool maximized = false;
    bool minimized = false;
    bool visible = false;
    bool skipTaskbar = false;
    bool preventClose = false;
    // These operations throw, as on a window that went away ("size", "show").
    QStringList failing;
    // Until set, waitUntilReadyToShow waits.
    bool ready = true;
    void setReady();

    // Raises the window's events as the system would.
    void systemClose();
    void systemFocus();

    void attachWindow(QWindow *window) override;
    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> waitUntilReadyToShow() override;
    void setTitleBarHidden(bool hidden) override;
    bool isFullScreen() const override { return fullScreen; }
    void setFullScreen(bool on) override;
    bool isMaximized() const override { return maximized; }
    bool isMinimized() const override { return minimized; }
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
    bool isVisible() const override { return visible; }
    void focus() override;
    void startDragging() override;

signals:
    void becameReady();

private:
    void call(const QString &name);
    void operation(const QString &name);

    QStringList m_calls;
    QStringList m_operations;
};

}  // namespace tamsel
