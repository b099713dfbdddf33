#include "screens/auth/CodeCountdown.h"

namespace tamsel {

CodeCountdown::CodeCountdown(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

CodeCountdown::~CodeCountdown() = default;

void CodeCountdown::start()
{
    m_remaining = kSeconds;
    emit remainingChanged();
    scheduleTick();
}

void CodeCountdown::scheduleTick()
{
    // A fresh one-shot timer each second, as the design's chain of delays;
    // replacing the pending one cancels it.
    m_timer = m_clock.createTimer();
    m_timer->start(kTick, false, [this] { tick(); });
}

void CodeCountdown::tick()
{
    if (m_remaining <= 0)
        return;
    --m_remaining;
    emit remainingChanged();
    if (m_remaining > 0)
        scheduleTick();
}

}  // namespace tamsel
