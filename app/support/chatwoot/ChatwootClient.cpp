/*
 * Connects to a Chatwoot inbox by restoring or creating a contact and conversation over REST, then
 * listening on a WebSocket for what happens in that conversation. Creation runs through a queue
 * per store key and ends by opening the cable; after that, frames drive the callbacks, while
 * loading and sending go through the same HTTP helper. The cable, the catch-up after a drop and
 * the REST answers can all bring the same message, so they share the sets of reported ids and
 * pending echo ids. Coroutines check after each wait whether the client still exists and is not
 * disposed before they touch it.
 */
#include "support/chatwoot/ChatwootClient.h"

#include "net/HttpClient.h"
#include "net/TransportError.h"
#include "platform/AppFolders.h"
#include "util/Async.h"
#include "util/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QWebSocket>

#include <map>
#include <memory>
#include <utility>

namespace tamsel {

namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[ChatwootClient] ") + text);
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Only members that are set are written, so an update names no field the caller left unset;
// without a contact the body is an empty object.
Json contactBody(const std::optional<ChatwootContact> &contact)
{
    Json body = Json::object();
    if (!contact)
        return body;
    if (contact->identifier)
        body["identifier"] = utf8(*contact->identifier);
    if (contact->identifierHash)
        body["identifier_hash"] = utf8(*contact->identifierHash);
    if (contact->email)
        body["email"] = utf8(*contact->email);
    if (contact->name)
        body["name"] = utf8(*contact->name);
    if (contact->customAttributes)
        body["custom_attributes"] = *contact->customAttributes;
    return body;
}

// The line breaks keep the parts apart: base "ab" with inbox "c" and base "a" with inbox "bc"
// would otherwise share a key. No contact, no identifier and an empty identifier all give the same
// key.
QString storeKey(const ChatwootClientParams &params)
{
    const QString identifier = params.contact && params.contact->identifier ? *params.contact->identifier : QString();
    return params.baseUrl + QChar(u'\n') + params.inboxIdentifier + QChar(u'\n') + identifier;
}

// Creations of one key run one after another, so that a second one finds what the first stored.
// A key's queue lives only while some creation of it holds it, so nothing is left behind.
std::shared_ptr<SerialQueue> creationQueue(const QString &key)
{
    // Shared by all clients and not locked, so creations must start on one thread. Dead entries
    // are swept before the slot is looked up, which keeps the reference below valid.
    static std::map<QString, std::weak_ptr<SerialQueue>> queues;
    std::erase_if(queues, [](const auto &entry) { return entry.second.expired(); });
    std::weak_ptr<SerialQueue> &slot = queues[key];
    std::shared_ptr<SerialQueue> queue = slot.lock();
    if (!queue) {
        queue = std::make_shared<SerialQueue>();
        slot = queue;
    }
    return queue;
}

// A missing, unreadable or malformed file counts as nothing stored, and the callers go on without
// it.
std::optional<Json> readStore(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto json = tryParseJson(file.readAll().toStdString());
    if (!json || !json->is_object())
        return std::nullopt;
    return json;
}

void writeStore(const QString &path, const Json &json)
{
    ensurePrivateDir(QFileInfo(path).absolutePath());
    // The text goes to a temporary file that replaces the old one on commit, so a failed write
    // leaves the former store whole. Failures are only logged; the caller is not told.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        log(QStringLiteral("存储写入失败: ") + file.errorString());
        return;
    }
    // Set before the content is written, so that the tokens are not readable by others even for a
    // moment.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::fromStdString(dumpCompact(json)));
    if (!file.commit())
        log(QStringLiteral("存储写入失败: ") + file.errorString());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

HttpClientSettings clientSettings()
{
    HttpClientSettings settings;
    settings.totalTimeout = ChatwootClient::kRequestTimeout;
    settings.defaultHeaders.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    return settings;
}

// Trailing slashes of the base are dropped, so "host//" and "host" lead to the same place. The
// inbox identifier is encoded here, but the tail is taken as it is: callers must encode the parts
// they put into it.
QUrl inboxUrl(const ChatwootClientParams &params, const QString &tail)
{
    QString base = params.baseUrl;
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + QStringLiteral("/public/api/v1/inboxes/")
                + QString::fromUtf8(QUrl::toPercentEncoding(params.inboxIdentifier)) + u'/' + tail);
}

