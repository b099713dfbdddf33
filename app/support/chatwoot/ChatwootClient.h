#pragma once

#include "support/chatwoot/ChatwootRecords.h"
#include "util/Clock.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QWebSocket;

namespace tamsel {

class AppFolders;
class HttpClient;
class TransportError;

struct ChatwootClientDeps {
    Clock &clock;
    const AppFolders &folders;
    std::function<QString()> userAgent;
};

struct ChatwootClientParams {
    QString baseUrl;
    QString inboxIdentifier;
    // Keeps the contact, the conversation and its messages between runs.
    bool persistence = false;
    std::optional<ChatwootContact> contact;
};

// A client of a Chatwoot public inbox: the REST calls of the contact, its
// conversation and messages, and the live cable. One socket that fails or
// drops is opened again after kReopenDelay; once subscribed again, the
// messages written meanwhile are fetched and reported, each message once.
class ChatwootClient : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kReopenDelay{5000};
    static constexpr Millis kRequestTimeout{10000};

    // The contact and conversation of (base, inbox, identifier) come from the
    // store when persistence is on and it holds them; else they are created.
    // Throws ChatwootFailure.
    static QCoro::Task<std::unique_ptr<ChatwootClient>> create(ChatwootClientDeps deps, ChatwootClientParams params,
                                                               ChatwootCallbacks callbacks);
    ~ChatwootClient() override;

    // The stored messages (persisted callback), then the server's (retrieved callback).
    QCoro::Task<> loadMessages();
    // Reported as sent once, by the answer or by the cable, whichever comes first.
    QCoro::Task<> sendMessage(QString content, QString echoId);
    // Forgets the stored contact, conversation and messages of this client's key.
    void clearClientData();
    // Stops the cable and every request; no callback comes after it.
    void dispose();

    qint64 conversationId() const { return m_conversationId; }
    bool isConnected() const { return m_subscribed; }
    // A dropped cable waits to be opened again.
    bool reopenPending() const { return m_reopenTimer->isActive(); }
    // The file the store of these parameters is kept in.
    static QString storePath(const AppFolders &folders, const ChatwootClientParams &params);
    // The text a failure is reported with: never the address asked.
    static QString describe(const TransportError &error, const QUrl &url);

private:
    struct Session {
        QString sourceId;
        QString pubsubToken;
        qint64 conversationId = 0;
    };

    ChatwootClient(ChatwootClientDeps deps, ChatwootClientParams params, ChatwootCallbacks callbacks,
                   std::shared_ptr<HttpClient> http, Session session);
    static QCoro::Task<Session> openSession(ChatwootClientDeps deps, ChatwootClientParams params,
                                            std::shared_ptr<HttpClient> http);

    QUrl conversationUrl(const QString &tail) const;
    QUrl cableUrl() const;
    void openCable();
    void onCableText(const QString &text);
    void onCableClosed();
    void onMessageCreated(const Json &data);
    QCoro::Task<> catchUp();
    void reportReceived(const ChatwootMessage &message);
    QCoro::Task<QList<ChatwootMessage>> fetchMessages();
    void storeMessages(const QList<ChatwootMessage> &messages);
    void reportError(const QString &description);

    ChatwootClientDeps m_deps;
    ChatwootClientParams m_params;
    ChatwootCallbacks m_callbacks;
    std::shared_ptr<HttpClient> m_http;
    QString m_sourceId;
    QString m_pubsubToken;
    qint64 m_conversationId = 0;
    std::unique_ptr<QWebSocket> m_socket;
    std::unique_ptr<Timer> m_reopenTimer;
    bool m_subscribed = false;
    bool m_reopened = false;
    // While the catch-up runs, live agent messages wait behind it, so that the older ones come first.
    bool m_catchingUp = false;
    QList<ChatwootMessage> m_heldBack;
    bool m_disposed = false;
    // Messages already handed on, by id; echo ids sent and not yet reported.
    QSet<qint64> m_reported;
    QSet<QString> m_pendingEchoes;
    Lifetime m_life;
};

}  // namespace tamsel
