/*
 * Counts down in one-second steps and calls the owner's callback at the start and after each step.
 * The clock is held by reference and must outlive this object.
 */
#include "screens/auth/SendCountdown.h"

namespace tamsel {

SendCountdown::SendCountdown(Clock &clock, std::function<void()> changed)
    : m_clock(clock), m_changed(std::move(changed))
{}

void SendCountdown::start(int seconds)
{
    m_seconds = seconds;
    if (!m_timer)
        m_timer = m_clock.createTimer();
    m_timer->start(std::chrono::seconds(1), false, [this] { tick(); });
    m_changed();
}

void SendCountdown::tick()
{
    if (m_seconds <= 0)
        return;
    --m_seconds;
    // start(3) reports 3, 2, 1 and 0; at 0 no timer follows.
    if (m_seconds > 0)
        m_timer->start(std::chrono::seconds(1), false, [this] { tick(); });
    m_changed();
}

}  // namespace tamsel
