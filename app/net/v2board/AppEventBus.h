#pragma once

#include <QString>

#include <functional>
#include <map>

namespace tamsel {

enum class SubscriptionEventType { purchased, tokenExpired };

// "SubscriptionEventType.tokenExpired"
QString enumText(SubscriptionEventType type);
// "tokenExpired"
QString valueName(SubscriptionEventType type);

struct AppEvent {
    SubscriptionEventType type;
};

// The application-wide broadcast of events; an event sent while nobody
// listens is lost. Made once by start-up and handed to whoever sends or listens.
class AppEventBus {
public:
    using Listener = std::function<void(const AppEvent &)>;

    // The returned id ends the subscription.
    int subscribe(Listener listener);
    void unsubscribe(int id);
    void send(const AppEvent &event);

private:
    std::map<int, Listener> m_listeners;
    int m_nextId = 1;
};

}  // namespace tamsel