// Takes its arguments by value because the coroutine outlives the calling expression while it
// waits. Failures leave as ChatwootFailure, carrying the status code if the server answered and 0
// if it did not.
QCoro::Task<Json> exchange(std::shared_ptr<HttpClient> http, QByteArray method, QUrl url, std::optional<Json> body)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = url;
    if (body) {
        request.body = QByteArray::fromStdString(dumpCompact(*body));
        request.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    }
    HttpResponse response;
    try {
        response = co_await http->send(std::move(request));
    } catch (const TransportError &error) {
        throw ChatwootFailure(
            {ChatwootClient::describe(error, url), error.response() ? error.response()->statusCode : 0});
    }
    const auto json = tryParseJson(response.body.toStdString());
    // This failure carries status 0 as well, so openSession does not mistake an unreadable answer
    // for a contact the server has forgotten.
    if (!json)
        throw ChatwootFailure({QStringLiteral("the answer is no JSON")});
    co_return *json;
}

// A missing member and one that is not text both come back empty, which lets callers check a
// required field with isEmpty() alone.
QString textMember(const Json &json, std::string_view key)
{
    const Json *value = member(json, key);
    return value ? asText(*value).value_or(QString()) : QString();
}

QList<ChatwootMessage> messagesOf(const Json &json)
{
    QList<ChatwootMessage> messages;
    // Takes a bare list, as the store keeps it, or an object with the list under "payload". Items
    // without a usable id are skipped and the others keep their order.
    const Json *list = json.is_array() ? &json : member(json, "payload");
    if (!list || !list->is_array())
        return messages;
    for (const Json &item : *list)
        if (auto message = ChatwootMessage::fromJson(item))
            messages.append(*message);
    return messages;
}

// The answers by which the inbox says it does not know the contact or its identifier.
bool forgetsContact(int status)
{
    return status == 404 || status == 401 || status == 422;
}

}  // namespace

