// The chat client against the fake inbox on 127.0.0.1, on a manual clock:
// the contact it sends, the store it reuses, how failures read, the sent
// report, typing, and the cable that drops while the agent writes.
#include "support/chatwoot/ChatwootClient.h"
#include "FakeChatServer.h"
#include "platform/AppFolders.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;
using fakechat::FakeChatServer;

namespace {

// Hex text of the HMAC-SHA256 over the email, keyed with the inbox's identity key. A contact
// signed with "k" passes an inbox whose key is "k"; one signed with "other key" does not.
QString hashOf(const QString &email, const QString &key)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(email.toUtf8(), key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// What the callbacks saw, in order.
struct Seen {
    int welcomes = 0;
    QList<ChatwootMessage> received;
    QList<QString> sent;
    // The outer list has one entry per callback call and the inner list that call's messages, so
    // an empty report still counts as a call.
    QList<QList<ChatwootMessage>> persisted;
    QList<QList<ChatwootMessage>> retrieved;
    QStringList typing;
    QStringList errors;

    // The lambdas hold a pointer to this object, so it must stay at its address and outlive every
    // client given them. Assigning a fresh Seen to it resets the records and keeps the callbacks
    // valid.
    ChatwootCallbacks callbacks()
    {
        ChatwootCallbacks c;
        c.onWelcome = [this] { ++welcomes; };
        c.onMessageReceived = [this](const ChatwootMessage &m) { received.append(m); };
        c.onMessageSent = [this](const ChatwootMessage &, const QString &echo) { sent.append(echo); };
        c.onPersistedMessagesRetrieved = [this](const QList<ChatwootMessage> &l) { persisted.append(l); };
        c.onMessagesRetrieved = [this](const QList<ChatwootMessage> &l) { retrieved.append(l); };
        c.onConversationStartedTyping = [this] { typing << QStringLiteral("on"); };
        c.onConversationStoppedTyping = [this] { typing << QStringLiteral("off"); };
        c.onError = [this](const ChatwootError &e) { errors << e.description; };
        return c;
    }
    QStringList receivedTexts() const
    {
        QStringList texts;
        // A message without content becomes an empty text, so positions and counts still match the
        // received list.
        for (const auto &m : received)
            texts << m.content.value_or(QString());
        return texts;
    }
};

// One test's world: clock, folders, fake server and records. Clients report into `seen`, so tests
// declare the environment first and the clients after it, which destroys the clients first.
struct ChatEnv {
    ManualClock clock;
    QTemporaryDir dir;
    // Built from the path of `dir`, which therefore has to be declared above it.
    FixedAppFolders folders{dir.path()};
    std::unique_ptr<FakeChatServer> server;
    Seen seen;

    explicit ChatEnv(Json scenario = Json::object())
    {
        // The default matches the inbox name that params() sends, so a scenario only names what it
        // changes.
        if (!scenario.contains("inbox"))
            scenario["inbox"] = "inbox-1";
        server = std::make_unique<FakeChatServer>(scenario);
    }

    ChatwootClientParams params(std::optional<ChatwootContact> contact = std::nullopt, bool persistence = false) const
    {
        return {server->baseUrl().toString(), QStringLiteral("inbox-1"), persistence, std::move(contact)};
    }
    ChatwootClientDeps deps()
    {
        return {clock, folders, [] { return QStringLiteral("Tesmer-Test/1"); }};
    }

    // A failed creation leaves as an exception, because runSync rethrows what the coroutine threw.
    std::unique_ptr<ChatwootClient> create(ChatwootClientParams p)
    {
        return runSync(ChatwootClient::create(deps(), std::move(p), seen.callbacks()));
    }
    // Created, and its cable subscribed.
    std::unique_ptr<ChatwootClient> connected(ChatwootClientParams p)
    {
        auto client = create(std::move(p));
        // On a timeout the test is marked as failed, but the unconnected client is still returned.
        EXPECT_TRUE(waitUntil([&] { return client->isConnected(); }));
        return client;
    }
    // Reads the newest request that matches, so call it right after the step under test; without a
    // match it gives a default Json.
    Json lastBody(const QByteArray &method, const QString &tail) const
    {
        const auto requests = server->requestsTo(method, tail);
        return requests.isEmpty() ? Json() : parseJson(requests.last().body);
    }
};

// An empty key means no hash at all, not a hash made with an empty key. The identifier and the
// email are the same text here, so hashing either gives the same result.
ChatwootContact fullContact(const QString &key)
{
    ChatwootContact contact;
    contact.identifier = QStringLiteral("amy@example.com");
    contact.identifierHash = key.isEmpty() ? std::nullopt : std::optional(hashOf(*contact.identifier, key));
    contact.name = QStringLiteral("amy");
    contact.email = QStringLiteral("amy@example.com");
    return contact;
}

TEST(ChatwootClient, ContactBodiesAndTheHashCheck)
{
    ChatwootContact withAttributes = fullContact(QStringLiteral("k"));
    withAttributes.customAttributes = Json{{"Plan", "Pro"}, {"Balance", 12}};
    ChatwootContact noHash = fullContact(QString());
    ChatwootContact wrongHash = fullContact(QStringLiteral("other key"));
    const struct {
        const char *name;
        std::optional<ChatwootContact> contact;
        std::string body;  // empty: creation fails
    } cases[] = {
        {"no contact", std::nullopt, "{}"},
        {"hash and attributes", withAttributes,
         R"({"identifier":"amy@example.com","identifier_hash":")" + hashOf("amy@example.com", "k").toStdString()
             + R"(","email":"amy@example.com","name":"amy","custom_attributes":{"Plan":"Pro","Balance":12}})"},
        {"without hash", noHash, ""},
        {"wrong hash", wrongHash, ""},
    };
    for (const auto &c : cases) {
        // Every case gets its own server, so the request counts below start at zero.
        ChatEnv env(Json{{"identityKey", "k"}});
        if (c.body.empty()) {
            try {
                env.create(env.params(c.contact));
                ADD_FAILURE() << c.name << ": created";
            } catch (const ChatwootFailure &failure) {
                // A missing hash and a wrong one must read the same, as a plain 401.
                EXPECT_EQ(failure.error().description, QStringLiteral("HTTP 401")) << c.name;
            }
            continue;
        }
        auto client = env.create(env.params(c.contact));
        // The bodies are compared as text, so this also pins the order of the fields and that
        // unset ones are left out: no contact at all gives "{}".
        EXPECT_EQ(dumpCompact(env.lastBody("POST", QStringLiteral("/contacts"))), c.body) << c.name;
        EXPECT_EQ(env.server->requestsTo("POST", QStringLiteral("/conversations")).size(), 1) << c.name;
        EXPECT_GT(client->conversationId(), 0) << c.name;
    }
    // Without a key on the inbox a contact without hash is welcome.
    ChatEnv open;
    EXPECT_NO_THROW(open.create(open.params(fullContact(QString()))));
    EXPECT_FALSE(open.lastBody("POST", QStringLiteral("/contacts")).contains("identifier_hash"));
}

