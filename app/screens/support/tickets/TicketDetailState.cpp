/*
 * Runs one ticket's page: loading the conversation, sending a reply and closing the ticket. Each
 * action is a coroutine that copies the context pointer and ticket id, takes a lifetime watch,
 * calls the Metron or the v2board client and checks the watch before touching the object again. A
 * reply that succeeds runs the load again, so the list comes from the panel rather than from the
 * typed text. start() must come first, since the coroutines return at once without a context.
 */
#include "screens/support/tickets/TicketDetailState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/metron/SSPanelMetronTicketApi.h"
#include "net/v2board/TicketApi.h"
#include "screens/support/tickets/TicketScreenContext.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "util/Async.h"

namespace tamsel {
namespace {

// Brings the result types of the two clients into one shape, so the code after the branch is
// shared.
struct Outcome {
    bool success = false;
    std::optional<QString> message;
};

}  // namespace

TicketDetailState::TicketDetailState(QObject *parent) : QObject(parent) {}

TicketDetailState::~TicketDetailState()
{
    // Coroutines still waiting for an answer then see a dead watch and stop before using members.
    m_life.end();
}

void TicketDetailState::componentComplete()
{
    if (TicketScreenContext *context = TicketScreenContext::of(qmlEngine(this))) {
        // Must precede the load, which needs the context. QML has assigned the initial ticketId by
        // the time a component completes.
        start(*context);
        runDetached(loadDetail(), QStringLiteral("[TicketDetail] 加载工单失败: "));
    }
}

void TicketDetailState::start(TicketScreenContext &context)
{
    m_context = &context;
    m_metron = std::make_shared<SSPanelMetronTicketApi>(context.services.panel);
}

void TicketDetailState::setTicketId(qint64 id)
{
    if (m_ticketId == id)
        return;
    // Only stores the id; a change does not load the other ticket by itself.
    m_ticketId = id;
    emit ticketIdChanged();
}

QString TicketDetailState::subject() const
{
    return m_conversation ? m_conversation->subject : QString();
}

QString TicketDetailState::statusLine() const
{
    // The status words come from the context's texts, so a conversation alone is not enough.
    if (!m_conversation || !m_context)
        return QString();
    const S &t = m_context->services.texts();
    // A conversation without an id shows a bare "#" before the separator.
    const QString id = m_conversation->id ? QString::number(*m_conversation->id) : QString();
    return u'#' + id + QStringLiteral(" · ") + (m_conversation->isClosed() ? t.closed() : t.openStatus());
}

void TicketDetailState::setReplyText(const QString &text)
{
    if (m_replyText == text)
        return;
    m_replyText = text;
    emit replyTextChanged();
}

void TicketDetailState::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void TicketDetailState::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    m_sending = sending;
    emit sendingChanged();
}

void TicketDetailState::sendReply()
{
    // Skips launching a coroutine that reply() would end at once by the same test.
    if (m_sending)
        return;
    runDetached(reply(), QStringLiteral("[TicketDetail] 回复工单失败: "));
}

void TicketDetailState::closeTicket()
{
    runDetached(close(), QStringLiteral("[TicketDetail] 关闭工单失败: "));
}

QCoro::Task<> TicketDetailState::loadDetail()
{
    TicketScreenContext *context = m_context;
    if (!context)
        co_return;
    const TicketScreenContext::Services &s = context->services;
    const Lifetime::Watch watch = m_life.watch();
    // The request keeps this id even if ticketId changes while it is under way.
    const qint64 id = m_ticketId;
    setLoading(true);
    try {
        std::optional<TicketConversation> loaded;
        if (s.config.isSSPanelMetron()) {
            // The client lives as long as its request, whatever happens to the page.
            const std::shared_ptr<SSPanelMetronTicketApi> api = m_metron;
            const auto result = co_await api->getDetail(id);
            // Checked in each branch right after the wait, before the answer is used.
            if (!watch.alive())
                co_return;
            // Success without data counts as a failed load: loaded stays empty and the message
            // below is shown.
            if (result.success && result.data)
                loaded = TicketConversation::fromMetronDetail(*result.data);
        } else {
            const auto result = co_await s.tickets.getDetail(id);
            if (!watch.alive())
                co_return;
            if (result.success && result.data)
                loaded = TicketConversation::fromTicketDetail(*result.data);
        }
        if (loaded) {
            // The conversation is stored and the message list filled before the signals, so
            // listeners read the new state; loading is already false by then.
            m_conversation = std::move(loaded);
            m_messages.setMessages(m_conversation->messages);
            setLoading(false);
            emit conversationChanged();
            emit conversationLoaded();
            co_return;
        }
        // A failed load shows a message and leaves the earlier conversation and its messages in
        // place.
        s.ui.showText(s.texts().failedToLoad());
    } catch (const std::exception &e) {
        // When this returns false, the coroutine must end without the member call below.
        if (!context->reportFailure(QStringLiteral("[TicketDetail] 加载工单失败: "), e, watch, &S::failedToLoad))
            co_return;
    }
    setLoading(false);
}