QString ChatwootClient::describe(const TransportError &error, const QUrl &url)
{
    if (error.response())
        return QStringLiteral("HTTP %1").arg(error.response()->statusCode);
    QString text = error.message();
    // The transport may have spelled the address in any of these forms. An empty form has to be
    // skipped, since replacing empty text would put the ellipsis around every character.
    for (const QString &form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
        if (!form.isEmpty())
            text.replace(form, QStringLiteral("…"));
    return text;
}

QString ChatwootClient::storePath(const AppFolders &folders, const ChatwootClientParams &params)
{
    // Hashing gives a file name of fixed length, whatever characters the address and identifier
    // hold. A change to storeKey or to the hash leaves existing stores unfound.
    const QByteArray digest = QCryptographicHash::hash(storeKey(params).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(folders.appSupportDir()).filePath(QStringLiteral("chatwoot/") + QString::fromLatin1(digest) + ".json");
}

QCoro::Task<std::unique_ptr<ChatwootClient>>
ChatwootClient::create(ChatwootClientDeps deps, ChatwootClientParams params, ChatwootCallbacks callbacks)
{
    auto http = HttpClient::create(deps.clock, HttpRoute::direct(), clientSettings(), deps.userAgent);
    const QString key = storeKey(params);
    // Deps and params are copied into the closure because it may wait in the queue behind another
    // creation, while params itself is moved into the client further down. The HTTP client is
    // shared: the one that opens the session also serves the finished client.
    std::function<QCoro::Task<Session>()> start = [deps, params, http]() { return openSession(deps, params, http); };
    const std::shared_ptr<SerialQueue> queue = creationQueue(key);
    auto opened = queue->run<Session>(std::move(start));
    Session session = co_await std::move(opened);
    std::unique_ptr<ChatwootClient> client(
        new ChatwootClient(deps, std::move(params), std::move(callbacks), std::move(http), std::move(session)));
    // Comes after the session is known, because subscribing needs its pubsub token.
    client->openCable();
    co_return client;
}

// Tries the store first and falls through to creation. A stored session without a contact to
// update is used with no request at all; with one, a PATCH both updates the contact and proves
// that the server still knows it. A 404 there removes the store and creates anew, while a 500 or a
// timeout is thrown and the store is kept, so a short outage does not cost the user their
// conversation.
QCoro::Task<ChatwootClient::Session> ChatwootClient::openSession(ChatwootClientDeps deps, ChatwootClientParams params,
                                                                 std::shared_ptr<HttpClient> http)
{
    const QString path = storePath(deps.folders, params);
    if (params.persistence) {
        if (const auto stored = readStore(path)) {
            Session session{textMember(*stored, "source_id"), textMember(*stored, "pubsub_token"), 0};
            if (const Json *id = member(*stored, "conversation_id"))
                session.conversationId = asInteger(*id).value_or(0);
            // All three parts are needed to go on with a conversation. If one is missing, for
            // example a conversation_id that is no integer and so reads as 0, the store is passed
            // over and a new contact is made.
            if (!session.sourceId.isEmpty() && !session.pubsubToken.isEmpty() && session.conversationId > 0) {
                if (!params.contact)
                    co_return session;
                const QUrl url = inboxUrl(params, QStringLiteral("contacts/")
                                                      + QString::fromUtf8(QUrl::toPercentEncoding(session.sourceId)));
                std::optional<ChatwootError> refused;
                try {
                    co_await exchange(http, "PATCH", url, contactBody(params.contact));
                } catch (const ChatwootFailure &failure) {
                    refused = failure.error();
                }
                if (!refused)
                    co_return session;
                if (!forgetsContact(refused->status)) {
                    // No answer about the contact (a network failure, a server error): the store stays.
                    log(QStringLiteral("存储的联系人更新失败，保留存储: ") + refused->description);
                    throw ChatwootFailure(*refused);
                }
                // The server no longer knows the stored contact: drop it once and make a new one below.
                log(QStringLiteral("存储的联系人已失效 (") + refused->description
                    + QStringLiteral(")，重新创建联系人"));
                QFile::remove(path);
            }
        }
    }
    const Json contact =
        co_await exchange(http, "POST", inboxUrl(params, QStringLiteral("contacts")), contactBody(params.contact));
    // The contact has to come first, because the conversation is created under its source_id.
    Session session{textMember(contact, "source_id"), textMember(contact, "pubsub_token"), 0};
    if (session.sourceId.isEmpty() || session.pubsubToken.isEmpty())
        throw ChatwootFailure({QStringLiteral("the contact came without source_id or pubsub_token")});
    const QUrl conversationsUrl = inboxUrl(
        params,
        QStringLiteral("contacts/%1/conversations").arg(QString::fromUtf8(QUrl::toPercentEncoding(session.sourceId))));
    const Json conversation = co_await exchange(http, "POST", conversationsUrl, Json::object());
    if (const Json *id = member(conversation, "id"))
        session.conversationId = asInteger(*id).value_or(0);
    if (session.conversationId <= 0)
        throw ChatwootFailure({QStringLiteral("the conversation came without id")});
    // Written only once both requests have succeeded, so the store does not get a contact without
    // its conversation. The message list starts empty and is filled by storeMessages.
    if (params.persistence) {
        Json stored = Json::object();
        stored["source_id"] = utf8(session.sourceId);
        stored["pubsub_token"] = utf8(session.pubsubToken);
        stored["conversation_id"] = session.conversationId;
        stored["messages"] = Json::array();
        writeStore(path, stored);
    }
    co_return session;
}

ChatwootClient::ChatwootClient(ChatwootClientDeps deps, ChatwootClientParams params, ChatwootCallbacks callbacks,
                               std::shared_ptr<HttpClient> http, Session session)
    : m_deps(deps), m_params(std::move(params)), m_callbacks(std::move(callbacks)), m_http(std::move(http)),
      m_sourceId(session.sourceId), m_pubsubToken(session.pubsubToken), m_conversationId(session.conversationId),
      m_reopenTimer(deps.clock.createTimer())
{}

ChatwootClient::~ChatwootClient()
{
    // Ended before dispose, so that a coroutine still waiting on a request finds its watch dead
    // when it resumes and leaves without touching members.
    m_life.end();
    dispose();
}

void ChatwootClient::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_reopenTimer->stop();
    if (m_socket) {
        // Disconnected before the abort, which would otherwise report the unconnected state and
        // reach onCableClosed. Deletion is put off because a callback may dispose the client while
        // the socket is still delivering the frame that led to it.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket.release()->deleteLater();
    }
    m_http->close();
}

// The tail brings its own slash: conversation 7 with "/messages" ends in
// "conversations/7/messages".
QUrl ChatwootClient::conversationUrl(const QString &tail) const
{
    return inboxUrl(m_params, QStringLiteral("contacts/%1/conversations/%2%3")
                                  .arg(QString::fromUtf8(QUrl::toPercentEncoding(m_sourceId)))
                                  .arg(m_conversationId)
                                  .arg(tail));
}

// The cable follows the base's security: https becomes wss, and any other scheme becomes ws.
QUrl ChatwootClient::cableUrl() const
{
    QUrl url(m_params.baseUrl);
    url.setScheme(url.scheme().toLower() == u"https" ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/cable"));
    url.setQuery(QString());
    return url;
}

// Starts over with a fresh socket on each call. The old one is disconnected first, so that its
// late state changes cannot schedule another reopening. Until the server confirms the new
// subscription, isConnected() is false.
void ChatwootClient::openCable()
{
    if (m_disposed)
        return;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket.release()->deleteLater();
    }
    m_subscribed = false;
    m_socket = std::make_unique<QWebSocket>();
    // Keeps this socket off an application-wide proxy.
    m_socket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &ChatwootClient::onCableText);
    // Also a socket that never opened (refused, failed handshake) ends in the unconnected state.
    connect(m_socket.get(), &QWebSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            onCableClosed();
    });
    QNetworkRequest request(cableUrl());
    if (m_deps.userAgent)
        request.setRawHeader("User-Agent", m_deps.userAgent().toUtf8());
    m_socket->open(request);
}

