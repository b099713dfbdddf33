#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tamsel {

// A value that one side sets and coroutines wait for, such as a dialog's
// answer. Cancelling resumes the waiters with nothing, so that an owner that
// goes away does not leave them suspended forever.
template<typename T>
class Completion {
    struct State {
        bool done = false;
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        std::optional<T> await_resume() const { return state->value; }
    };

    ~Completion() { cancel(); }

    // A fresh round: later waiters wait for the next value.
    void reset()
    {
        if (!m_state->done)
            return;
        m_state = std::make_shared<State>();
    }
    bool isPending() const { return !m_state->done; }

    void complete(T value) { finish(std::move(value)); }
    void cancel() { finish(std::nullopt); }

    // co_await the result of this; it must be a named variable (see SingleFlight::run).
    Awaiter wait() const { return Awaiter{m_state}; }

private:
    void finish(std::optional<T> value)
    {
        auto state = m_state;
        if (state->done)
            return;
        state->done = true;
        state->value = std::move(value);
        auto pending = std::move(state->waiters);
        state->waiters.clear();
        for (auto h : pending)
            h.resume();
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace tamsel
