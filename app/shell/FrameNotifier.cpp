#include "shell/FrameNotifier.h"

#include <QQuickWindow>

namespace tamsel {

void FrameNotifier::attach(QQuickWindow *window)
{
    QObject::disconnect(m_connection);
    m_window = window;
    if (!window)
        return;
    // The threaded render loop swaps on its own thread: come back to this one.
    m_connection = connect(window, &QQuickWindow::frameSwapped, this, &FrameNotifier::frameShown, Qt::QueuedConnection);
    if (!m_pending.empty())
        window->update();
}

void FrameNotifier::afterNextFrame(std::function<void()> callback)
{
    m_pending.push_back(std::move(callback));
    // Without a change nothing would be drawn, and the callback would wait.
    if (m_window)
        m_window->update();
}

void FrameNotifier::frameShown()
{
    auto due = std::move(m_pending);
    m_pending.clear();
    for (auto &callback : due)
        callback();
}

}  // namespace tamsel
