/*
 * Holds one process-wide log function behind a mutex, which LogCapture replaces for its lifetime
 * with one that stores the lines.
 */
#include "util/Log.h"

namespace tamsel {
namespace {

std::mutex &logMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<LogFunction> &currentFunction()
{
    static std::shared_ptr<LogFunction> fn;
    return fn;
}

}  // namespace

void appLog(const QString &text)
{
    std::shared_ptr<LogFunction> fn;
    {
        std::lock_guard lock(logMutex());
        // The copied pointer keeps the function alive if another thread replaces it, and calling
        // it after unlocking lets it log or replace itself without deadlock.
        fn = currentFunction();
    }
    if (fn && *fn)
        (*fn)(text);
}

LogFunction setLogFunction(LogFunction fn)
{
    std::lock_guard lock(logMutex());
    auto previous = currentFunction();
    currentFunction() = std::make_shared<LogFunction>(std::move(fn));
    return previous ? *previous : LogFunction{};
}

LogCapture::LogCapture() : m_shared(std::make_shared<Shared>())
{
    // The function shares ownership of the store, so a call still running when the capture ends
    // has somewhere to write.
    auto shared = m_shared;
    m_previous = setLogFunction([shared](const QString &text) {
        std::lock_guard lock(shared->mutex);
        shared->lines << text;
    });
}

LogCapture::~LogCapture()
{
    // Nested captures must end in reverse order, or an older function is put back.
    setLogFunction(m_previous);
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->lines;
}

bool LogCapture::contains(const QString &fragment) const
{
    return count(fragment) > 0;
}

int LogCapture::count(const QString &fragment) const
{
    std::lock_guard lock(m_shared->mutex);
    int n = 0;
    for (const auto &line : m_shared->lines)
        if (line.contains(fragment))
            ++n;
    return n;
}

void LogCapture::clear()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->lines.clear();
}

}  // namespace tamsel
