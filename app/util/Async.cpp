/*
 * Suspends coroutines on a gate until it opens or a time-out comes, and runs tasks nobody awaits.
 * A wait on a closed gate lists a shared waiter and arms a timer; open(), the timer or the gate's
 * destructor resumes it, and the first of them decides the result. waitUntil builds on this,
 * rechecking a condition after each wake.
 */
#include "util/Async.h"

namespace tamsel {

struct OneShotGate::Waiter {
    std::coroutine_handle<> handle;
    std::unique_ptr<Timer> timer;
    bool resumed = false;
    bool opened = false;

    void resume(bool viaOpen)
    {
        if (resumed)
            return;
        resumed = true;
        opened = viaOpen;
        if (timer)
            timer->stop();
        handle.resume();
    }
};

namespace {

struct GateAwaiter {
    std::shared_ptr<OneShotGate::Waiter> waiter;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { waiter->handle = h; }
    bool await_resume() const noexcept { return waiter->opened; }
};

}  // namespace

OneShotGate::OneShotGate(Clock &clock, bool open) : m_clock(clock), m_open(open) {}

OneShotGate::~OneShotGate()
{
    // Nobody may wait forever on a gate that is gone: let the waiters time out now.
    auto waiters = std::move(m_waiters);
    for (auto &w : waiters)
        w->resume(false);
}

void OneShotGate::open()
{
    m_open = true;
    // Taken out of the member first, since a resumed coroutine may call wait() again and add to
    // the list during the loop.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto &w : waiters)
        w->resume(true);
}

void OneShotGate::close()
{
    m_open = false;
}

QCoro::Task<bool> OneShotGate::wait(Millis timeout)
{
    if (m_open)
        co_return true;
    auto waiter = std::make_shared<Waiter>();
    waiter->timer = m_clock.createTimer();
    // Weak, because the waiter owns the timer and a shared pointer in the timer's callback would
    // close a cycle.
    std::weak_ptr<Waiter> weak = waiter;
    m_waiters.push_back(waiter);
    waiter->timer->start(timeout, false, [this, weak] {
        auto w = weak.lock();
        if (!w)
            return;
        std::erase(m_waiters, w);
        w->resume(false);
    });
    GateAwaiter awaiter{waiter};  // named: see SingleFlight::run
    co_return co_await awaiter;
}

QCoro::Task<bool> waitUntil(Clock &clock, std::shared_ptr<OneShotGate> gate, std::function<bool()> done, Millis limit)
{
    const qint64 deadline = clock.nowMs() + limit.count();
    while (!done()) {
        const qint64 left = deadline - clock.nowMs();
        if (left <= 0)
            co_return false;
        // An open gate would let wait() return at once and the loop spin. Its result is ignored,
        // as done() is checked again after a time-out too. With a limit of 500 ms and a fruitless
        // opening after 200, the next wait gets 300.
        gate->close();
        co_await gate->wait(Millis(left));
    }
    co_return true;
}

void openLater(QObject *context, const std::shared_ptr<OneShotGate> &gate)
{
    std::weak_ptr<OneShotGate> weak = gate;
    QMetaObject::invokeMethod(
        context,
        [weak] {
            if (auto g = weak.lock())
                g->open();
        },
        Qt::QueuedConnection);
}

namespace {

// The coroutine frame owns both arguments, so they outlive the call that started it.
QCoro::Task<> detachedRunner(QCoro::Task<> task, QString prefix)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        appLog(prefix + errorText(e));
    } catch (...) {
        appLog(prefix + QStringLiteral("unknown error"));
    }
}

}  // namespace

void runDetached(QCoro::Task<> task, QString failurePrefix)
{
    detachedRunner(std::move(task), std::move(failurePrefix));
}

}  // namespace tamsel