TEST(ChatwootClient, PersistenceReusesTheStoredConversationUntilCleared)
{
    ChatEnv env(Json{{"firstMessages", Json::array({Json{{"content", "hello"}}})}});
    const auto params = env.params(fullContact(QString()), true);
    qint64 conversation = 0;
    {
        // The inner block ends this client before the next one starts, so the second can know the
        // conversation only from the store.
        auto first = env.connected(params);
        conversation = first->conversationId();
        // Loading reports the stored messages even when there are none: one persisted call with an
        // empty list, next to one retrieved call with the server's.
        runSync(first->loadMessages());
        ASSERT_EQ(env.seen.retrieved.size(), 1);
        ASSERT_EQ(env.seen.persisted.size(), 1);
        EXPECT_TRUE(env.seen.persisted[0].isEmpty());
    }
    const QString path = ChatwootClient::storePath(env.folders, params);
    ASSERT_TRUE(QFile::exists(path));
    const QFileDevice::Permissions mode = QFile::permissions(path);
    EXPECT_TRUE(mode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // None of these bits may be set: a mode of 0640 would fail here through ReadGroup, while 0600
    // passes.
    EXPECT_FALSE(
        mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));

    auto second = env.connected(params);
    // Same conversation and still one contact POST in total, so the second client created nothing
    // new on the server.
    EXPECT_EQ(second->conversationId(), conversation);
    EXPECT_EQ(env.server->requestsTo("POST", QStringLiteral("/contacts")).size(), 1);
    // The contact as given now goes to the stored one first.
    EXPECT_EQ(env.server->requestsTo("PATCH", QStringLiteral("/contacts/source-1")).size(), 1);
    runSync(second->loadMessages());
    // The stored messages first, then the server's.
    ASSERT_EQ(env.seen.persisted.size(), 2);
    // Both clients report into the same records: entry 0 is the first client's empty report, entry
    // 1 the second's, holding the "hello" that the first load stored.
    ASSERT_EQ(env.seen.persisted[1].size(), 1);
    EXPECT_EQ(env.seen.persisted[1][0].content, QStringLiteral("hello"));

    // Clearing removes the file at once. The third client then has nothing to reuse and makes a
    // new contact, which brings the POST count from 1 to 2.
    second->clearClientData();
    EXPECT_FALSE(QFile::exists(path));
    auto third = env.create(params);
    EXPECT_NE(third->conversationId(), conversation);
    EXPECT_EQ(env.server->requestsTo("POST", QStringLiteral("/contacts")).size(), 2);

    // Without persistence nothing is stored or reused.
    ChatEnv plain;
    const auto p = plain.params(fullContact(QString()), false);
    // Each client is dropped as soon as it is made; two creations must give two contact POSTs.
    plain.create(p);
    plain.create(p);
    EXPECT_FALSE(QFile::exists(ChatwootClient::storePath(plain.folders, p)));
    EXPECT_EQ(plain.server->requestsTo("POST", QStringLiteral("/contacts")).size(), 2);
}

