/*
 * Turns a handler's callback-style reply into a value that a coroutine can await. invokeMethod
 * makes a FutureReply, gives it to the handler and awaits its future; the first answer, or the
 * destruction of the unanswered reply, completes that future.
 */
#include "platform/HandledMethodChannel.h"

#include "platform/UnhandledMethodChannel.h"
#include "util/Log.h"

#include <QFuture>
#include <QMutex>
#include <QPromise>

#include <QCoro/QCoroFuture>

namespace tamsel {

namespace {

// Hands the first answer to the waiting caller through a future, which crosses threads safely.
class FutureReply final : public MethodReply {
public:
    explicit FutureReply(QString channel) : m_channel(std::move(channel)) { m_promise.start(); }
    ~FutureReply() override
    {
        // Never leave the caller waiting for a reply nobody holds any more.
        if (!m_answered)
            answer(MethodCallAnswer::ofEmpty());
    }

    QFuture<MethodCallAnswer> future() { return m_promise.future(); }

    void answer(MethodCallAnswer answer) override
    {
        // Two threads may answer at once; the lock lets one of them set m_answered and finish the
        // promise.
        const QMutexLocker lock(&m_mutex);
        if (m_answered) {
            appLog(QStringLiteral("[MethodChannel] ⚠️ ") + m_channel + QStringLiteral(" answered twice; ignored"));
            return;
        }
        m_answered = true;
        m_promise.addResult(std::move(answer));
        // Finishing ends the wait, so the result must be added first.
        m_promise.finish();
    }

private:
    QString m_channel;
    QMutex m_mutex;
    bool m_answered = false;
    QPromise<MethodCallAnswer> m_promise;
};

}  // namespace

QCoro::Task<MethodCallAnswer> HandledMethodChannel::invokeMethod(QString method, Json arguments)
{
    auto reply = std::make_shared<FutureReply>(m_name);
    // Taken now because the reply is moved away in the next step.
    QFuture<MethodCallAnswer> answered = reply->future();
    // Moved, not copied: a share kept in this frame would keep the reply alive, so a handler that
    // drops it unanswered would leave the co_await waiting forever.
    m_handler.handleMethodCall(method, arguments, std::move(reply));
    co_return co_await answered;
}

std::unique_ptr<MethodChannel> makeMethodChannel(QString name, MethodCallHandler *handler)
{
    if (handler)
        return std::make_unique<HandledMethodChannel>(std::move(name), *handler);
    return std::make_unique<UnhandledMethodChannel>(std::move(name));
}

}  // namespace tamsel
