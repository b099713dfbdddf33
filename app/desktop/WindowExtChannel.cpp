/*
 * Receives window events and hands each one to the registered listeners by its method name.
 */
#include "desktop/WindowExtChannel.h"

#include "platform/WindowExtEvents.h"

#include <algorithm>

namespace tamsel {

WindowExtChannel::WindowExtChannel(WindowExtEvents &events, QObject *parent) : QObject(parent)
{
    connect(&events, &WindowExtEvents::called, this, &WindowExtChannel::handleCall);
}

// Null and repeated listeners are ignored, so each hears an event once. The pointers are not
// owned: a listener must be removed before it is destroyed.
void WindowExtChannel::addListener(WindowExtListener *listener)
{
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void WindowExtChannel::removeListener(WindowExtListener *listener)
{
    std::erase(m_listeners, listener);
}

void WindowExtChannel::handleCall(const QString &method, const Json &)
{
    // A listener may remove itself while it is called.
    const std::vector<WindowExtListener *> listeners = m_listeners;
    // Because of the copy, a listener removed during this loop is still called for this event and
    // must stay alive until it ends.
    for (WindowExtListener *listener : listeners) {
        if (method == u"taskbarCreated")
            listener->onTaskbarCreated();
        else if (method == u"shouldTerminate")
            listener->onShouldTerminate();
        else if (method == u"windowWokenUp")
            listener->onWindowWokenUp();
        else if (method == u"windowActivated")
            listener->onWindowActivated();
    }
}

}  // namespace tamsel
