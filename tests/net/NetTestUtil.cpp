/*
 * Lets coroutines suspend at a latch until a test opens it, and supplies a refusing port and the
 * text of an exception.
 */
#include "net/NetTestUtil.h"

#include "util/Text.h"

#include <QHostAddress>
#include <QTcpServer>

namespace testnet {

namespace {

struct LatchAwaiter {
    std::vector<std::coroutine_handle<>> &waiters;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<> Latch::wait()
{
    if (m_open)
        co_return;
    LatchAwaiter awaiter{m_waiters};  // named: g++ 12 destroys a temporary awaiter twice
    co_await awaiter;
}

void Latch::open()
{
    m_open = true;
    // m_open is already set, so resumed code that calls wait() again passes straight through, and
    // the loop runs over a list nobody else changes.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto handle : waiters)
        handle.resume();
}

quint16 closedPort()
{
    // Binding to port 0 finds a free number, which is then released.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

QString errorMessage(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("<no error>");
    return tamsel::errorText(error);
}

}  // namespace testnet