TEST(ChatwootClient, CreationsOfOneKeyShareTheStore)
{
    // The delay holds the first contact request open long enough for the second creation to start
    // while it is still unanswered.
    ChatEnv env(Json{{"routes", Json{{"contacts", Json{{"delayMs", 100}}}}}});
    const auto params = env.params(fullContact(QString()), true);
    std::unique_ptr<ChatwootClient> a, b;
    // QCoro tasks start running when called, so both creations are under way before the first
    // co_await. The lambda needs its name: the coroutine reaches its captures through the closure,
    // which must live until runSync returns.
    auto both = [&]() -> QCoro::Task<> {
        auto first = ChatwootClient::create(env.deps(), params, env.seen.callbacks());
        auto second = ChatwootClient::create(env.deps(), params, env.seen.callbacks());
        a = co_await std::move(first);
        b = co_await std::move(second);
    };
    runSync(both());
    EXPECT_EQ(a->conversationId(), b->conversationId());
    EXPECT_EQ(env.server->requestsTo("POST", QStringLiteral("/contacts")).size(), 1);
}

TEST(ChatwootClient, FailuresReadAsTheStatusOrTheTransportNeverTheAddress)
{
    const struct {
        const char *name;
        Json route;
        QString expected;  // empty: any text without "404" and without the address
    } cases[] = {
        {"missing conversation", Json{{"status", 404}}, QStringLiteral("HTTP 404")},
        {"server error", Json{{"status", 500}}, QStringLiteral("HTTP 500")},
        {"unauthorised", Json{{"status", 401}}, QStringLiteral("HTTP 401")},
        {"no answer", Json{{"silent", true}}, QString()},
    };
    for (const auto &c : cases) {
        ChatEnv env;
        auto client = env.connected(env.params());
        env.server->setRouteReply(QStringLiteral("messages"), c.route);
        // The task starts here and sends its request, but is finished only further down, which
        // leaves room to move the clock in between.
        auto load = client->loadMessages();
        if (c.route.contains("silent")) {
            // The request must have reached the server before the clock jumps, or the time would
            // pass before there is anything to time out.
            ASSERT_TRUE(
                waitUntil([&] { return env.server->requestsTo("GET", QStringLiteral("/messages")).size() == 1; }));
            env.clock.advance(ChatwootClient::kRequestTimeout);
        }
        // Returning normally is part of the check: a failed load goes to onError and does not
        // throw, unlike a failed creation.
        runSync(std::move(load));
        ASSERT_EQ(env.seen.errors.size(), 1) << c.name;
        const QString text = env.seen.errors[0];
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(text, c.expected) << c.name;
        }
        // Both sides are true for the first case and false for the rest, so a timeout or a 500 may
        // not mention 404.
        EXPECT_EQ(text.contains(QStringLiteral("404")), c.expected == u"HTTP 404") << c.name;
        EXPECT_FALSE(text.contains(QStringLiteral("127.0.0.1"))) << c.name << " " << text.toStdString();
        EXPECT_TRUE(env.seen.retrieved.isEmpty()) << c.name;
    }
    // Nobody listening at all.
    ChatEnv env;
    // Taken while the server still exists, because params() asks it for its address.
    const auto params = env.params();
    env.server.reset();
    try {
        env.create(params);
        ADD_FAILURE() << "created";
    } catch (const ChatwootFailure &failure) {
        EXPECT_FALSE(failure.error().description.contains(QStringLiteral("127.0.0.1")));
        EXPECT_FALSE(failure.error().description.isEmpty());
    }
}

