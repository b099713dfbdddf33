// The background chat client of the customer service against the fake inbox:
// inbox mode only, one client, the unread count and its one delayed banner,
// the open chat page, the disconnect of a signed-out user.
#include "FakeChatServer.h"
#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "net/HttpClient.h"
#include "shell/Navigator.h"
#include "storage/StorageFixture.h"
#include "support/AppCustomerService.h"
#include "support/TestUtil.h"
#include "support/chatwoot/ChatwootClient.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;
using fakechat::FakeChatServer;

namespace {

// Drives the service's global chat client against an in-process fake inbox server and checks what
// the user would notice: the unread count, the banners, the log and the stored contact. GlobalEnv
// joins the fake server, a secure store and the service, and a test usually starts it with
// initAndSettle before pushing messages or signing out. Two kinds of time are at work. HTTP and
// sockets run on the real event loop and are awaited with waitUntil, while banner delays and
// request timeouts follow a ManualClock that moves when a test advances it.
constexpr qint64 kNow = 1'700'000'000;
// The stored read mark, 1000 seconds before the clock's time: 1,699,999,000. Histories give their
// messages times relative to this value, so it decides what counts as unread.
constexpr qint64 kLastRead = kNow - 1000;

// The e-mail serves as the contact's identifier. Tests below repeat it to derive the identity hash
// and the path of the contact store, so a change here must be made there too.
User demoUser()
{
    return User::fromJson(parseJson(std::string_view(R"({"id": 7, "email": "amy@example.com"})")));
}

// The service is built on the clock, store, config and navigator, and is declared after them so
// that it is destroyed before them. The log capture is a member as well, so it already runs when
// the constructor body creates the service.
struct GlobalEnv {
    ManualClock clock{QDateTime::fromSecsSinceEpoch(kNow)};
    StorageFixture store;
    AppConfigService config;
    Navigator navigator{nullptr};
    std::unique_ptr<FakeChatServer> server;
    std::unique_ptr<AppCustomerService> service;
    QStringList banners;
    LogCapture logs;

    // Without a configuration the service gets an inbox on the fake server. That server must exist
    // first, because the configuration contains its base URL.
    explicit GlobalEnv(Json scenario, std::string customerService = {})
    {
        // These two values must equal inboxIdentifier and identityValidationKey in the default
        // configuration below, or client and inbox would disagree about the inbox and the hash.
        scenario["inbox"] = "inbox-1";
        scenario["identityKey"] = "chat-key";
        server = std::make_unique<FakeChatServer>(scenario);
        if (customerService.empty())
            customerService = R"({"chatwoot": {"baseUrl": ")" + server->baseUrl().toString().toStdString()
                              + R"(", "inboxIdentifier": "inbox-1", "identityValidationKey": "chat-key"}})";
        Json root = Json::object();
        root["customerService"] = parseJson(std::string_view(customerService));
        config.setConfig(AppConfig::fromJson(root).config);
        config.setInitialized(true);
        // Written before the service exists, so the service finds the mark whenever it loads it.
        runSync(store.storage->write(AppCustomerService::kLastReadKey, QString::number(kLastRead)));
        service = std::make_unique<AppCustomerService>(AppCustomerServiceDeps{
            clock, config, *store.storage, navigator,
            []() -> QCoro::Task<ApiResult<QList<Plan>>> { co_return ApiResult<QList<Plan>>::ok({}); },
            [] { return false; }, QStringLiteral("https://chat.example.com/chat/embed/"), &store.folders,
            [] { return QStringLiteral("Tesmer-Test/1"); }});
        // Every newMessage signal adds one entry, and a message without content adds an empty
        // string, so the list's size is the number of banners. With the service as context object
        // the connection ends with it.
        QObject::connect(service.get(), &CustomerService::newMessage, service.get(),
                         [this](const CustomerServiceMessage &m) { banners << m.content.value_or(QString()); });
    }

    // A history load still under way when the service goes would stay suspended: let it end first.
    ~GlobalEnv()
    {
        // The destructor body runs while the members still live, so the server can still answer
        // the last request here. EXPECT is used because the ASSERT macros cannot be used in a
        // destructor.
        EXPECT_TRUE(waitUntil([] { return HttpClient::inFlightTotal() == 0; }));
    }

    // Returns when the initialisation coroutine has ended. The history load and the cable
    // subscription may still be under way then; a test that depends on them uses initAndSettle.
    void init() { runSync(service->initializeGlobalClient(demoUser())); }
    // Started, history loaded, cable subscribed.
    void initAndSettle()
    {
        init();
        ASSERT_TRUE(service->hasGlobalClient());
        // Waits for both results, whichever comes first: a subscribed socket means that pushed
        // messages can arrive, and the log line means that the history was fetched.
        ASSERT_TRUE(waitUntil([&] {
            return server->subscribedSockets() == 1 && logs.contains(QStringLiteral("[CustomerService] 📚 获取到"));
        }));
    }
};

