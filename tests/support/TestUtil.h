#pragma once

#include "util/Text.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace testutil {

using namespace std::chrono_literals;

class Timeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {

template<typename T>
struct RunState {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    QEventLoop *loop = nullptr;
};

template<typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<RunState<T>> state)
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
    if (state->loop)
        state->loop->quit();
}

}  // namespace detail

// Runs a coroutine on a local event loop to its end: returns its value,
// rethrows its exception, and throws Timeout instead of hanging.
template<typename T>
T runSync(QCoro::Task<T> task, std::chrono::milliseconds limit = 20s)
{
    auto state = std::make_shared<detail::RunState<T>>();
    detail::drive(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(limit);
        loop.exec();
        state->loop = nullptr;
        if (!state->done)
            throw Timeout("coroutine did not finish in time");
    }
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Spins the event loop until the condition holds or the limit passes.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = 10s);
void processEvents(std::chrono::milliseconds duration = 0ms);

// Local-time rules run under a fixed zone while it lives (child processes inherit it).
struct FixedZone {
    explicit FixedZone(const char *tz)
    {
        if (const char *old = std::getenv("TZ"))
            previous = old;
        qputenv("TZ", tz);
        tzset();
    }
    ~FixedZone()
    {
        if (previous)
            qputenv("TZ", previous->c_str());
        else
            qunsetenv("TZ");
        tzset();
    }
    FixedZone(const FixedZone &) = delete;
    FixedZone &operator=(const FixedZone &) = delete;
    std::optional<std::string> previous;
};

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &content);

struct CommandResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs a program with arguments (no shell), feeding `input` on its standard input; the
// event loop turns while it runs. The exit code is -1 for a crash or a program killed at 30 s.
CommandResult runCommand(const QString &program, const QStringList &args, const QByteArray &input = {});

}  // namespace testutil
