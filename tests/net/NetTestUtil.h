#pragma once

#include "support/TestUtil.h"
#include "util/Clock.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace testnet {

using namespace std::chrono_literals;

// A coroutine started now whose end a test waits for later, while it moves
// clocks and servers in between.
template<typename T>
class Pending {
public:
    explicit Pending(QCoro::Task<T> task) : m_state(std::make_shared<State>()) { drive(std::move(task), m_state); }

    bool done() const { return m_state->done; }

    // Waits for the end (spinning the event loop), then gives the value or rethrows.
    T result(std::chrono::milliseconds limit = 20s)
    {
        if (!testutil::waitUntil([this] { return m_state->done; }, limit))
            throw testutil::Timeout("pending coroutine did not finish in time");
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_state->value);
    }

    // The exception it ended with, or nothing.
    std::exception_ptr error(std::chrono::milliseconds limit = 20s)
    {
        if (!testutil::waitUntil([this] { return m_state->done; }, limit))
            throw testutil::Timeout("pending coroutine did not finish in time");
        return m_state->error;
    }

private:
    struct State {
        bool done = false;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
    };

    static QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                state->value = co_await std::move(task);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> m_state;
};

template<typename T>
Pending<T> startTask(QCoro::Task<T> task)
{
    return Pending<T>(std::move(task));
}

// A gate coroutines wait at until the test opens it.
class Latch {
public:
    QCoro::Task<> wait();
    void open();
    bool isOpen() const { return m_open; }
    qsizetype waiting() const { return qsizetype(m_waiters.size()); }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// A local port nobody listens on: connections are refused.
quint16 closedPort();

// The exception's text, for EXPECT lines.
QString errorMessage(std::exception_ptr error);

}  // namespace testnet
