#pragma once

#include "util/Json.h"

#include <QObject>
#include <QString>

namespace tamsel {

// The "window_ext" channel: what the host reports about the window from
// outside the application (another start woke it, the taskbar came back, the
// system asks the program to end). The host posts; the desktop side listens.
class WindowExtEvents : public QObject {
    Q_OBJECT
public:
    static inline const QString kChannelName = QStringLiteral("window_ext");

    explicit WindowExtEvents(QObject *parent = nullptr) : QObject(parent) {}

    void post(const QString &method, const Json &arguments = nullptr) { emit called(method, arguments); }

signals:
    void called(const QString &method, const tamsel::Json &arguments);
};

}  // namespace tamsel