TEST(ChatwootClient, SentIsReportedOnceWhicheverWayComesFirst)
{
    // With 0 the POST is answered at once; with 200 its reply is held back, so the cable's copy
    // can overtake it.
    for (const int postDelay : {0, 200}) {
        ChatEnv env;
        auto client = env.connected(env.params());
        if (postDelay)
            env.server->setRouteReply(QStringLiteral("send"), Json{{"delayMs", postDelay}});
        runSync(client->sendMessage(QStringLiteral("hi"), QStringLiteral("1700000000123")));
        // The cable's copy has come too.
        ASSERT_TRUE(waitUntil([&] {
            return std::any_of(env.server->frames().begin(), env.server->frames().end(), [](const Json &f) {
                return QString::fromStdString(f["text"].get<std::string>()).contains(QStringLiteral("1700000000123"));
            });
        }));
        // Frames of one socket arrive in order: a duplicate would come before this.
        env.server->pushAgentMessage(QStringLiteral("barrier"));
        ASSERT_TRUE(waitUntil([&] { return env.seen.received.size() == 1; }));
        // Comparing the whole list catches a second report as well as a missing one.
        EXPECT_EQ(env.seen.sent, QList<QString>{QStringLiteral("1700000000123")}) << postDelay;
        EXPECT_EQ(dumpCompact(env.lastBody("POST", QStringLiteral("/messages"))),
                  R"({"content":"hi","echo_id":"1700000000123"})");
    }
}

