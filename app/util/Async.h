#pragma once

#include "util/Clock.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tamsel {

// QCoro 0.8 moves from an lvalue given to co_return (its return_value takes
// U&& and std::moves it). Returning a member must go through a copy.
template<typename T>
T copyOf(const T &value)
{
    return value;
}

namespace detail {

template<typename T>
struct SharedResult {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish()
    {
        done = true;
        auto pending = std::move(waiters);
        waiters.clear();
        for (auto h : pending)
            h.resume();
    }
};

template<typename T>
struct SharedResultAwaiter {
    std::shared_ptr<SharedResult<T>> state;

    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
    T await_resume() const
    {
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>)
            return *state->value;
    }
};

}  // namespace detail

// One run of an operation shared by every caller that arrives while it runs:
// each awaiter gets the same result (or the same exception). A call after the
// run has finished starts a new run.
template<typename T>
class SingleFlight {
public:
    using Starter = std::function<QCoro::Task<T>()>;

    QCoro::Task<T> run(Starter start)
    {
        std::shared_ptr<detail::SharedResult<T>> state = m_slot->current;
        if (!state) {
            state = std::make_shared<detail::SharedResult<T>>();
            m_slot->current = state;
            drive(state, start(), m_slot);
        }
        // A named awaiter: g++ 12 destroys a temporary in a co_await expression twice.
        detail::SharedResultAwaiter<T> awaiter{state};
        if constexpr (std::is_void_v<T>)
            co_await awaiter;
        else
            co_return co_await awaiter;
    }

    bool isRunning() const { return m_slot->current != nullptr; }

    // Gives the run in flight's waiters `value` now and forgets the run; the run
    // itself goes on to its end unobserved, and the next call starts anew.
    template<typename U = T>
    requires(!std::is_void_v<U>) void abandon(U value)
    {
        std::shared_ptr<detail::SharedResult<T>> state = std::exchange(m_slot->current, nullptr);
        if (!state || state->done)
            return;
        state->value = std::move(value);
        state->finish();
    }

private:
    // Shared with the driver, which clears it even if this object went away.
    struct Slot {
        std::shared_ptr<detail::SharedResult<T>> current;
    };

    static QCoro::Task<> drive(std::shared_ptr<detail::SharedResult<T>> state, QCoro::Task<T> task,
                               std::shared_ptr<Slot> slot)
    {
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value = true;
            } else {
                value = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (slot->current == state)
            slot->current.reset();
        // An abandoned run has given its waiters their value already.
        if (state->done)
            co_return;
        state->value = std::move(value);
        state->error = error;
        state->finish();
    }

    std::shared_ptr<Slot> m_slot = std::make_shared<Slot>();
};

// A gate that waiters pass once it is open; a wait may give up after a time-out.
class OneShotGate {
public:
    explicit OneShotGate(Clock &clock, bool open = false);
    ~OneShotGate();

    void open();
    void close();
    bool isOpen() const { return m_open; }

    // True when the gate opened (or was open), false when the time-out came first.
    QCoro::Task<bool> wait(Millis timeout);

    struct Waiter;

private:
    Clock &m_clock;
    bool m_open;
    std::vector<std::shared_ptr<Waiter>> m_waiters;
};

// Runs operations one after another in the order they were handed over, each
// to its end (or its exception) before the next one starts.
class SerialQueue {
public:
    template<typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> start)
    {
        std::shared_ptr<detail::SharedResult<void>> previous = m_last;
        auto mine = std::make_shared<detail::SharedResult<void>>();
        m_last = mine;
        if (previous) {
            // Named: g++ 12 destroys a temporary in a co_await expression twice.
            detail::SharedResultAwaiter<void> awaiter{previous};
            co_await awaiter;
        }
        std::optional<T> result;
        try {
            result = co_await start();
        } catch (...) {
            mine->finish();
            throw;
        }
        mine->finish();
        co_return std::move(*result);
    }

    // Ends when every operation handed over so far has ended.
    QCoro::Task<> idle()
    {
        if (std::shared_ptr<detail::SharedResult<void>> last = m_last) {
            detail::SharedResultAwaiter<void> awaiter{last};
            co_await awaiter;
        }
    }

private:
    std::shared_ptr<detail::SharedResult<void>> m_last;
};

// Waits until `done` holds, checking again whenever the gate opens; false when
// `limit` passes first. The gate is the caller's "something changed" signal.
QCoro::Task<bool> waitUntil(Clock &clock, std::shared_ptr<OneShotGate> gate, std::function<bool()> done, Millis limit);

// Opens the gate on a later turn of the loop, so that a waiter resumes outside
// the signal that reported the change; nothing happens once `context` or the gate is gone.
void openLater(QObject *context, const std::shared_ptr<OneShotGate> &gate);

// Runs a task to its end without anyone awaiting it; a failure is logged as
// prefix + error text and never escapes.
void runDetached(QCoro::Task<> task, QString failurePrefix);

template<typename T>
void runDetached(QCoro::Task<T> task, QString failurePrefix)
{
    runDetached([](QCoro::Task<T> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task)),
                std::move(failurePrefix));
}

}  // namespace tamsel
