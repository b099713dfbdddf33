#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QQuickWindow;

namespace tamsel {

// Runs callbacks once after the next frame of the main window. Callbacks
// asked for before the window exists wait for its first frame.
class FrameNotifier : public QObject {
    Q_OBJECT
public:
    explicit FrameNotifier(QObject *parent = nullptr) : QObject(parent) {}

    void attach(QQuickWindow *window);
    void afterNextFrame(std::function<void()> callback);

    // A frame has been shown: runs what waited for it.
    void frameShown();

private:
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_connection;
    std::vector<std::function<void()>> m_pending;
};

}  // namespace tamsel