void ChatwootClient::onCableClosed()
{
    if (m_disposed)
        return;
    m_subscribed = false;
    // Not reported: the cable comes back by itself and catches up.
    m_reopened = true;
    // A wait already running is left alone, so repeated closings do not push the reopening back.
    if (!m_reopenTimer->isActive())
        m_reopenTimer->start(kReopenDelay, false, [this] { openCable(); });
}

// Handles the frames in the order the cable brings them: a welcome is answered with the
// subscription, its confirmation marks the cable as live, and later frames carry events inside
// "message". Pings, malformed frames and unknown events are ignored.
void ChatwootClient::onCableText(const QString &text)
{
    if (m_disposed)
        return;
    const auto frame = tryParseJson(text.toStdString());
    if (!frame || !frame->is_object())
        return;
    const QString type = textMember(*frame, "type");
    if (type == u"ping")
        return;
    if (type == u"welcome") {
        Json identifier = Json::object();
        identifier["channel"] = "RoomChannel";
        identifier["pubsub_token"] = utf8(m_pubsubToken);
        Json subscribe = Json::object();
        subscribe["command"] = "subscribe";
        // The identifier is sent as JSON text inside the JSON command, as the Action Cable
        // protocol has it, and not as a nested object.
        subscribe["identifier"] = dumpCompact(identifier);
        m_socket->sendTextMessage(dumpCompactText(subscribe));
        // Called once the subscription is requested but not yet confirmed, so isConnected() is
        // still false inside this callback.
        if (m_callbacks.onWelcome)
            m_callbacks.onWelcome();
        return;
    }
    if (type == u"confirm_subscription") {
        m_subscribed = true;
        if (m_reopened) {
            // Cleared before the fetch starts, so that a new drop during it sets the flag again
            // and gets a catch-up of its own.
            m_reopened = false;
            runDetached(catchUp(), QStringLiteral("[ChatwootClient] "));
        }
        return;
    }
    const Json *message = member(*frame, "message");
    if (!message || !message->is_object())
        return;
    const QString event = textMember(*message, "event");
    const Json *data = member(*message, "data");
    if (!data)
        return;
    if (event == u"message.created") {
        onMessageCreated(*data);
        return;
    }
    if (event == u"conversation.typing_on" || event == u"conversation.typing_off") {
        const Json *conversation = member(*data, "conversation");
        const Json *id = conversation ? member(*conversation, "id") : nullptr;
        // An event that names another conversation is dropped: with ours at 7, an id of 8 or an
        // unreadable id ends here. An event that names none is let through.
        if (id && asInteger(*id).value_or(0) != m_conversationId)
            return;
        const auto &callback = event == u"conversation.typing_on" ? m_callbacks.onConversationStartedTyping
                                                                  : m_callbacks.onConversationStoppedTyping;
        if (callback)
            callback();
    }
}

