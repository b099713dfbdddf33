#pragma once

#include "net/v2board/User.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

// One incoming chat message as the banner shows it.
struct CustomerServiceMessage {
    std::optional<QString> content;
    std::optional<QString> senderName;
    // Each a map; "file_type" "image" marks a picture.
    QVariantList attachments;
};

// The customer-service entry and its chat client, as the screens reach it.
class CustomerService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadCountChanged)
    Q_PROPERTY(bool chatPageOpen READ chatPageOpen NOTIFY chatPageOpenChanged)
public:
    explicit CustomerService(QObject *parent = nullptr) : QObject(parent) {}

    // Marks the chat read and opens the configured customer-service system.
    virtual QCoro::Task<> open() = 0;
    // The user the next open hands to the chat (none before a sign-in).
    virtual void setUser(std::optional<User> user) { Q_UNUSED(user) }
    // Starts the chat client for the signed-in user; a failure throws.
    virtual QCoro::Task<> initializeGlobalClient(User user) = 0;
    // Drops the chat client and sets the unread count to 0.
    virtual void disconnectGlobalClient() = 0;

    virtual int unreadCount() const = 0;
    virtual bool chatPageOpen() const = 0;

signals:
    void unreadCountChanged();
    void chatPageOpenChanged();
    void newMessage(const tamsel::CustomerServiceMessage &message);
};

// No customer-service system yet: opening only logs, nothing ever arrives.
class IdleCustomerService final : public CustomerService {
    Q_OBJECT
public:
    using CustomerService::CustomerService;

    QCoro::Task<> open() override;
    QCoro::Task<> initializeGlobalClient(User user) override;
    void disconnectGlobalClient() override {}
    int unreadCount() const override { return 0; }
    bool chatPageOpen() const override { return false; }
};

}  // namespace tamsel

Q_DECLARE_METATYPE(tamsel::CustomerServiceMessage)