// The message type tells the sender: 1 is an agent, 0 in fromUser is the user. Times are in
// seconds, like kNow.
Json agent(const char *content, qint64 at)
{
    return Json{{"content", content}, {"message_type", 1}, {"created_at", at}};
}
Json fromUser(const char *content, qint64 at)
{
    return Json{{"content", content}, {"message_type", 0}, {"created_at", at}};
}

TEST(GlobalChatClient, OnlyAnInboxConfigurationMakesAClient)
{
    const struct {
        const char *name;
        // Left empty, it selects GlobalEnv's default configuration, the inbox on the fake server.
        std::string config;
        bool client;
    } cases[] = {
        {"crisp wins",
         R"({"crisp": {"websiteId": "site"}, "chatwoot": {"baseUrl": "http://127.0.0.1:1", "inboxIdentifier": "inbox-1"}})",
         false},
        {"a website token only", R"({"chatwoot": {"baseUrl": "http://127.0.0.1:1", "websiteToken": "t"}})", false},
        {"an inbox", {}, true},
    };
    for (const auto &c : cases) {
        GlobalEnv env(Json::object(), c.config);
        env.init();
        EXPECT_EQ(env.service->hasGlobalClient(), c.client) << c.name;
        // A client registers one contact with the inbox, so the server's own count confirms what
        // hasGlobalClient reports.
        EXPECT_EQ(env.server->contactCount(), c.client ? 1 : 0) << c.name;
        EXPECT_EQ(env.service->unreadCount(), 0) << c.name;
    }
}

TEST(GlobalChatClient, TwoLoadsMakeOneClientWithTheHash)
{
    GlobalEnv env(Json::object());
    LogCapture &logs = env.logs;
    // A QCoro task starts running when it is called, so the first call is suspended on its request
    // when the second begins. The second sees an initialisation in progress and skips.
    auto first = env.service->initializeGlobalClient(demoUser());
    auto second = env.service->initializeGlobalClient(demoUser());
    runSync(std::move(second));
    runSync(std::move(first));
    EXPECT_TRUE(logs.contains(QStringLiteral("[CustomerService] ⏳ 正在初始化中，跳过")));
    // The third call comes after the first has finished and takes the other early exit: the client
    // already exists. The contact count therefore stays at 1.
    env.init();
    EXPECT_TRUE(logs.contains(QStringLiteral("[CustomerService] ✅ 全局客户端已存在，跳过")));
    EXPECT_EQ(env.server->contactCount(), 1);
    EXPECT_TRUE(env.service->hasGlobalClient());
    // The inbox checked the hash; neither it nor the key reach the log.
    const QString hash = *identifierHash(QStringLiteral("amy@example.com"), QStringLiteral("chat-key"));
    EXPECT_EQ(hash.size(), 64);
    EXPECT_FALSE(logs.contains(hash));
    EXPECT_FALSE(logs.contains(QStringLiteral("chat-key")));
    EXPECT_FALSE(logs.contains(QStringLiteral("pubsub-1")));
    EXPECT_FALSE(logs.contains(QStringLiteral("source-1")));
}

TEST(GlobalChatClient, TheHistoryCountsAgentMessagesAfterTheReadMarkAndShowsTheNewestOnce)
{
    // The mark itself is not unread, and the user's own messages do not count, which leaves "one"
    // (+10), "newest" (+40) and "two" (+30): three. "newest" stands before "two" in the list, so
    // the banner must be chosen by created_at, not by position; "mine too" at +50 is later still
    // but is the user's own.
    GlobalEnv env(Json{{"firstMessages", Json::array({agent("old", kLastRead - 10), agent("at the mark", kLastRead),
                                                      agent("one", kLastRead + 10), fromUser("mine", kLastRead + 20),
                                                      agent("newest", kLastRead + 40), agent("two", kLastRead + 30),
                                                      fromUser("mine too", kLastRead + 50)})}});
    QSignalSpy unread(env.service.get(), &CustomerService::unreadCountChanged);
    env.initAndSettle();
    ASSERT_TRUE(waitUntil([&] { return env.service->unreadCount() == 3; }));
    EXPECT_TRUE(env.banners.isEmpty());
    // The banner is due 1000 ms after the history: at 999 ms nothing shows, and one more
    // millisecond brings it.
    env.clock.advance(Millis(999));
    EXPECT_TRUE(env.banners.isEmpty());
    env.clock.advance(Millis(1));
    EXPECT_EQ(env.banners, QStringList{QStringLiteral("newest")});
    env.clock.advance(Millis(5000));
    EXPECT_EQ(env.banners.size(), 1);
}

TEST(GlobalChatClient, AHistoryAtOrBeforeTheMarkChangesNothing)
{
    GlobalEnv env(
        Json{{"firstMessages", Json::array({agent("old", kLastRead - 10), agent("at the mark", kLastRead)})}});
    env.initAndSettle();
    // Twice the banner's delay of 1000 ms, so a banner that had been scheduled would have shown by
    // now.
    env.clock.advance(Millis(2000));
    EXPECT_EQ(env.service->unreadCount(), 0);
    EXPECT_TRUE(env.banners.isEmpty());
    EXPECT_FALSE(env.logs.contains(QStringLiteral("条离线未读消息")));
}

TEST(GlobalChatClient, AMessageWhileThePageIsOpenIsShownButNotCounted)
{
    GlobalEnv env(Json::object());
    env.initAndSettle();
    env.server->pushAgentMessage(QStringLiteral("closed page"));
    // A live message needs no clock advance, unlike the delayed banner for the history.
    ASSERT_TRUE(waitUntil([&] { return env.banners.size() == 1; }));
    EXPECT_EQ(env.service->unreadCount(), 1);
    env.service->setChatPageOpen(true);
    env.server->pushAgentMessage(QStringLiteral("open page"));
    ASSERT_TRUE(waitUntil([&] { return env.banners.size() == 2; }));
    // The count stays at 1: the message on the open page adds nothing, and opening the page
    // through setChatPageOpen does not clear the earlier one.
    EXPECT_EQ(env.service->unreadCount(), 1);
    EXPECT_EQ(env.banners, (QStringList{QStringLiteral("closed page"), QStringLiteral("open page")}));
}

TEST(GlobalChatClient, DisconnectEndsTheCountTheCableAndAPendingBanner)
{
    GlobalEnv env(Json{{"firstMessages", Json::array({agent("unread", kLastRead + 10)})}});
    env.initAndSettle();
    ASSERT_TRUE(waitUntil([&] { return env.service->unreadCount() == 1; }));
    // The clock has not moved since the history arrived, so the banner for "unread" is still
    // pending when the client goes.
    env.service->disconnectGlobalClient();
    EXPECT_FALSE(env.service->hasGlobalClient());
    EXPECT_EQ(env.service->unreadCount(), 0);
    // Signed out: the former account's banner must not show.
    env.clock.advance(Millis(1000));
    EXPECT_TRUE(env.banners.isEmpty());
    // The socket must be closed before the next push, or "after" could still be delivered over the
    // old connection. processEvents then gives a late delivery its chance to show.
    ASSERT_TRUE(waitUntil([&] { return env.server->openSockets() == 0; }));
    env.server->pushAgentMessage(QStringLiteral("after"));
    processEvents();
    EXPECT_TRUE(env.banners.isEmpty());
    // The next user load makes a client again.
    env.init();
    EXPECT_TRUE(env.service->hasGlobalClient());
}

// The contact a store is kept under: only its identifier counts.
ChatwootContact identifiedAs(const QString &email)
{
    ChatwootContact contact;
    contact.identifier = email;
    return contact;
}

// Gives an empty string when the file cannot be opened or has no source_id, so a missing store
// fails the comparison instead of ending the test run.
QString storedSourceId(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromStdString(parseJson(file.readAll().toStdString()).value("source_id", std::string()));
}

TEST(GlobalChatClient, AStoredContactTheInboxNoLongerKnowsIsReplacedOnceAndTheCountWorks)
{
    // All three statuses mean that the contact is gone and must be replaced. The next test covers
    // the replies that must not have this effect.
    for (const int status : {404, 422, 401}) {
        SCOPED_TRACE(status);
        // The shipped scenario answers the stored contact with 404 once; the others the same way.
        Json scenario = parseJson(readFile(QStringLiteral(FAKECHAT_DIR "/stale-contact.json")).toStdString());
        scenario["routes"]["contact"]["status"] = status;
        // Without a history the count starts at 0, so the one message pushed at the end must make
        // it exactly 1.
        scenario.erase("firstMessages");
        GlobalEnv env(scenario);
        env.initAndSettle();
        // The path depends on the server address, the inbox and the contact's identifier, so the
        // test builds it from the same values as the client.
        const QString store =
            ChatwootClient::storePath(env.store.folders, {env.server->baseUrl().toString(), QStringLiteral("inbox-1"),
                                                          true, identifiedAs(QStringLiteral("amy@example.com"))});
        ASSERT_EQ(storedSourceId(store), QStringLiteral("source-1"));
        // Disconnecting leaves the store file in place; the next start reads source-1 from it.
        env.service->disconnectGlobalClient();
        // The inbox has lost the contact (a reset server, a deleted contact).
        env.init();
        ASSERT_TRUE(env.service->hasGlobalClient());
        // One subscribed socket alone could still be the first client's. Two accepted, one open
        // and two history lines together show that the old connection is closed and the new client
        // has settled.
        ASSERT_TRUE(waitUntil([&] {
            return env.server->socketsAccepted() == 2 && env.server->openSockets() == 1
                   && env.server->subscribedSockets() == 1
                   && env.logs.count(QStringLiteral("[CustomerService] 📚 获取到")) == 2;
        }));
        // The stored contact is tried once. The two POSTs are the first registration and the
        // single replacement, which then overwrites the store with source-2.
        EXPECT_EQ(env.server->requestsTo("PATCH", QStringLiteral("/contacts/source-1")).size(), 1);
        EXPECT_EQ(env.server->requestsTo("POST", QStringLiteral("/contacts")).size(), 2);
        EXPECT_EQ(storedSourceId(store), QStringLiteral("source-2"));
        EXPECT_TRUE(env.logs.contains(QStringLiteral("[ChatwootClient] 存储的联系人已失效 (HTTP %1)").arg(status)));
        env.server->pushAgentMessage(QStringLiteral("welcome back"));
        ASSERT_TRUE(waitUntil([&] { return env.service->unreadCount() == 1; }));
        EXPECT_EQ(env.banners, QStringList{QStringLiteral("welcome back")});
    }
}

TEST(GlobalChatClient, NoAnswerAboutTheStoredContactKeepsTheStore)
{
    const struct {
        const char *name;
        Json reply;
    } cases[] = {
        {"no answer", Json{{"silent", true}}},
        {"server error", Json{{"status", 500}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GlobalEnv env(Json::object());
        env.initAndSettle();
        const QString store =
            ChatwootClient::storePath(env.store.folders, {env.server->baseUrl().toString(), QStringLiteral("inbox-1"),
                                                          true, identifiedAs(QStringLiteral("amy@example.com"))});
        env.service->disconnectGlobalClient();
        env.server->setRouteReply(QStringLiteral("contact"), c.reply);
        // Kept as a running task instead of being awaited, because the silent case ends only when
        // the clock moves. The PATCH must have reached the server before the advance, so that the
        // timeout is already running; with status 500 the advance makes no difference.
        auto init = env.service->initializeGlobalClient(demoUser());
        ASSERT_TRUE(waitUntil(
            [&] { return env.server->requestsTo("PATCH", QStringLiteral("/contacts/source-1")).size() == 1; }));
        env.clock.advance(ChatwootClient::kRequestTimeout);
        runSync(std::move(init));
        EXPECT_FALSE(env.service->hasGlobalClient());
        // Still the one POST of the first start: an unclear answer must not create a second
        // contact. The store keeps source-1 for a later attempt.
        EXPECT_EQ(env.server->requestsTo("POST", QStringLiteral("/contacts")).size(), 1);
        EXPECT_EQ(storedSourceId(store), QStringLiteral("source-1"));
        EXPECT_TRUE(env.logs.contains(QStringLiteral("[ChatwootClient] 存储的联系人更新失败，保留存储: ")));
    }
}

TEST(GlobalChatClient, MarkAsReadWithoutAClientStoresTheTime)
{
    GlobalEnv env(Json::object());
    QSignalSpy unread(env.service.get(), &CustomerService::unreadCountChanged);
    runSync(env.service->markAsRead());
    EXPECT_EQ(env.service->unreadCount(), 0);
    // The mark moves from kLastRead to the manual clock's time, and no client is needed or made
    // for it.
    EXPECT_EQ(runSync(env.store.storage->read(AppCustomerService::kLastReadKey)), QString::number(kNow));
    EXPECT_FALSE(env.service->hasGlobalClient());
}

}  // namespace