// Splits new messages by author. An agent's is reported, or held back during a catch-up; any other
// counts only if its echo id is still pending here, so the contact's messages written elsewhere
// are passed over.
void ChatwootClient::onMessageCreated(const Json &data)
{
    if (const Json *conversation = member(data, "conversation_id");
        conversation && asInteger(*conversation).value_or(0) != m_conversationId)
        return;
    const auto message = ChatwootMessage::fromJson(data);
    if (!message || m_reported.contains(message->id))
        return;
    if (message->isFromAgent()) {
        if (m_catchingUp)
            m_heldBack.append(*message);
        else
            reportReceived(*message);
        return;
    }
    // Removing the echo id also claims the report: it succeeds once, so whichever of cable, answer
    // and catch-up comes first calls onMessageSent and the others find nothing.
    if (message->echoId && m_pendingEchoes.remove(*message->echoId)) {
        m_reported.insert(message->id);
        if (m_callbacks.onMessageSent)
            m_callbacks.onMessageSent(*message, *message->echoId);
    }
}

void ChatwootClient::reportReceived(const ChatwootMessage &message)
{
    if (m_disposed || m_reported.contains(message.id))
        return;
    // Marked before the callback runs, so that a callback leading back here cannot get the same
    // message twice.
    m_reported.insert(message.id);
    if (m_callbacks.onMessageReceived)
        m_callbacks.onMessageReceived(message);
}

// Fetches the conversation after a reconnect and reports what is new in it, then lets the held
// messages follow. If the fetch yields 5 and 6 while the cable has delivered 6 and 7, the listener
// gets 5, 6, 7: the second 6 is stopped by m_reported. When the fetch fails, the held messages
// still go out.
QCoro::Task<> ChatwootClient::catchUp()
{
    const auto watch = m_life.watch();
    m_catchingUp = true;
    QList<ChatwootMessage> messages;
    try {
        messages = co_await fetchMessages();
    } catch (const ChatwootFailure &failure) {
        if (watch.alive())
            log(QStringLiteral("重连后获取消息失败: ") + failure.error().description);
    }
    // The client may have been destroyed during the wait, so this check has to come before any
    // member is used, even m_catchingUp.
    if (!watch.alive())
        co_return;
    m_catchingUp = false;
    if (m_disposed)
        co_return;
    storeMessages(messages);
    for (const ChatwootMessage &message : messages) {
        if (m_reported.contains(message.id))
            continue;
        if (message.isFromAgent()) {
            reportReceived(message);
        } else if (message.echoId && m_pendingEchoes.remove(*message.echoId)) {
            m_reported.insert(message.id);
            if (m_callbacks.onMessageSent)
                m_callbacks.onMessageSent(message, *message.echoId);
        }
    }
    // Emptied before reporting, so the next catch-up begins with no leftovers.
    const QList<ChatwootMessage> held = std::exchange(m_heldBack, {});
    for (const ChatwootMessage &message : held)
        reportReceived(message);
}

