#pragma once

#include "util/Clock.h"

#include <functional>
#include <memory>

namespace tamsel {

// The seconds until a verification code may be sent again, counted down by a
// chain of one-second one-shot timers; going away ends the chain.
class SendCountdown {
public:
    static constexpr int kSeconds = 60;

    SendCountdown(Clock &clock, std::function<void()> changed);

    void start(int seconds = kSeconds);
    int seconds() const { return m_seconds; }

private:
    void tick();

    Clock &m_clock;
    std::function<void()> m_changed;
    std::unique_ptr<Timer> m_timer;
    int m_seconds = 0;
};

}  // namespace tamsel
