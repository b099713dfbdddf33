#pragma once

#include "screens/support/tickets/TicketMessageModel.h"
#include "screens/support/tickets/TicketRecords.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

class SSPanelMetronTicketApi;
class TicketScreenContext;

// One ticket's conversation: loads it from the panel in use, sends the
// user's reply and closes the ticket after a confirmation.
class TicketDetailState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int ticketId READ ticketNumber WRITE setTicketNumber NOTIFY ticketIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(bool hasConversation READ hasConversation NOTIFY conversationChanged)
    Q_PROPERTY(QString subject READ subject NOTIFY conversationChanged)
    // "#12 · Open" once a conversation is loaded, else "".
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY conversationChanged)
    // The header's close pill: a loaded, open ticket.
    Q_PROPERTY(bool closeAction READ closeAction NOTIFY conversationChanged)
    // The closed banner in place of the reply bar.
    Q_PROPERTY(bool closedBanner READ closedBanner NOTIFY conversationChanged)
    Q_PROPERTY(tamsel::TicketMessageModel *messages READ messages CONSTANT)
    Q_PROPERTY(QString replyText READ replyText WRITE setReplyText NOTIFY replyTextChanged)

public:
    static inline const QString kCloseDialog = QStringLiteral("ticketDetail.closeDialog");

    explicit TicketDetailState(QObject *parent = nullptr);
    ~TicketDetailState() override;

    void classBegin() override {}
    // The first load starts when the page is made.
    void componentComplete() override;
    void start(TicketScreenContext &context);

    qint64 ticketId() const { return m_ticketId; }
    void setTicketId(qint64 id);
    // For QML, which has no 64-bit integer.
    int ticketNumber() const { return int(m_ticketId); }
    void setTicketNumber(int id) { setTicketId(id); }
    bool loading() const { return m_loading; }
    bool sending() const { return m_sending; }
    bool hasConversation() const { return m_conversation.has_value(); }
    const std::optional<TicketConversation> &conversation() const { return m_conversation; }
    QString subject() const;
    QString statusLine() const;
    bool closeAction() const { return m_conversation && !m_conversation->isClosed(); }
    bool closedBanner() const { return m_conversation && m_conversation->isClosed(); }
    TicketMessageModel *messages() { return &m_messages; }
    const TicketMessageModel &messageModel() const { return m_messages; }
    const QString &replyText() const { return m_replyText; }
    void setReplyText(const QString &text);

    // The send button; nothing while a reply is going out.
    Q_INVOKABLE void sendReply();
    // The header's close pill.
    Q_INVOKABLE void closeTicket();

    // Never throws.
    QCoro::Task<> loadDetail();
    QCoro::Task<> reply();
    QCoro::Task<> close();

    // {"ticketId", "loading", "sending", "conversation", "closeAction", "closedBanner", "replyText"}.
    Json toJson() const;

signals:
    void ticketIdChanged();
    void loadingChanged();
    void sendingChanged();
    void conversationChanged();
    void replyTextChanged();
    // A load replaced the conversation: the list goes to its end.
    void conversationLoaded();

private:
    void setLoading(bool loading);
    void setSending(bool sending);

    TicketScreenContext *m_context = nullptr;
    std::shared_ptr<SSPanelMetronTicketApi> m_metron;
    qint64 m_ticketId = 0;
    std::optional<TicketConversation> m_conversation;
    TicketMessageModel m_messages;
    QString m_replyText;
    bool m_loading = true;
    bool m_sending = false;
    Lifetime m_life;
};

}  // namespace tamsel
