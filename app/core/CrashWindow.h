#pragma once

#include "util/Clock.h"

#include <optional>

namespace tamsel {

// Counts quick crashes of the core; three within five minutes of each other
// hold further starts back until the window has passed.
class CrashWindow {
public:
    static constexpr int kLimit = 3;
    static constexpr Millis kWindow{300'000};

    explicit CrashWindow(const Clock &clock) : m_clock(clock) {}

    // Resets first when the last crash lies a whole window back.
    bool isTripped();
    void recordCrash();
    void reset();
    int count() const { return m_count; }

private:
    const Clock &m_clock;
    int m_count = 0;
    std::optional<qint64> m_lastCrashMs;
};

}  // namespace tamsel