QCoro::Task<QList<ChatwootMessage>> ChatwootClient::fetchMessages()
{
    const Json json = co_await exchange(m_http, "GET", conversationUrl(QStringLiteral("/messages")), std::nullopt);
    co_return messagesOf(json);
}

// The given list replaces the stored one instead of being merged with it. Messages that come over
// the cable are not written here by themselves; they reach the store with the next fetch. The
// session is written along, so the file is complete even if it was removed in the meantime.
void ChatwootClient::storeMessages(const QList<ChatwootMessage> &messages)
{
    if (!m_params.persistence)
        return;
    const QString path = storePath(m_deps.folders, m_params);
    Json stored = readStore(path).value_or(Json::object());
    stored["source_id"] = utf8(m_sourceId);
    stored["pubsub_token"] = utf8(m_pubsubToken);
    stored["conversation_id"] = m_conversationId;
    Json list = Json::array();
    for (const ChatwootMessage &message : messages)
        list.push_back(message.toJson());
    stored["messages"] = std::move(list);
    writeStore(path, stored);
}

void ChatwootClient::reportError(const QString &description)
{
    if (!m_disposed && m_callbacks.onError)
        m_callbacks.onError({description});
}

QCoro::Task<> ChatwootClient::loadMessages()
{
    const auto watch = m_life.watch();
    if (m_params.persistence && m_callbacks.onPersistedMessagesRetrieved) {
        QList<ChatwootMessage> stored;
        if (const auto json = readStore(storePath(m_deps.folders, m_params)))
            if (const Json *list = member(*json, "messages"))
                stored = messagesOf(*list);
        // Called with an empty list when nothing is stored, so listeners can rely on it as the
        // first step whenever persistence is on.
        m_callbacks.onPersistedMessagesRetrieved(stored);
        // The callback itself may have disposed or destroyed the client.
        if (!watch.alive() || m_disposed)
            co_return;
    }
    QList<ChatwootMessage> messages;
    try {
        messages = co_await fetchMessages();
    } catch (const ChatwootFailure &failure) {
        if (watch.alive())
            reportError(failure.error().description);
        co_return;
    }
    if (!watch.alive() || m_disposed)
        co_return;
    // Marks the whole list as handed on before the callback, so the cable does not report these
    // again. The list is not filtered in turn: it can contain messages already reported live, and
    // listeners must match them by id.
    for (const ChatwootMessage &message : messages)
        m_reported.insert(message.id);
    storeMessages(messages);
    if (m_callbacks.onMessagesRetrieved)
        m_callbacks.onMessagesRetrieved(messages);
}

// The echo id ties the request to its message, so it must differ between sends in flight: two
// equal ones share a single entry, and only one would be reported.
QCoro::Task<> ChatwootClient::sendMessage(QString content, QString echoId)
{
    const auto watch = m_life.watch();
    // Registered before the request goes out, because the cable may announce the message before
    // the answer arrives.
    m_pendingEchoes.insert(echoId);
    Json body = Json::object();
    body["content"] = utf8(content);
    body["echo_id"] = utf8(echoId);
    Json answer;
    try {
        answer = co_await exchange(m_http, "POST", conversationUrl(QStringLiteral("/messages")), body);
    } catch (const ChatwootFailure &failure) {
        if (watch.alive()) {
            // Withdrawn with the error, so a send reported as failed is not later reported as sent
            // by the cable.
            m_pendingEchoes.remove(echoId);
            reportError(failure.error().description);
        }
        co_return;
    }
    if (!watch.alive() || m_disposed)
        co_return;
    auto message = ChatwootMessage::fromJson(answer);
    // The cable was first.
    if (!message || !m_pendingEchoes.remove(echoId))
        co_return;
    // Set from the request, so the message carries its echo id even if the answer left it out.
    message->echoId = echoId;
    m_reported.insert(message->id);
    if (m_callbacks.onMessageSent)
        m_callbacks.onMessageSent(*message, echoId);
}

// Only the file goes; this client keeps its session in memory and works on. A later storeMessages
// writes the file again.
void ChatwootClient::clearClientData()
{
    QFile::remove(storePath(m_deps.folders, m_params));
}

}  // namespace tamsel
