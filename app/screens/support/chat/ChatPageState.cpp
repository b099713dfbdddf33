/*
 * Runs one chat page from opening to closing. start() launches initChat(), which probes the
 * server, builds the contact and creates the client; from then on the client's callbacks fill
 * m_messages and end the loading state. A sent text is shown at once under an echo id and replaced
 * when the server confirms it. Coroutines, timers and callbacks can outlast the page, so they take
 * a watch on m_life and test it before touching members. Most failures go through fail(), which
 * tells the user and closes the page, while a 404 keeps it open until the next send rebuilds the
 * client.
 */
#include "screens/support/chat/ChatPageState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/HttpClient.h"
#include "net/TransportError.h"
#include "screens/support/chat/ChatAttributes.h"
#include "screens/support/chat/EmojiInput.h"
#include "screens/support/chat/ImageViewerState.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "support/AppCustomerService.h"
#include "support/CustomerServiceData.h"
#include "support/chatwoot/ChatwootClient.h"
#include "ui/ExternalUrl.h"
#include "util/Async.h"
#include "util/Log.h"

#include <QSysInfo>

namespace tamsel {

namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[Chatwoot] ") + text);
}

QString platformName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("osx");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QSysInfo::productType();
#endif
}

}  // namespace

// Both functions are only called when the model needs a header, by which time the services may
// have arrived; until then the labels are empty.
ChatPageState::ChatPageState(QObject *parent)
    : QObject(parent), m_messages([this] { return now(); },
                                  [this] {
                                      if (!m_services)
                                          return ChatMessageListModel::Labels{};
                                      const S &s = m_services->texts();
                                      return ChatMessageListModel::Labels{s.today(), s.yesterday()};
                                  })
{}

// With m_services filled here, a later componentComplete() returns early and can't start the page
// twice.
ChatPageState::ChatPageState(ChatScreenContext::Services services, QObject *parent) : ChatPageState(parent)
{
    m_services.emplace(std::move(services));
    start();
}

// The lifetime ends first, so a callback that arrives while the client is being disposed finds its
// watch dead and leaves the members alone. The open flag is cleared here as well as in close(),
// which covers a page destroyed without close().
ChatPageState::~ChatPageState()
{
    m_life.end();
    if (m_services)
        m_services->customerService.setChatPageOpen(false);
    if (m_client)
        m_client->dispose();
}

void ChatPageState::componentComplete()
{
    if (m_services)
        return;
    ChatScreenContext *context = ChatScreenContext::of(qmlEngine(this));
    if (!context) {
        log(QStringLiteral("没有聊天服务"));
        return;
    }
    // The copy holds references and functions, so it works on the same service objects as the
    // context.
    m_services.emplace(context->services);
    context->currentPage = this;
    start();
}

QDateTime ChatPageState::now() const
{
    return m_services ? m_services->clock.now() : QDateTime::currentDateTime();
}

