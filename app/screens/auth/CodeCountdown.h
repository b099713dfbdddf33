#pragma once

#include "util/Clock.h"

#include <QObject>
#include <QQmlEngine>

#include <memory>

namespace tamsel {

// The wait before another verification code may be sent: 60 s after a send,
// counted down by a chain of 1 s one-shot timers on the clock. The page state
// that owns it ends the chain by going away.
class CodeCountdown : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a page's state owns its countdown")
    // Whole seconds left; 0 when a code may be sent.
    Q_PROPERTY(int remaining READ remaining NOTIFY remainingChanged)
public:
    static constexpr int kSeconds = 60;
    static constexpr Millis kTick{1000};

    explicit CodeCountdown(Clock &clock, QObject *parent = nullptr);
    ~CodeCountdown() override;

    // From 60, after a successful send.
    void start();
    int remaining() const { return m_remaining; }

signals:
    void remainingChanged();

private:
    void scheduleTick();
    void tick();

    Clock &m_clock;
    std::unique_ptr<Timer> m_timer;
    int m_remaining = 0;
};

}  // namespace tamsel
