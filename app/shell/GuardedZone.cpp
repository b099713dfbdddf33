/*
 * Runs tasks that nobody awaits and hands any exception they let out to the zone's handler, or to
 * the log when none is set.
 */
#include "shell/GuardedZone.h"

#include "logging/CrashReporter.h"
#include "util/Log.h"
#include "util/Text.h"

#include <exception>

namespace tamsel {
namespace {

QCoro::Task<> runGuarded(QCoro::Task<> task, GuardedZone::Handler handler)
{
    try {
        // The await is what brings the task's exception out into this handler.
        co_await std::move(task);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (handler)
            handler(error, captureStack());
        else
            appLog(QStringLiteral("[Main] 未处理的错误: ") + error);
    }
}

}  // namespace

void GuardedZone::run(QCoro::Task<> task)
{
    // The handler is copied: the task may outlive this zone.
    runGuarded(std::move(task), m_handler);
}

void GuardedZone::reportError(const QString &error, const QString &stack) const
{
    // Without a handler only the error text is logged; the stack is dropped.
    if (m_handler)
        m_handler(error, stack);
    else
        appLog(QStringLiteral("[Main] 未处理的错误: ") + error);
}

}  // namespace tamsel
