#pragma once

#include <QDateTime>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>

namespace tamsel {

using Millis = std::chrono::milliseconds;

// A timer owned by whoever created it; stopping or destroying it cancels it.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(Millis interval, bool repeat, std::function<void()> onTimeout) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Time and timers behind one seam, so that long waits can be tested quickly.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual std::unique_ptr<Timer> createTimer() = 0;

    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    // Completes after the given time.
    QCoro::Task<> sleep(Millis duration);
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::unique_ptr<Timer> createTimer() override;
};

// System time moved on by an adjustable offset, while timers keep real time: a
// running core can be shown minutes passing without waiting for them.
class OffsetClock final : public Clock {
public:
    QDateTime now() const override;
    std::unique_ptr<Timer> createTimer() override;
    void advance(Millis duration) { m_offsetMs += duration.count(); }

private:
    SystemClock m_system;
    qint64 m_offsetMs = 0;
};

// A clock that only moves when told to; timers fire in deadline order as it moves.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
    ~ManualClock() override;

    QDateTime now() const override;
    std::unique_ptr<Timer> createTimer() override;

    void setNow(const QDateTime &now);
    // Moves time forward, firing every timer that falls due on the way.
    void advance(Millis duration);
    int pendingTimers() const;

private:
    class ManualTimer;
    void schedule(ManualTimer *timer, qint64 deadline);
    void unschedule(ManualTimer *timer);

    qint64 m_nowMs;
    std::multimap<std::pair<qint64, quint64>, ManualTimer *> m_queue;
    quint64 m_sequence = 0;
};

// Resumes the caller on a later turn of the event loop.
QCoro::Task<> nextTick();

}  // namespace tamsel
