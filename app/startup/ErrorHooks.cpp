/*
 * Collects errors from the view framework, event delivery, Qt's fatal messages and std::terminate,
 * and sends them through reportAndFlush() to the crash reporter. The process-wide callbacks are
 * plain functions without a context argument, so they find the active object through g_active.
 * Installing saves the handlers that were there before, and removal puts them back.
 */
#include "startup/ErrorHooks.h"

#include "util/Log.h"
#include "util/Text.h"

#include <QQmlEngine>
#include <QQmlError>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace tamsel {
namespace {

// Null while no hooks are installed; the callbacks then skip the report.
ErrorHooks *g_active = nullptr;
QtMessageHandler g_previousHandler = nullptr;
std::terminate_handler g_previousTerminate = nullptr;

// The assertion texts of a key-down for a key already held, and of the failed
// look-up in the table of pressed keys.
const char *const kSpuriousKeyboardAssertions[] = {
    "physical key is already pressed",
    "_pressedKeys.containsKey(",
};

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only fatal messages become reports; all types go on to the output below.
    if (type == QtFatalMsg && g_active) {
        CrashExtras extras;
        if (context.file)
            extras.append(
                {QStringLiteral("file"), QString::fromUtf8(context.file) + u':' + QString::number(context.line)});
        // Qt aborts once the handlers return: write the report first.
        g_active->onFatalMessage(message, extras);
    }
    // Chaining keeps the output of whoever handled messages before; stderr is used only when there
    // was no earlier handler.
    if (g_previousHandler) {
        g_previousHandler(type, context, message);
        return;
    }
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + u'\n'), stderr);
}

[[noreturn]] void onTerminate()
{
    if (g_active) {
        // Null when std::terminate was called with no exception in flight, hence the fixed text
        // below.
        const std::exception_ptr error = std::current_exception();
        g_active->onUncaughtException(error ? errorText(error) : QStringLiteral("terminate without an exception"));
    }
    // A terminate handler must not return, so the process ends here with or without a report.
    std::abort();
}

}  // namespace

ErrorHooks::ErrorHooks(CrashReporter &reporter, std::function<void()> flushLog)
    : m_reporter(reporter), m_flushLog(std::move(flushLog))
{}

ErrorHooks::~ErrorHooks()
{
    removeProcessHooks();
}

bool ErrorHooks::isSpuriousKeyboardAssertion(const QString &text)
{
    // A substring match, so text around the assertion does not matter.
    for (const char *assertion : kSpuriousKeyboardAssertions) {
        if (text.contains(QLatin1String(assertion)))
            return true;
    }
    return false;
}

void ErrorHooks::reportAndFlush(const QString &error, const std::optional<QString> &stack, const QString &source,
                                const CrashExtras &extras)
{
    m_reporter.report(error, stack, source, extras);
    // Flushing comes last, so that lines logged before the report go out too. An empty function is
    // allowed and skips it.
    if (m_flushLog)
        m_flushLog();
}

void ErrorHooks::onFrameworkError(const FrameworkErrorDetails &details)
{
    // Dropped before any logging, so neither the log nor the reporter sees it.
    if (isSpuriousKeyboardAssertion(details.error))
        return;
    appLog(QStringLiteral("[Main] 框架错误: ") + details.error);
    appLog(QStringLiteral("[Main] 堆栈: ") + details.stack);
    // An absent context becomes an invalid QVariant, so the key is present in every framework
    // report.
    const QVariant context = details.context ? QVariant(*details.context) : QVariant();
    reportAndFlush(details.error, details.stack, kFrameworkSource,
                   {{QStringLiteral("library"), details.library}, {QStringLiteral("context"), context}});
}

bool ErrorHooks::onPlatformError(const QString &error, const QString &stack)
{
    reportAndFlush(error, stack, kEventDispatchSource);
    return true;
}

void ErrorHooks::onZoneError(const QString &error, const QString &stack)
{
    reportAndFlush(error, stack, kZoneSource);
}

void ErrorHooks::onFatalMessage(const QString &message, const CrashExtras &extras)
{
    reportAndFlush(message, captureStack(1), kFatalSource, extras);
}

void ErrorHooks::onUncaughtException(const QString &error)
{
    reportAndFlush(error, captureStack(1), kTerminateSource);
}

void ErrorHooks::watchEngine(QQmlEngine &engine)
{
    // The connection lasts as long as the engine and the lambda holds this object, so the hooks
    // must outlive the engine.
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [this](const QList<QQmlError> &warnings) {
        for (const QQmlError &w : warnings) {
            FrameworkErrorDetails details;
            details.error = w.toString();
            // A QML warning has no stack of its own; where it arose is what there is.
            details.stack = w.url().toString() + u':' + QString::number(w.line()) + u':' + QString::number(w.column());
            details.library = QStringLiteral("Qt QML");
            // A warning need not belong to an object; the context then stays empty.
            if (const QObject *object = w.object())
                details.context = QString::fromLatin1(object->metaObject()->className());
            onFrameworkError(details);
        }
    });
}

void ErrorHooks::installProcessHooks()
{
    // A second install would save onMessage as its own predecessor, and each message would then
    // call itself without end.
    if (m_processHooks)
        return;
    m_processHooks = true;
    // Set before the handlers go in, so the first message they receive already finds its target.
    g_active = this;
    g_previousHandler = qInstallMessageHandler(onMessage);
    g_previousTerminate = std::set_terminate(onTerminate);
}

void ErrorHooks::removeProcessHooks()
{
    // Makes removal repeatable: the destructor calls it even after an explicit removal.
    if (!m_processHooks)
        return;
    m_processHooks = false;
    qInstallMessageHandler(g_previousHandler);
    std::set_terminate(g_previousTerminate);
    g_previousHandler = nullptr;
    g_previousTerminate = nullptr;
    if (g_active == this)
        g_active = nullptr;
}

}  // namespace tamsel
