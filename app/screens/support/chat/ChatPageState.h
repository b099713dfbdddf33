#pragma once

#include "screens/support/chat/ChatMessageListModel.h"
#include "screens/support/chat/ChatScreenContext.h"
#include "support/chatwoot/ChatwootRecords.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace tamsel {

class ChatwootClient;

// The native chat page: its own chat client for the signed-in user (with the
// identity hash and the configured attributes), the conversation, the input
// with its emoji panel, and the rules of a conversation the server lost.
class ChatPageState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool agentTyping READ agentTyping NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool showEmoji READ showEmoji NOTIFY changed)
    Q_PROPERTY(bool conversationMissing READ conversationMissing NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(tamsel::ChatMessageListModel *messages READ messages CONSTANT)
public:
    static constexpr Millis kWatchdog{15000};
    static constexpr Millis kReloadDelay{500};
    static constexpr Millis kFocusDelay{100};

    explicit ChatPageState(QObject *parent = nullptr);
    // For tests: the services given, started at once.
    ChatPageState(ChatScreenContext::Services services, QObject *parent = nullptr);
    ~ChatPageState() override;

    void classBegin() override {}
    void componentComplete() override;

    bool isLoading() const { return m_loading; }
    bool agentTyping() const { return m_agentTyping; }
    bool connected() const { return m_client && !m_loading; }
    bool showEmoji() const { return m_showEmoji; }
    bool conversationMissing() const { return m_conversationMissing; }
    bool hasMore() const { return m_hasMore; }
    bool hasClient() const { return m_client != nullptr; }
    QString input() const { return m_input; }
    void setInput(const QString &text);
    ChatMessageListModel *messages() { return &m_messages; }

    Q_INVOKABLE void sendMessage();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void toggleEmoji();
    // A tap into the input hides the panel.
    Q_INVOKABLE void inputTapped();
    Q_INVOKABLE void appendEmoji(const QString &emoji);
    Q_INVOKABLE void backspace();
    Q_INVOKABLE void clearInput();
    Q_INVOKABLE void openImage(const QString &url);
    Q_INVOKABLE void openFile(const QString &url);
    Q_INVOKABLE void close();

    // What the page shows, for a driver from outside.
    Json toJson() const;
    // The page's client creation has ended, made or not.
    bool initFinished() const { return m_initDone; }

signals:
    void changed();
    void inputChanged();
    void focusInputRequested();
    void scrollToBottomRequested();

private:
    void start();
    QCoro::Task<> initChat();
    QCoro::Task<> probe();
    QCoro::Task<> runSend(QString text, QString echoId);
    ChatwootCallbacks callbacks();
    void after(Millis delay, std::function<void()> action);
    void fail();
    void set(bool &field, bool value);
    QDateTime now() const;

    std::optional<ChatScreenContext::Services> m_services;
    ChatMessageListModel m_messages;
    std::unique_ptr<ChatwootClient> m_client;
    QString m_input;
    bool m_loading = true;
    bool m_agentTyping = false;
    bool m_showEmoji = false;
    bool m_conversationMissing = false;
    bool m_hasMore = true;
    bool m_loadingMore = false;
    bool m_closed = false;
    bool m_initDone = false;
    std::optional<QString> m_planName;
    std::vector<std::unique_ptr<Timer>> m_timers;
    Lifetime m_life;
};

}  // namespace tamsel
