#pragma once

#include "net/v2board/ApiResult.h"
#include "net/v2board/Plan.h"
#include "support/CrispService.h"
#include "support/CustomerService.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace tamsel {

class AppConfigService;
class AppFolders;
class ChatwootClient;
class Clock;
class Timer;
struct ChatwootMessage;
class Navigator;
class SecureStorage;

struct AppCustomerServiceDeps {
    Clock &clock;
    const AppConfigService &config;
    SecureStorage &storage;
    Navigator &navigator;
    // The v2board plan list, for the plan name the custom page shows.
    std::function<QCoro::Task<ApiResult<QList<Plan>>>()> fetchPlans;
    // Whether the pages open over the dark theme.
    std::function<bool()> isDark;
    QString crispEmbedUrl;
    // Where the chat client keeps its store; without it no background chat client is made.
    const AppFolders *folders = nullptr;
    std::function<QString()> userAgent = {};
};

// The identifier hash the inbox checks: HMAC-SHA-256 of the e-mail keyed with
// the identity validation key, in lower-case hex; none without a key.
std::optional<QString> identifierHash(const QString &email, const std::optional<QString> &key);

// One chat message as the banner and the unread count see it.
CustomerServiceMessage customerServiceMessage(const ChatwootMessage &message);

// The application's customer service: opens the one configured system (a
// Crisp page, the Chatwoot chat or its web page, or the custom page) and
// keeps the read mark of the chat.
class AppCustomerService final : public CustomerService {
    Q_OBJECT
public:
    static inline const QString kLastReadKey = QStringLiteral("chatwoot_last_read_timestamp");
    static inline const QString kWebViewRoute = QStringLiteral("/webview");
    static inline const QString kCustomPageRoute = QStringLiteral("/custom-page");
    static inline const QString kChatRoute = QStringLiteral("/chat");

    explicit AppCustomerService(AppCustomerServiceDeps deps, QObject *parent = nullptr);
    ~AppCustomerService() override;

    QCoro::Task<> open() override;
    void setUser(std::optional<User> user) override;
    QCoro::Task<> initializeGlobalClient(User user) override;
    void disconnectGlobalClient() override;
    int unreadCount() const override { return m_unread; }
    bool chatPageOpen() const override { return m_chatPageOpen; }
    void setChatPageOpen(bool open);

    bool isConfigured() const;
    // "none", "crisp", "chatwoot" or "custom".
    QString type() const;
    const std::optional<User> &user() const { return m_user; }
    CrispService &crisp() { return m_crisp; }

    QCoro::Task<> openCustomPage();
    QCoro::Task<> openChatwoot();
    // Sets the unread count to 0 and stores the time of reading.
    QCoro::Task<> markAsRead();
    bool hasGlobalClient() const { return m_globalClient != nullptr; }
    // Every message handed to the banner during the run, with its id, for a driver from outside.
    const QList<std::pair<qint64, CustomerServiceMessage>> &emittedMessages() const { return m_emitted; }
    // The custom page's bridge data for the user set now.
    QCoro::Task<QString> buildBridgeData();

    // The read mark this run stored, as stored.
    const std::optional<QString> &lastReadTimestamp() const { return m_lastRead; }
    // The kind of page each open pushed, in order: "webview", "custom", "chat".
    const QStringList &pushedKinds() const { return m_pushedKinds; }

private:
    QCoro::Task<> pushPage(QString kind, QString route, QVariantMap properties);
    void setUnread(int count);
    void onGlobalReceived(const ChatwootMessage &message);
    void onGlobalRetrieved(const QList<ChatwootMessage> &messages, int generation);
    void emitMessage(qint64 id, const CustomerServiceMessage &message);

    AppCustomerServiceDeps m_deps;
    CrispService m_crisp;
    std::optional<User> m_user;
    int m_unread = 0;
    bool m_chatPageOpen = false;
    QStringList m_pushedKinds;
    std::optional<QString> m_lastRead;
    std::unique_ptr<ChatwootClient> m_globalClient;
    bool m_initializing = false;
    qint64 m_lastReadSeconds = 0;
    // Grows with every disconnect: what a former client started is dropped.
    int m_generation = 0;
    std::vector<std::unique_ptr<Timer>> m_delayedEmissions;
    QList<std::pair<qint64, CustomerServiceMessage>> m_emitted;
    Lifetime m_life;
};

}  // namespace tamsel
