#pragma once

#include "logging/CrashReporter.h"

#include <QString>

#include <functional>
#include <optional>

class QQmlEngine;

namespace tamsel {

// An error the view framework caught while building, laying out or painting.
struct FrameworkErrorDetails {
    QString error;
    QString stack;
    QString library;
    std::optional<QString> context;
};

// The process-wide error hooks: each turns what it catches into a crash report
// under its own source name and then flushes the log.
class ErrorHooks {
public:
    static inline const QString kFrameworkSource = QStringLiteral("FrameworkError");
    static inline const QString kEventDispatchSource = QStringLiteral("EventDispatch");
    static inline const QString kZoneSource = QStringLiteral("GuardedZone");
    static inline const QString kFatalSource = QStringLiteral("FatalMessage");
    static inline const QString kTerminateSource = QStringLiteral("UncaughtException");

    ErrorHooks(CrashReporter &reporter, std::function<void()> flushLog);
    ~ErrorHooks();
    ErrorHooks(const ErrorHooks &) = delete;
    ErrorHooks &operator=(const ErrorHooks &) = delete;

    // Two keyboard-state assertions that views raise spuriously; they are dropped unseen.
    static bool isSpuriousKeyboardAssertion(const QString &text);

    void onFrameworkError(const FrameworkErrorDetails &details);
    // Errors that escaped an event handler; answers true: handled, the process goes on.
    bool onPlatformError(const QString &error, const QString &stack);
    void onZoneError(const QString &error, const QString &stack);
    void onFatalMessage(const QString &message, const CrashExtras &extras = {});
    void onUncaughtException(const QString &error);

    // The engine's warnings become framework errors.
    void watchEngine(QQmlEngine &engine);
    // Fatal messages and exceptions nothing caught are reported before the process dies.
    void installProcessHooks();
    void removeProcessHooks();

private:
    void reportAndFlush(const QString &error, const std::optional<QString> &stack, const QString &source,
                        const CrashExtras &extras = {});

    CrashReporter &m_reporter;
    std::function<void()> m_flushLog;
    bool m_processHooks = false;
};

}  // namespace tamsel
