// A sign-out leaves nothing of the account to the next person at the screen:
// the application's user state and customer service over tesmer-fakepanel and
// the stand-in inbox. Signed out, customer service opens as an anonymous
// visitor (chat, custom page, Crisp); signed in again, the account finds its
// stored conversation.
#include "../UserEnv.h"
#include "FakeChatServer.h"
#include "platform/AppFolders.h"
#include "platform/RecordingUrlLauncher.h"
#include "screens/support/SupportScreenContext.h"
#include "screens/support/chat/ChatPageState.h"
#include "screens/support/web/CustomPageState.h"
#include "shell/Navigator.h"
#include "shell/RecordingUiHost.h"
#include "support/AppCustomerService.h"
#include "support/chatwoot/ChatwootClient.h"

#include <QFile>
#include <QTemporaryDir>

using namespace tamsel;
using namespace testscreens;
using fakechat::FakeChatServer;

namespace {

const QString kEmail = QStringLiteral("demo@example.com");
const QString kUuid = QStringLiteral("3f1c0a6e-uuid-of-demo");

Json scenario()
{
    Json s = parseJson(std::string_view(R"({"family": "v2board", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "tok-demo",
                      "authData": "Bearer demo-auth"}],
        "user": {"id": 7, "email": "demo@example.com", "username": "Demo", "transfer_enable": 1000, "u": 100,
                 "d": 0, "plan_id": 2, "expired_at": 4102444800, "balance": 1250, "banned": 0}})"));
    s["user"]["uuid"] = kUuid.toStdString();
    return s;
}

struct SignOutEnv {
    explicit SignOutEnv()
        : chat(parseJson(std::string_view(R"({"inbox": "inbox-1", "identityKey": "chat-key"})"))),
          env(scenario(), Json{{"customerService", chatwoot()}})
    {
        navigator.setAttached(true);
        service = std::make_unique<AppCustomerService>(AppCustomerServiceDeps{
            env.clock, env.config, *env.store.storage, navigator,
            []() -> QCoro::Task<ApiResult<QList<Plan>>> { co_return ApiResult<QList<Plan>>::ok({}); },
            [] { return false; }, QStringLiteral("https://chat.example.com/chat/embed/"), &folders,
            [] { return QStringLiteral("Tesmer-Test/1"); }});
        // The user state reaches the real customer service as the composition root wires it.
        env.customerService.forwardTo(service.get());
    }

    ~SignOutEnv()
    {
        env.customerService.forwardTo(nullptr);
        service->disconnectGlobalClient();
        EXPECT_TRUE(testutil::waitUntil([] { return HttpClient::inFlightTotal() == 0; }));
    }

    Json chatwoot() const
    {
        return Json{{"chatwoot", Json{{"baseUrl", chat.baseUrl().toString().toStdString()},
                                      {"inboxIdentifier", "inbox-1"},
                                      {"identityValidationKey", "chat-key"}}}};
    }
    // The configuration with another customer-service section.
    void configure(Json customerService)
    {
        Json root = Json::object();
        root["customerService"] = std::move(customerService);
        root["apiSettings"]["urls"] = Json::array({(env.panel.url() + QStringLiteral("/a")).toStdString()});
        env.config.setConfig(AppConfig::fromJson(root).config);
    }

    // Signs in and loads the user, which starts the background chat client.
    void signIn()
    {
        const qsizetype before = chat.requestsTo("GET", QStringLiteral("/messages")).size();
        env.signIn();
        env.fetch();
        // Made, and its history asked for.
        ASSERT_TRUE(testutil::waitUntil([&] {
            return service->hasGlobalClient() && chat.requestsTo("GET", QStringLiteral("/messages")).size() > before;
        }));
    }

    // Opens customer service, as the profile does (with the user) or as the sign-in page does;
    // answers the pushed page's route and properties and leaves the page to `showPage`.
    std::pair<QString, QVariantMap> open(bool asProfile, const std::function<void(const QVariantMap &)> &showPage)
    {
        if (asProfile)
            env.customerService.setUser(env.user().user());
        QSignalSpy pushed(&navigator, &Navigator::pushRequested);
        auto opening = env.customerService.open();
        std::pair<QString, QVariantMap> page;
        if (testutil::waitUntil([&] { return pushed.count() > 0; })) {
            page = {pushed.first().at(0).toString(), pushed.first().at(1).toMap()};
            showPage(page.second);
            navigator.pop();
        }
        testutil::runSync(std::move(opening));
        return page;
    }

    // The chat page as the navigator shows it, until its conversation has loaded.
    void showChat(const QVariantMap &)
    {
        const qsizetype before = chat.requestsTo("GET", QStringLiteral("/messages")).size();
        ChatPageState page(ChatScreenContext::Services{env.clock,
                                                       *service,
                                                       env.config,
                                                       folders,
                                                       navigator,
                                                       ui,
                                                       launcher,
                                                       [this]() -> const S & { return *env.texts; },
                                                       [] { return QStringLiteral("Tesmer-Test/1"); },
                                                       {}});
        EXPECT_TRUE(testutil::waitUntil([&] {
            return page.initFinished() && page.connected()
                   && chat.requestsTo("GET", QStringLiteral("/messages")).size() > before;
        }));
    }

    // What reached the inbox since `from`, one "METHOD path body" line each.
    QStringList requestsSince(qsizetype from) const
    {
        QStringList lines;
        const auto all = chat.requests();
        for (qsizetype i = from; i < all.size(); ++i)
            lines << QString::fromLatin1(all[i].method) + u' ' + all[i].decodedPath + u' '
                         + QString::fromUtf8(all[i].body);
        return lines;
    }

