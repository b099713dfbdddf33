#pragma once

#include "support/CustomerService.h"

#include <QPointer>
#include <QStringList>

namespace tamsel {

// A customer service for tests, the snapshot tool and the command line: it
// counts the openings, keeps the user last set and records each client call as "initialize:<id>" or
// "disconnect".
class RecordingCustomerService final : public CustomerService {
    Q_OBJECT
public:
    using CustomerService::CustomerService;

    QCoro::Task<> open() override;
    void setUser(std::optional<User> user) override;
    QCoro::Task<> initializeGlobalClient(User user) override;
    void disconnectGlobalClient() override;
    // With a service to hand on to, its count and chat page as well.
    int unreadCount() const override;
    bool chatPageOpen() const override;

    int openCount() const { return m_openCount; }
    const QStringList &calls() const { return m_calls; }
    // The calls since the last take, which forgets them.
    QStringList takeCalls();

    // What a fake chat server would do.
    void setUnreadCount(int count);
    void setChatPageOpen(bool open);
    void pushMessage(const CustomerServiceMessage &message);
    const std::optional<User> &user() const { return m_user; }
    // Each open, setUser and client call also reaches this one (the snapshot tool's real pages), and
    // its changes and messages reach this one's listeners.
    void forwardTo(CustomerService *real);
    // initializeGlobalClient throws this text; empty succeeds.
    void setInitializeFailure(QString text) { m_initializeFailure = std::move(text); }

private:
    int m_openCount = 0;
    int m_unread = 0;
    bool m_chatPageOpen = false;
    QStringList m_calls;
    qsizetype m_taken = 0;
    QString m_initializeFailure;
    std::optional<User> m_user;
    QPointer<CustomerService> m_forward;
};

}  // namespace tamsel
