#pragma once

#include "util/Json.h"

#include <QObject>
#include <QString>

#include <vector>

namespace tamsel {

class WindowExtEvents;

// Who hears the "window_ext" events; each does nothing unless it overrides it.
class WindowExtListener {
public:
    virtual ~WindowExtListener() = default;
    virtual void onTaskbarCreated() {}
    virtual void onShouldTerminate() {}
    virtual void onWindowWokenUp() {}
    virtual void onWindowActivated() {}
};

// The application's side of the "window_ext" channel: each call goes to the
// listeners, in the order they were added, by its method name.
class WindowExtChannel : public QObject {
    Q_OBJECT
public:
    explicit WindowExtChannel(WindowExtEvents &events, QObject *parent = nullptr);

    void addListener(WindowExtListener *listener);
    void removeListener(WindowExtListener *listener);
    // Answers no call with a value; an unknown method is ignored.
    void handleCall(const QString &method, const Json &arguments);

private:
    std::vector<WindowExtListener *> m_listeners;
};

}  // namespace tamsel