    FakeChatServer chat;
    UserEnv env;
    QTemporaryDir dir;
    FixedAppFolders folders{dir.path()};
    Navigator navigator{nullptr};
    RecordingUiHost ui;
    RecordingUrlLauncher launcher;
    std::unique_ptr<AppCustomerService> service;
};

// The contact a store is kept under: only its identifier counts.
ChatwootContact identifiedAs(const QString &email)
{
    ChatwootContact contact;
    contact.identifier = email;
    return contact;
}

QStringList matching(const QStringList &lines, const QString &part)
{
    return lines.filter(part);
}

}  // namespace

TEST(SignOut, CustomerServiceOpensAnonymousAfterASignOutAndTheAccountFindsItsConversationAgain)
{
    SignOutEnv t;
    ASSERT_NO_FATAL_FAILURE(t.signIn());
    t.open(true, [&](const QVariantMap &p) { t.showChat(p); });
    const QStringList signedIn = t.requestsSince(0);
    // One contact for the account, its conversation, used by the background client and the page.
    ASSERT_EQ(matching(signedIn, QStringLiteral("POST /public/api/v1/inboxes/inbox-1/contacts ")).size(), 1);
    EXPECT_TRUE(
        signedIn.filter(QStringLiteral("POST /public/api/v1/inboxes/inbox-1/contacts ")).first().contains(kEmail));
    EXPECT_EQ(matching(signedIn, QStringLiteral("/contacts/source-1/conversations/1/messages")).size(), 2);
    const QString accountStore = ChatwootClient::storePath(
        t.folders, {t.chat.baseUrl().toString(), QStringLiteral("inbox-1"), true, identifiedAs(kEmail)});
    ASSERT_TRUE(QFile::exists(accountStore));

    testutil::runSync(t.env.user().logout());
    EXPECT_FALSE(t.service->hasGlobalClient());
    EXPECT_EQ(t.service->user(), std::nullopt);
    EXPECT_EQ(t.service->crisp().user(), std::nullopt);

    // The sign-in page's customer service: a new anonymous contact, nothing of the account's.
    const qsizetype mark = t.chat.requests().size();
    const auto chatPage = t.open(false, [&](const QVariantMap &p) { t.showChat(p); });
    EXPECT_TRUE(chatPage.first.contains(QStringLiteral("ChatPage"))) << chatPage.first.toStdString();
    const QStringList anonymous = t.requestsSince(mark);
    EXPECT_EQ(matching(anonymous, QStringLiteral("POST /public/api/v1/inboxes/inbox-1/contacts {}")).size(), 1)
        << anonymous.join(u'\n').toStdString();
    EXPECT_TRUE(matching(anonymous, kEmail).isEmpty()) << anonymous.join(u'\n').toStdString();
    EXPECT_TRUE(matching(anonymous, QStringLiteral("source-1")).isEmpty());
    EXPECT_TRUE(matching(anonymous, QStringLiteral("/conversations/1/")).isEmpty());
    EXPECT_EQ(t.chat.contactCount(), 2);
    // The account's conversation stays stored under its own key; the visitor's is kept by no one.
    EXPECT_TRUE(QFile::exists(accountStore));
    EXPECT_FALSE(QFile::exists(ChatwootClient::storePath(
        t.folders, {t.chat.baseUrl().toString(), QStringLiteral("inbox-1"), true, std::nullopt})));

    // The custom page: its file holds neither the uuid nor the e-mail.
    t.configure(Json{{"custom", "<p>support</p>"}});
    SupportScreenContext support{SupportScreenContext::Services{t.env.config, t.navigator, t.launcher, t.ui, t.folders,
                                                                [&]() -> const S & { return *t.env.texts; },
                                                                [] { return false; }}};
    QString html;
    t.open(false, [&](const QVariantMap &p) {
        CustomPageState page;
        page.setBridgeData(p.value(QStringLiteral("bridgeData")).toString());
        page.start(support);
        ASSERT_TRUE(testutil::waitUntil([&] { return !page.filePath().isEmpty(); }));
        html = QString::fromUtf8(testutil::readFile(page.filePath()));
        const Json bridge = parseJson(
            QByteArray::fromBase64(page.bridgeData().toLatin1(), QByteArray::Base64UrlEncoding).toStdString());
        EXPECT_EQ(bridge.at("user_info"), Json());
    });
    ASSERT_FALSE(html.isEmpty());
    EXPECT_FALSE(html.contains(kUuid));
    EXPECT_FALSE(html.contains(kEmail));

    // Crisp: the website id alone.
    t.configure(Json{{"crisp", Json{{"websiteId", "site"}}}});
    const auto crisp = t.open(false, [](const QVariantMap &) {});
    EXPECT_EQ(crisp.second.value(QStringLiteral("url")).toString(),
              QStringLiteral("https://chat.example.com/chat/embed/?website_id=site"));

    // The same account again: its stored contact and conversation, for the background client and the page.
    t.configure(t.chatwoot());
    const qsizetype again = t.chat.requests().size();
    ASSERT_NO_FATAL_FAILURE(t.signIn());
    t.open(true, [&](const QVariantMap &p) { t.showChat(p); });
    const QStringList back = t.requestsSince(again);
    EXPECT_TRUE(matching(back, QStringLiteral("POST /public/api/v1/inboxes/inbox-1/contacts ")).isEmpty())
        << back.join(u'\n').toStdString();
    EXPECT_EQ(matching(back, QStringLiteral("PATCH /public/api/v1/inboxes/inbox-1/contacts/source-1 ")).size(), 2);
    EXPECT_EQ(matching(back, QStringLiteral("/contacts/source-1/conversations/1/messages")).size(), 2);
    EXPECT_EQ(t.chat.contactCount(), 2);
}
