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

QStringList RecordingCustomerService::takeCalls()
{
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
    if (!m_chatPageOpen)
        setUnreadCount(m_unread + 1);
    emit newMessage(message);
}

}  // namespace tamsel
