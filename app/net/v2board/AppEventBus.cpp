/*
 * Delivers an event by direct calls, before send returns, to the listeners registered at that
 * moment, and gives event types their text names.
 */
#include "net/v2board/AppEventBus.h"

namespace tamsel {

QString valueName(SubscriptionEventType type)
{
    switch (type) {
    case SubscriptionEventType::purchased:
        return QStringLiteral("purchased");
    case SubscriptionEventType::tokenExpired:
        return QStringLiteral("tokenExpired");
    }
    return {};
}

QString enumText(SubscriptionEventType type)
{
    return QStringLiteral("SubscriptionEventType.") + valueName(type);
}

int AppEventBus::subscribe(Listener listener)
{
    const int id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void AppEventBus::unsubscribe(int id)
{
    m_listeners.erase(id);
}

void AppEventBus::send(const AppEvent &event)
{
    // A listener may unsubscribe while it runs.
    const auto listeners = m_listeners;
    // A listener removed during this round may still be called; one added waits for the next send.
    for (const auto &[id, listener] : listeners)
        listener(event);
}

}  // namespace tamsel
