#pragma once

#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace tamsel::cli {

// Runs a task on a local event loop to its end.
template<typename T>
T runToEnd(QCoro::Task<T> task)
{
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        QEventLoop loop;
    };
    State state;
    auto drive = [](QCoro::Task<T> t, State &s) -> QCoro::Task<> {
        try {
            s.value = co_await std::move(t);
        } catch (...) {
            s.error = std::current_exception();
        }
        s.done = true;
        s.loop.quit();
    };
    // Held until the end: the driving coroutine must not be freed while it runs.
    auto driving = drive(std::move(task), state);
    if (!state.done)
        state.loop.exec();
    if (state.error)
        std::rethrow_exception(state.error);
    return std::move(*state.value);
}

}  // namespace tamsel::cli