QCoro::Task<> TicketDetailState::reply()
{
    TicketScreenContext *context = m_context;
    if (!context || m_sending)
        co_return;
    const TicketScreenContext::Services &s = context->services;
    // The untrimmed text is kept for the comparison after the request; the trimmed one is sent.
    const QString typed = m_replyText;
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        s.ui.showText(s.texts().pleaseEnterReplyContent());
        co_return;
    }
    const Lifetime::Watch watch = m_life.watch();
    const qint64 id = m_ticketId;
    // Set before the first wait, so a second tap on send finds it and does nothing.
    setSending(true);
    try {
        Outcome outcome;
        if (s.config.isSSPanelMetron()) {
            const std::shared_ptr<SSPanelMetronTicketApi> api = m_metron;
            const auto result = co_await api->reply(text, id);
            outcome = {result.success, result.message};
        } else {
            const auto result = co_await s.tickets.reply(text, id);
            outcome = {result.success, result.message};
        }
        // The reply text and the reload below belong to the object, which may have gone during the
        // request.
        if (!watch.alive())
            co_return;
        if (outcome.success) {
            // What was typed while the reply went out stays.
            if (m_replyText == typed)
                setReplyText(QString());
            s.ui.showText(s.texts().replySent());
            // Sending stays true through the reload, so another reply can't start until the
            // refreshed conversation has arrived or failed to.
            co_await loadDetail();
            // The reload can also return because the page went away, so the watch is checked again
            // before setSending().
            if (!watch.alive())
                co_return;
        } else {
            s.ui.showText(TicketScreenContext::failureText(outcome.message, s.texts().replyFailed()));
        }
    } catch (const std::exception &e) {
        if (!context->reportFailure(QStringLiteral("[TicketDetail] 回复工单失败: "), e, watch, &S::replyFailed))
            co_return;
    }
    // Reached after success, refusal or a reported exception, which makes the send button usable
    // again.
    setSending(false);
}

QCoro::Task<> TicketDetailState::close()
{
    TicketScreenContext *context = m_context;
    if (!context)
        co_return;
    const TicketScreenContext::Services &s = context->services;
    const Lifetime::Watch watch = m_life.watch();
    const qint64 id = m_ticketId;
    try {
        const S &t = s.texts();
        ConfirmRequest request;
        request.name = kCloseDialog;
        request.partPrefix = QStringLiteral("ticketDetail.dialog");
        request.title = t.closeTicket();
        request.message = t.closeTicketConfirmMessage();
        request.confirmText = t.confirm();
        request.cancelText = t.cancel();
        QCoro::Task<std::optional<bool>> asked = s.ui.confirm(std::move(request));
        const std::optional<bool> answer = co_await std::move(asked);
        // The request goes out only on an explicit yes: both false and an empty answer differ from
        // true. The page may also have gone while the dialog was open.
        if (!watch.alive() || answer != true)
            co_return;
        Outcome outcome;
        if (s.config.isSSPanelMetron()) {
            const std::shared_ptr<SSPanelMetronTicketApi> api = m_metron;
            const auto result = co_await api->close(id);
            outcome = {result.success, result.message};
        } else {
            const auto result = co_await s.tickets.close(id);
            outcome = {result.success, result.message};
        }
        // Without this check, an answer arriving after the page has gone would still pop the
        // navigator.
        if (!watch.alive())
            co_return;
        if (outcome.success) {
            s.ui.showText(s.texts().ticketClosed());
            s.navigator.pop();
        } else {
            // The page stays open after a refusal, so the user can try again.
            s.ui.showText(TicketScreenContext::failureText(outcome.message, s.texts().closeFailed()));
        }
    } catch (const std::exception &e) {
        // The result is not needed, as nothing after it touches the object.
        context->reportFailure(QStringLiteral("[TicketDetail] 关闭工单失败: "), e, watch, &S::closeFailed);
    }
}

Json TicketDetailState::toJson() const
{
    Json j = Json::object();
    j["ticketId"] = m_ticketId;
    j["loading"] = m_loading;
    j["sending"] = m_sending;
    // Null until a first load succeeds; both closeAction and closedBanner are false until then.
    j["conversation"] = m_conversation ? m_conversation->toJson() : Json(nullptr);
    j["closeAction"] = closeAction();
    j["closedBanner"] = closedBanner();
    j["replyText"] = m_replyText.toStdString();
    return j;
}

}  // namespace tamsel
