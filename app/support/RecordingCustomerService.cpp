/*
 * Stands in for a customer service by keeping its own unread count, chat page flag and call log,
 * and optionally passing work on to a second service. Calls are noted here first, then handed to
 * m_forward, while that service's signals are re-emitted as this one's. What listeners read is
 * therefore a blend: the sum of both counts, and open if either page is open.
 */
#include "support/RecordingCustomerService.h"

#include <stdexcept>

namespace tamsel {

QCoro::Task<> RecordingCustomerService::open()
{
    ++m_openCount;
    setUnreadCount(0);
    if (m_forward)
        co_await m_forward->open();
}

void RecordingCustomerService::setUser(std::optional<User> user)
{
    m_user = user;
    if (m_forward)
        m_forward->setUser(std::move(user));
}

QCoro::Task<> RecordingCustomerService::initializeGlobalClient(User user)
{
    // Recorded before the failure check, so a failing initialization still shows in the log; a
    // user without id gives "initialize:null".
    m_calls.append(QStringLiteral("initialize:") + (user.id ? QString::number(*user.id) : QStringLiteral("null")));
    if (!m_initializeFailure.isEmpty())
        throw std::runtime_error(m_initializeFailure.toStdString());
    if (m_forward)
        co_await m_forward->initializeGlobalClient(std::move(user));
}

void RecordingCustomerService::disconnectGlobalClient()
{
    m_calls.append(QStringLiteral("disconnect"));
    setUnreadCount(0);
    if (m_forward)
        m_forward->disconnectGlobalClient();
}

int RecordingCustomerService::unreadCount() const
{
    return m_unread + (m_forward ? m_forward->unreadCount() : 0);
}

bool RecordingCustomerService::chatPageOpen() const
{
    return m_chatPageOpen || (m_forward && m_forward->chatPageOpen());
}

void RecordingCustomerService::forwardTo(CustomerService *real)
{
    // Unhooks the former service first, or its signals would still be re-emitted here after the
    // switch.
    if (m_forward)
        disconnect(m_forward, nullptr, this, nullptr);
    m_forward = real;
    if (!real)
        return;
    connect(real, &CustomerService::unreadCountChanged, this, &CustomerService::unreadCountChanged);
    connect(real, &CustomerService::chatPageOpenChanged, this, &CustomerService::chatPageOpenChanged);
    connect(real, &CustomerService::newMessage, this, &CustomerService::newMessage);
}

QStringList RecordingCustomerService::takeCalls()
{
    // Only the mark m_taken moves; calls() keeps the whole log. With 5 calls and 3 taken, this
    // returns the last 2.
    QStringList fresh = m_calls.mid(m_taken);
    m_taken = m_calls.size();
    return fresh;
}

void RecordingCustomerService::setUnreadCount(int count)
{
    if (m_unread == count)
        return;
    m_unread = count;
    emit unreadCountChanged();
}

void RecordingCustomerService::setChatPageOpen(bool open)
{
    if (m_chatPageOpen == open)
        return;
    m_chatPageOpen = open;
    emit chatPageOpenChanged();
}

void RecordingCustomerService::pushMessage(const CustomerServiceMessage &message)
{
    // Asks the blended state, so an open page of the forwarded service also keeps the count still.
    if (!chatPageOpen())
        setUnreadCount(m_unread + 1);
    emit newMessage(message);
}

}  // namespace tamsel
