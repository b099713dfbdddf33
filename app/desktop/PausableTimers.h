#pragma once

namespace tamsel {

// The main loop's timers that stop while the window is hidden to the tray.
class PausableTimers {
public:
    virtual ~PausableTimers() = default;
    virtual void pauseTimers() = 0;
    virtual void resumeTimers() = 0;
};

// Counts the pauses and resumptions instead of touching any timer.
class CountingTimers final : public PausableTimers {
public:
    void pauseTimers() override { ++paused; }
    void resumeTimers() override { ++resumed; }

    int paused = 0;
    int resumed = 0;
};

}  // namespace tamsel