TEST(ChatwootClient, TypingAndAgentMessagesOfItsOwnConversationOnly)
{
    ChatEnv env;
    // This client only serves to open another conversation on the server. It is dropped and the
    // records are reset, so nothing it saw counts below.
    auto other = env.connected(env.params());
    const qint64 otherConversation = other->conversationId();
    other.reset();
    env.seen = Seen();
    auto client = env.connected(env.params());
    env.server->setTyping(true);
    env.server->pushAgentMessage(QStringLiteral("for another"), otherConversation);
    env.server->pushAgentMessage(QStringLiteral("answer"));
    env.server->setTyping(false);
    // Typing off is sent last on the same socket, so once it has arrived the messages before it
    // have been handled, and the one for the other conversation would have shown up.
    ASSERT_TRUE(waitUntil([&] { return env.seen.typing.size() == 2; }));
    EXPECT_EQ(env.seen.typing, (QStringList{QStringLiteral("on"), QStringLiteral("off")}));
    EXPECT_EQ(env.seen.receivedTexts(), QStringList{QStringLiteral("answer")});
}

TEST(ChatwootClient, ADroppedCableComesBackAndCatchesUpEachMessageOnce)
{
    ChatEnv env;
    auto client = env.connected(env.params());
    // This is the first of the two GETs counted further down; the other is the catch-up after the
    // reconnect.
    runSync(client->loadMessages());
    env.server->pushAgentMessage(QStringLiteral("before"));
    ASSERT_TRUE(waitUntil([&] { return env.seen.received.size() == 1; }));

    env.server->dropSockets();
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected(); }));
    // Written while the socket is down: the cable never repeats it.
    env.server->pushAgentMessage(QStringLiteral("while down 1"));
    env.server->pushAgentMessage(QStringLiteral("while down 2"));
    ASSERT_TRUE(client->reopenPending());
    // One millisecond short of the delay the reopening must still be waiting; the last millisecond
    // sets it off. This pins the exact delay without real waiting.
    env.clock.advance(ChatwootClient::kReopenDelay - Millis(1));
    EXPECT_TRUE(client->reopenPending());
    env.clock.advance(Millis(1));
    EXPECT_FALSE(client->reopenPending());
    // The clock only starts the attempt. The socket itself is real and needs the event loop to
    // connect.
    ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
    // Right after the subscription: on the cable and in the catch-up both.
    env.server->pushAgentMessage(QStringLiteral("both ways"));
    // At least four and not exactly four: a duplicate then shows up in the list comparison below
    // and not as a timeout here.
    ASSERT_TRUE(waitUntil([&] { return env.seen.received.size() >= 4; }));
    env.server->pushAgentMessage(QStringLiteral("barrier"));
    ASSERT_TRUE(waitUntil([&] { return env.seen.received.size() >= 5; }));
    EXPECT_EQ(env.seen.receivedTexts(),
              (QStringList{QStringLiteral("before"), QStringLiteral("while down 1"), QStringLiteral("while down 2"),
                           QStringLiteral("both ways"), QStringLiteral("barrier")}));
    EXPECT_TRUE(env.seen.errors.isEmpty());
    EXPECT_EQ(env.server->requestsTo("GET", QStringLiteral("/messages")).size(), 2);

    // A refused socket is tried again, still without an error.
    env.server->setCable(QStringLiteral("refuse"));
    env.server->dropSockets();
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected(); }));
    env.clock.advance(ChatwootClient::kReopenDelay);
    // Pending again means that the refused attempt has ended and scheduled the next one, which
    // needs another full delay.
    ASSERT_TRUE(waitUntil([&] { return client->reopenPending(); }));
    env.server->setCable(QStringLiteral("open"));
    env.clock.advance(ChatwootClient::kReopenDelay);
    ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
    EXPECT_TRUE(env.seen.errors.isEmpty());

    client->dispose();
    // The push has to wait until the server sees no open socket, so that it tests a closed client
    // and not a race with the closing.
    ASSERT_TRUE(waitUntil([&] { return env.server->openSockets() == 0; }));
    env.server->pushAgentMessage(QStringLiteral("after dispose"));
    processEvents();
    // Still the five from before: neither the second reconnect nor the push after dispose may add
    // or repeat a message.
    EXPECT_EQ(env.seen.received.size(), 5);
}

}  // namespace
