/*
 * Supplies time and timers from the system or from a clock moved by hand, and the coroutine waits
 * built on them. sleep() asks its clock for a timer whose callback resumes the coroutine, so it
 * follows whichever clock it is called on, while nextTick() goes through Qt's event loop.
 * ManualClock keeps its running timers in a queue ordered by deadline, which starting and stopping
 * edit and advance() works off.
 */
#include "util/Clock.h"

#include <QCoreApplication>
#include <QTimer>

namespace tamsel {
namespace {

class QtTimer final : public Timer {
public:
    QtTimer() : m_timer(new QTimer), m_firing(std::make_shared<bool>(false))
    {
        m_timer->setTimerType(Qt::PreciseTimer);
    }
    ~QtTimer() override
    {
        m_timer->stop();
        m_timer->disconnect();
        // Inside its own time-out the timer must outlive the signal, so the loop frees it;
        // otherwise free it now, since no loop may run again (a timer dropped at exit).
        if (*m_firing)
            m_timer->deleteLater();
        else
            delete m_timer;
    }

    void start(Millis interval, bool repeat, std::function<void()> onTimeout) override
    {
        m_timer->stop();
        m_timer->disconnect();
        m_timer->setSingleShot(!repeat);
        // The flag is shared and held by the lambda, because fn may destroy this QtTimer and the
        // flag is still written afterwards.
        QObject::connect(m_timer, &QTimer::timeout, [fn = std::move(onTimeout), firing = m_firing] {
            *firing = true;
            fn();
            *firing = false;
        });
        m_timer->start(interval);
    }
    void stop() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    QTimer *m_timer;
    std::shared_ptr<bool> m_firing;
};

struct SleepAwaiter {
    Clock &clock;
    Millis duration;
    // Lives in the sleeping coroutine's frame, so when the sleep ends the timer is destroyed
    // inside its own callback.
    std::shared_ptr<Timer> timer;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        timer = clock.createTimer();
        timer->start(duration, false, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

struct TickAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<> Clock::sleep(Millis duration)
{
    SleepAwaiter awaiter{*this, duration, nullptr};  // named: g++ 12 double-destroys temporaries here
    co_await awaiter;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

std::unique_ptr<Timer> SystemClock::createTimer()
{
    return std::make_unique<QtTimer>();
}

QDateTime OffsetClock::now() const
{
    return m_system.now().addMSecs(m_offsetMs);
}

std::unique_ptr<Timer> OffsetClock::createTimer()
{
    return m_system.createTimer();
}

class ManualClock::ManualTimer final : public Timer {
public:
    explicit ManualTimer(ManualClock *clock) : m_clock(clock) {}
    ~ManualTimer() override
    {
        if (m_clock)
            m_clock->unschedule(this);
    }
    void start(Millis interval, bool repeat, std::function<void()> onTimeout) override
    {
        // Leaves the queue before the new deadline is entered, so that one timer never has two
        // entries.
        stop();
        m_interval = interval;
        m_repeat = repeat;
        m_callback = std::move(onTimeout);
        if (m_clock)
            m_clock->schedule(this, m_clock->m_nowMs + interval.count());
    }
    void stop() override
    {
        if (m_clock && m_active)
            m_clock->unschedule(this);
        m_active = false;
    }
    bool isActive() const override { return m_active; }

    ManualClock *m_clock;
    Millis m_interval{0};
    bool m_repeat = false;
    bool m_active = false;
    std::function<void()> m_callback;
};

ManualClock::ManualClock(QDateTime start) : m_nowMs(start.toMSecsSinceEpoch()) {}

ManualClock::~ManualClock()
{
    for (auto &[key, timer] : m_queue) {
        timer->m_clock = nullptr;
        timer->m_active = false;
    }
}

QDateTime ManualClock::now() const
{
    return QDateTime::fromMSecsSinceEpoch(m_nowMs);
}

std::unique_ptr<Timer> ManualClock::createTimer()
{
    return std::make_unique<ManualTimer>(this);
}

void ManualClock::setNow(const QDateTime &now)
{
    // Fires nothing and leaves deadlines as they are; a timer now overdue waits for the next
    // advance(), even one of zero.
    m_nowMs = now.toMSecsSinceEpoch();
}

void ManualClock::schedule(ManualTimer *timer, qint64 deadline)
{
    timer->m_active = true;
    // The sequence number breaks ties: two timers due at the same moment fire in the order they
    // were scheduled.
    m_queue.emplace(std::make_pair(deadline, m_sequence++), timer);
}

void ManualClock::unschedule(ManualTimer *timer)
{
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->second == timer)
            it = m_queue.erase(it);
        else
            ++it;
    }
    timer->m_active = false;
}

// A repeating 100 ms timer started at 0 fires at 100 and 200 under advance(250) and is then queued
// for 300; now() shows the deadline during each callback and 250 at the end.
void ManualClock::advance(Millis duration)
{
    const qint64 target = m_nowMs + duration.count();
    while (!m_queue.empty() && m_queue.begin()->first.first <= target) {
        auto it = m_queue.begin();
        ManualTimer *timer = it->second;
        // Time does not step back here: once setNow() has jumped past a deadline, the overdue
        // timer fires at the present time.
        m_nowMs = std::max(m_nowMs, it->first.first);
        m_queue.erase(it);
        timer->m_active = false;
        auto callback = timer->m_callback;
        // Queued again before the callback, so that a stop() inside it cancels the next shot. The
        // minimum of one millisecond keeps a zero interval from falling due at the same instant
        // forever.
        if (timer->m_repeat)
            schedule(timer, m_nowMs + std::max<qint64>(1, timer->m_interval.count()));
        // The callback may destroy the timer; it holds its own copy of the function.
        if (callback)
            callback();
    }
    m_nowMs = target;
}

int ManualClock::pendingTimers() const
{
    return int(m_queue.size());
}

QCoro::Task<> nextTick()
{
    TickAwaiter awaiter;
    co_await awaiter;
}

}  // namespace tamsel