// All the bool properties share the changed signal, and it is sent only on a real change, so
// callers may set the same value repeatedly.
void ChatPageState::set(bool &field, bool value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

// Needs m_services. The timer moves into m_timers and stays there until the page is destroyed,
// since the local handle would otherwise destroy it on return.
void ChatPageState::after(Millis delay, std::function<void()> action)
{
    auto timer = m_services->clock.createTimer();
    timer->start(delay, false, std::move(action));
    m_timers.push_back(std::move(timer));
}

// Needs m_services, which both callers fill first. The page is marked open before the detached
// setup begins, because that setup may fail and close it again.
void ChatPageState::start()
{
    const ChatwootConfig chat = m_services->config.customerServiceConfig().chatwoot;
    log(QStringLiteral("初始化原生聊天页面"));
    log(QStringLiteral("customAttributes 配置: [") + chat.customAttributes.join(QStringLiteral(", ")) + u']');
    log(QStringLiteral("identityValidationKey: ")
        + (chat.identityValidationKey && !chat.identityValidationKey->isEmpty() ? QStringLiteral("已配置")
                                                                                : QStringLiteral("未配置")));
    m_services->customerService.setChatPageOpen(true);
    runDetached(initChat(), QStringLiteral("[Chatwoot] 初始化失败: "));
}

// Reached from setup, the watchdog and client errors, which may follow one another; the m_closed
// test lets only the first show its text. close() comes last because it pops the page.
void ChatPageState::fail()
{
    if (m_closed)
        return;
    m_services->ui.showText(m_services->texts().customerServiceUnavailable());
    set(m_loading, false);
    close();
}

// Only logs whether the server can be reached: a transport error is swallowed here and setup goes
// on. initChat() does wait for it, for up to the ten seconds of the total timeout. After the await
// it uses locals alone, so it takes no watch of its own.
QCoro::Task<> ChatPageState::probe()
{
    const QString base = m_services->config.customerServiceConfig().chatwoot.baseUrl.value_or(QString());
    log(QStringLiteral("测试 API 连通性..."));
    HttpClientSettings settings;
    settings.totalTimeout = Millis(10000);
    settings.maxAcceptedStatus = 599;
    auto client = HttpClient::create(m_services->clock, HttpRoute::direct(), settings, m_services->userAgent);
    const QUrl url(base + QStringLiteral("/api"));
    HttpRequest request;
    request.url = url;
    try {
        const HttpResponse response = co_await client->send(std::move(request));
        log(QStringLiteral("API 测试响应: %1").arg(response.statusCode));
    } catch (const TransportError &error) {
        log(QStringLiteral("⚠️ API 连通性测试失败: ") + ChatwootClient::describe(error, url));
    }
}

// Runs at page start and again from runSend() after a lost conversation. It reports failure by
// calling fail() and not by throwing, so a caller has to look at m_client afterwards.
QCoro::Task<> ChatPageState::initChat()
{
    const auto watch = m_life.watch();
    // This refers into m_services and dies with the page, which is one reason the watch is tested
    // after awaits. The configuration and the user are copies and stay the same for the whole run.
    ChatScreenContext::Services &services = *m_services;
    const ChatwootConfig chat = services.config.customerServiceConfig().chatwoot;
    const std::optional<User> user = services.customerService.user();
    m_initDone = false;
    try {
        co_await probe();
        if (!watch.alive())
            co_return;
        // A plan id of 0 counts as no plan. The name only feeds the contact's attributes, so a
        // failed fetch is logged and setup continues without it.
        if (user && user->planId.value_or(0) > 0 && services.fetchPlans) {
            try {
                const auto plans = co_await services.fetchPlans();
                if (!watch.alive())
                    co_return;
                if (plans.success && plans.data)
                    for (const Plan &plan : *plans.data)
                        if (plan.id == *user->planId) {
                            m_planName = plan.name;
                            break;
                        }
            } catch (const std::exception &error) {
                log(QStringLiteral("获取套餐列表失败: ") + QString::fromUtf8(error.what()));
            }
        }
        // Stays empty when nobody is signed in, and the client is then created for an anonymous
        // visitor.
        std::optional<ChatwootContact> contact;
        if (user) {
            ChatwootContact c;
            c.identifier = user->email;
            c.identifierHash = identifierHash(user->email, chat.identityValidationKey);
            log(QStringLiteral("身份验证哈希: ")
                + (c.identifierHash ? QStringLiteral("已生成") : QStringLiteral("未生成")));
            const S &s = services.texts();
            ChatAttributeContext context{m_planName,        services.clock.now().toSecsSinceEpoch(),
                                         s.noPlan(),        s.banned(),
                                         s.expiredStatus(), s.normalStatus(),
                                         platformName()};
            c.customAttributes = chatAttributes(chat.customAttributes, user, context);
            c.name = CustomerServiceData::nickname(*user);
            c.email = user->email;
            contact = c;
        }
        const QString base = chat.baseUrl.value_or(QString());
        const QString inbox = chat.inboxIdentifier.value_or(QString());
        log(QStringLiteral("开始创建客户端"));
        log(QStringLiteral("baseUrl: ") + base);
        log(QStringLiteral("inboxIdentifier: ") + inbox);
        log(QStringLiteral("identifierHash: ")
            + (contact && contact->identifierHash ? QStringLiteral("已设置") : QStringLiteral("null")));
        const ChatwootClientDeps deps{services.clock, services.folders, services.userAgent};
        std::unique_ptr<ChatwootClient> client;
        // A catch block can't contain co_await, so the failure text is kept here and the second
        // attempt runs after the handler. Only ChatwootFailure leads to that attempt; other
        // exceptions go to the outer handler.
        std::optional<QString> firstFailure;
        try {
            // An anonymous visitor's conversation is kept by no one: the next person at
            // the screen must not find it.
            auto created = ChatwootClient::create(deps, {base, inbox, contact.has_value(), contact}, callbacks());
            client = co_await std::move(created);
        } catch (const ChatwootFailure &failure) {
            firstFailure = failure.error().description;
        }
        if (!watch.alive())
            co_return;
        if (firstFailure) {
            log(QStringLiteral("创建失败: ") + *firstFailure);
            log(QStringLiteral("尝试不使用 identifierHash 重新创建..."));
            // The second attempt sends the same contact without its hash, for a server that
            // refuses the hash. If this one throws too, the outer handler closes the page.
            std::optional<ChatwootContact> bare = contact;
            if (bare)
                bare->identifierHash.reset();
            auto created = ChatwootClient::create(deps, {base, inbox, false, bare}, callbacks());
            client = co_await std::move(created);
            log(QStringLiteral("不使用 identifierHash 创建成功! ✅"));
        }
        // The page may have been destroyed during the second attempt. Its destructor never saw
        // this client, so it is disposed here.
        if (!watch.alive()) {
            client->dispose();
            co_return;
        }
        // m_client must be set before loading begins, since the message request runs on it;
        // connected depends on it too, hence the signal.
        m_client = std::move(client);
        emit changed();
        log(QStringLiteral("开始加载消息"));
        runDetached(m_client->loadMessages(), QStringLiteral("[Chatwoot] 加载消息失败: "));
        log(QStringLiteral("已请求加载消息"));
        // Closes the page if 15 seconds pass with m_loading still true. A welcome, a loaded
        // history or a 404 clears that flag beforehand. Nothing sets it back to true, so after a
        // rebuild from runSend() this timer finds nothing to do.
        after(kWatchdog, [this, watch] {
            if (!watch.alive() || m_closed || !m_loading)
                return;
            log(QStringLiteral("⚠️ 连接超时（15秒），SDK 未响应"));
            fail();
        });
    } catch (const std::exception &error) {
        if (!watch.alive())
            co_return;
        log(QStringLiteral("初始化失败: ") + QString::fromUtf8(error.what()));
        // Set before fail(), because that pops the page and members are best left alone
        // afterwards.
        m_initDone = true;
        fail();
        co_return;
    }
    m_initDone = true;
}

// Each callback carries its own copy of the watch, and tests it before using this, so the client
// may call late without harm. initChat() asks for a fresh set for each attempt.
ChatwootCallbacks ChatPageState::callbacks()
{
    const auto watch = m_life.watch();
    ChatwootCallbacks c;
    c.onWelcome = [this, watch] {
        if (!watch.alive())
            return;
        log(QStringLiteral("onWelcome"));
        set(m_loading, false);
    };
    c.onMessageReceived = [this, watch](const ChatwootMessage &message) {
        if (!watch.alive())
            return;
        log(QStringLiteral("onMessageReceived"));
        // The live message is shown at once, then the history is loaded again after half a second
        // to get its attachments. That doesn't double it: if message 42 was appended and the
        // history ends at 42, onMessagesRetrieved keeps only the loaded one.
        m_messages.append(ChatMessage::fromChatwoot(message, now()));
        emit scrollToBottomRequested();
        log(QStringLiteral("SDK 实时消息附件bug，延迟刷新消息列表..."));
        after(kReloadDelay, [this, watch] {
            if (watch.alive() && !m_closed && m_client)
                runDetached(m_client->loadMessages(), QStringLiteral("[Chatwoot] 加载消息失败: "));
        });
    };
    c.onMessageSent = [this, watch](const ChatwootMessage &message, const QString &echoId) {
        if (!watch.alive())
            return;
        log(QStringLiteral("onMessageSent"));
        // The local copy with this echo id gives way to the server's message, which goes to the
        // end of the list. Five messages usually stay five, so the view is reset without a
        // countChanged.
        QList<ChatMessage> list = m_messages.messages();
        list.removeIf([&](const ChatMessage &m) { return m.echoId == echoId; });
        list.append(ChatMessage::fromChatwoot(message, now()));
        m_messages.setMessages(std::move(list));
    };
    c.onPersistedMessagesRetrieved = [this, watch](const QList<ChatwootMessage> &stored) {
        if (!watch.alive())
            return;
        log(QStringLiteral("onPersistedMessagesRetrieved"));
        // Stored messages only fill an empty list, so they can't replace fresher ones from the
        // server. Loading is not ended here, and the watchdog goes on waiting for the server.
        if (m_messages.count() > 0)
            return;
        QList<ChatMessage> list;
        for (const ChatwootMessage &m : stored)
            list.append(ChatMessage::fromChatwoot(m, now()));
        m_messages.setMessages(std::move(list));
        emit scrollToBottomRequested();
    };
    c.onMessagesRetrieved = [this, watch](const QList<ChatwootMessage> &retrieved) {
        if (!watch.alive())
            return;
        log(QStringLiteral("onMessagesRetrieved: %1").arg(retrieved.size()));
        // An empty history leaves the shown messages in place but still ends the loading state
        // below.
        if (!retrieved.isEmpty()) {
            qint64 newest = 0;
            for (const ChatwootMessage &m : retrieved)
                newest = std::max(newest, m.id);
            // A history left the server before its answer arrived: what came since (a send the
            // server answered first, a live message) has a newer id and stays, as does what is
            // still on its way.
            QList<ChatMessage> pending;
            // Suppose the history holds 10, 11 and 12 and the page shows 11, 13 and an unsent
            // text. Then 11 is replaced by its loaded form, while 13 and the unsent text, which
            // has no id, are kept and placed after 12.
            for (const ChatMessage &m : m_messages.messages())
                if (!m.id || *m.id > newest)
                    pending.append(m);
            QList<ChatMessage> list;
            for (const ChatwootMessage &m : retrieved)
                list.append(ChatMessage::fromChatwoot(m, now()));
            for (const ChatMessage &local : pending) {
                const bool arrived = std::any_of(list.begin(), list.end(), [&](const ChatMessage &m) {
                    return local.echoId && m.echoId == local.echoId;
                });
                if (!arrived)
                    list.append(local);
            }
            m_messages.setMessages(std::move(list));
        }
        set(m_loading, false);
        emit scrollToBottomRequested();
    };
    c.onConversationStartedTyping = [this, watch] {
        if (watch.alive())
            set(m_agentTyping, true);
    };
    c.onConversationStoppedTyping = [this, watch] {
        if (watch.alive())
            set(m_agentTyping, false);
    };
    c.onError = [this, watch](const ChatwootError &error) {
        if (!watch.alive())
            return;
        log(QStringLiteral("onError: ") + error.description);
        // A 404 anywhere in the description is taken as a lost conversation. The list is emptied
        // and the page stays open with its old client, and the flag makes the next runSend() build
        // a new one. Any other error closes the page.
        if (error.description.contains(QStringLiteral("404"))) {
            log(QStringLiteral("404 错误（服务器无对话，等待用户发送消息创建新对话）"));
            set(m_conversationMissing, true);
            m_messages.setMessages({});
            set(m_loading, false);
            return;
        }
        fail();
    };
    return c;
}

// An unchanged text sends no signal, so an input field that writes back what it has just read
// can't cause a loop.
void ChatPageState::setInput(const QString &text)
{
    if (m_input == text)
        return;
    m_input = text;
    emit inputChanged();
}

// Blank text, or a page without a client, sends nothing and leaves the input as it is. After a 404
// the old client is still set, so the text passes this check and runSend() gets its chance to
// rebuild.
void ChatPageState::sendMessage()
{
    const QString text = m_input.trimmed();
    if (text.isEmpty() || !m_client || !m_services)
        return;
    // The clock's milliseconds serve as the key that links the local copy to the server's answer
    // in onMessageSent.
    const QString echoId = QString::number(m_services->clock.now().toMSecsSinceEpoch());
    ChatMessage local;
    local.content = text;
    local.fromUser = true;
    local.echoId = echoId;
    local.createdAt = now();
    m_messages.append(std::move(local));
    setInput(QString());
    emit scrollToBottomRequested();
    runDetached(runSend(text, echoId), QStringLiteral("[Chatwoot] 发送失败: "));
}

// Text and echo id are taken by value because the coroutine keeps using them after it suspends,
// when the caller's variables are gone.
QCoro::Task<> ChatPageState::runSend(QString text, QString echoId)
{
    const auto watch = m_life.watch();
    // The flag is cleared before the rebuild so that a new 404 can set it again. While m_client is
    // null, connected is false and sendMessage() turns further texts away.
    if (m_conversationMissing) {
        log(QStringLiteral("对话不存在，重新初始化客户端以创建新对话..."));
        set(m_conversationMissing, false);
        if (m_client) {
            m_client->clearClientData();
            m_client->dispose();
            m_client.reset();
            emit changed();
        }
        co_await initChat();
        if (!watch.alive())
            co_return;
        // initChat() has already logged the cause and called fail() if it ended without a client,
        // so stopping here is enough.
        if (!m_client) {
            log(QStringLiteral("客户端重新初始化失败"));
            co_return;
        }
        log(QStringLiteral("客户端重新初始化完成，准备发送消息"));
    }
    if (m_client)
        co_await m_client->sendMessage(std::move(text), std::move(echoId));
}

void ChatPageState::loadMore()
{
    if (m_loadingMore || !m_hasMore || m_messages.count() == 0)
        return;
    m_loadingMore = true;
    // A message without an id counts as 0 and therefore wins over any positive id. With 7, 9 and
    // an unsent text, the unsent one is picked and the call ends below with hasMore unchanged. The
    // count test above guarantees that oldest is set.
    const ChatMessage *oldest = nullptr;
    for (const ChatMessage &m : m_messages.messages())
        if (!oldest || m.id.value_or(0) < oldest->id.value_or(0))
            oldest = &m;
    if (!oldest->id) {
        log(QStringLiteral("无法获取最早消息 ID，跳过加载更多"));
        m_loadingMore = false;
        return;
    }
    log(QStringLiteral("开始加载更多历史消息，beforeId: %1").arg(*oldest->id));
    log(QStringLiteral("官方 SDK 暂不支持分页，已加载当前可用的所有消息"));
    m_loadingMore = false;
    set(m_hasMore, false);
}

void ChatPageState::toggleEmoji()
{
    if (!m_showEmoji) {
        set(m_showEmoji, true);
        // Focus is requested 100 ms after opening, and only if the panel is still shown by then;
        // closing it asks for focus at once.
        const auto watch = m_life.watch();
        after(kFocusDelay, [this, watch] {
            if (watch.alive() && m_showEmoji)
                emit focusInputRequested();
        });
        return;
    }
    set(m_showEmoji, false);
    emit focusInputRequested();
}

void ChatPageState::inputTapped()
{
    set(m_showEmoji, false);
}

void ChatPageState::appendEmoji(const QString &emoji)
{
    setInput(EmojiInput::appendEmoji(m_input, emoji));
}

void ChatPageState::backspace()
{
    setInput(EmojiInput::backspace(m_input));
}

void ChatPageState::clearInput()
{
    setInput(QString());
}

void ChatPageState::openImage(const QString &url)
{
    if (m_services)
        runDetached(showImageViewer(m_services->ui, url), QStringLiteral("[Chatwoot] "));
}

void ChatPageState::openFile(const QString &url)
{
    if (m_services)
        openExternalUrl(m_services->launcher, url);
}

// Values that are absent become JSON null here, unlike in the list model, where a missing content
// or file name reads as an empty string.
Json ChatPageState::toJson() const
{
    Json j = Json::object();
    j["isLoading"] = m_loading;
    j["agentTyping"] = m_agentTyping;
    j["connected"] = connected();
    j["showEmoji"] = m_showEmoji;
    j["input"] = m_input.toStdString();
    j["conversationMissing"] = m_conversationMissing;
    j["hasMore"] = m_hasMore;
    Json list = Json::array();
    for (int row = 0; row < m_messages.count(); ++row) {
        const ChatMessage &m = m_messages.messages()[row];
        Json item = Json::object();
        item["id"] = m.id ? Json(*m.id) : Json(nullptr);
        item["content"] = m.content ? Json(m.content->toStdString()) : Json(nullptr);
        item["fromUser"] = m.fromUser;
        item["echoId"] = m.echoId ? Json(m.echoId->toStdString()) : Json(nullptr);
        const QString day = m_messages.dayLabel(row);
        item["day"] = day.isEmpty() ? Json(nullptr) : Json(day.toStdString());
        item["time"] = chatTimeText(m.createdAt).toStdString();
        Json attachments = Json::array();
        for (const ChatAttachment &a : m.attachments)
            attachments.push_back(Json{{"type", a.fileType.toStdString()},
                                       {"url", a.dataUrl.toStdString()},
                                       {"name", a.fileName ? Json(a.fileName->toStdString()) : Json(nullptr)}});
        item["attachments"] = std::move(attachments);
        list.push_back(std::move(item));
    }
    j["messages"] = std::move(list);
    return j;
}

// m_closed is set before the calls out, so a nested or repeated close() does nothing and the page
// is popped once. The pop comes last, as the page may not outlive it.
void ChatPageState::close()
{
    if (m_closed || !m_services)
        return;
    m_closed = true;
    m_services->customerService.setChatPageOpen(false);
    m_services->navigator.pop();
}

}  // namespace tamsel
