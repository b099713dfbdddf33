// The application's customer service over a real configuration, navigator
// and secure store: which page each configuration opens, with what, and the
// read mark.
#include "support/AppCustomerService.h"
#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "shell/Navigator.h"
#include "storage/StorageFixture.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// Opens the customer service under different configurations and checks which page is pushed, which
// data it receives and what the log reveals. ServiceEnv builds the service over a real
// configuration, navigator and store, with a plan source that counts its calls. openAndClose plays
// the user's part: it opens the service, records the pushed page and pops it so that the open
// coroutine can end. The tests then read the recorded properties, the captured log and the stored
// read mark.
struct ServiceEnv {
    explicit ServiceEnv(const char *customerService, bool dark = false)
    {
        Json root = Json::object();
        root["customerService"] = parseJson(std::string_view(customerService));
        config.setConfig(AppConfig::fromJson(root).config);
        config.setInitialized(true);
        navigator.setAttached(true);
        service = std::make_unique<AppCustomerService>(
            AppCustomerServiceDeps{clock, config, *store.storage, navigator,
                                   [this]() -> QCoro::Task<ApiResult<QList<Plan>>> {
                                       // Counts the calls, so a test can tell whether a user
                                       // caused a look-up.
                                       ++planFetches;
                                       Plan plan;
                                       // Matches the plan_id of the user in the custom page test,
                                       // which is how that page comes to show this plan's name.
                                       plan.id = 2;
                                       plan.name = QStringLiteral("标准版");
                                       co_return ApiResult<QList<Plan>>::ok({plan});
                                   },
                                   [dark] { return dark; }, QStringLiteral("https://chat.example.com/chat/embed/")});
    }

    // Opens; the page it pushed, if any, closes at once. Answers what was pushed.
    std::optional<std::pair<QString, QVariantMap>> openAndClose()
    {
        // Must exist before open() is called: the coroutine starts at once and may push its page
        // during the call, and a later spy would miss that signal.
        QSignalSpy pushed(&navigator, &Navigator::pushRequested);
        auto opening = service->open();
        std::optional<std::pair<QString, QVariantMap>> page;
        // Waits up to five seconds for a push. A configuration that opens nothing uses up the
        // whole wait and leaves page empty.
        if (testutil::waitUntil([&] { return pushed.count() > 0; }, std::chrono::seconds(5))) {
            // Argument 0 is the page's file and argument 1 its properties. Popping the page lets
            // the suspended open() go on.
            page.emplace(pushed.first().at(0).toString(), pushed.first().at(1).toMap());
            navigator.pop();
        }
        // Awaited whether or not a page came, so no coroutine outlives this function and its spy.
        testutil::runSync(std::move(opening));
        return page;
    }

    // Real time, unlike the manual clock of the chat client tests, so the read mark is compared
    // with the system's time.
    SystemClock clock;
    StorageFixture store;
    AppConfigService config;
    Navigator navigator{nullptr};
    int planFetches = 0;
    std::unique_ptr<AppCustomerService> service;
};

}  // namespace

TEST(AppCustomerService, OpensTheOneConfiguredSystemByItsPriority)
{
    struct Row {
        const char *name;
        const char *config;
        const char *type;
        const char *pushedFile;  // null: nothing opens
        const char *url;         // the web page's address, when one
    };
    // The rows fix the order of choice: Crisp before Chatwoot, and within Chatwoot the inbox's
    // native ChatPage before the website token's web widget. A base URL without inbox or token,
    // and a script of blanks alone, count as not configured.
    const Row rows[] = {
        {"Crisp wins over a full Chatwoot",
         R"({"crisp": {"websiteId": "site"}, "chatwoot": {"baseUrl": "https://cw", "websiteToken": "t"}})", "crisp",
         "WebViewPage.qml", "https://chat.example.com/chat/embed/?website_id=site"},
        {"a base URL alone is nothing", R"({"chatwoot": {"baseUrl": "https://cw"}})", "none", nullptr, nullptr},
        {"an inbox beats the website token",
         R"({"chatwoot": {"baseUrl": "https://cw", "websiteToken": "t", "inboxIdentifier": "in"}})", "chatwoot",
         "ChatPage.qml", nullptr},
        {"the website token's web chat", R"({"chatwoot": {"baseUrl": "https://cw", "websiteToken": "t"}})", "chatwoot",
         "WebViewPage.qml", "https://cw/widget?website_token=t"},
        {"a blank script is nothing", R"({"custom": "   "})", "none", nullptr, nullptr},
        {"a custom script", R"({"custom": " <b>hi</b> "})", "custom", "CustomServicePage.qml", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ServiceEnv env(row.config);
        LogCapture logs;
        EXPECT_EQ(env.service->type(), QString::fromLatin1(row.type));
        EXPECT_EQ(env.service->isConfigured(), row.pushedFile != nullptr);
        const auto page = env.openAndClose();
        // ASSERT, because the checks below dereference page when a file is expected.
        ASSERT_EQ(page.has_value(), row.pushedFile != nullptr);
        if (!page) {
            EXPECT_TRUE(logs.contains(QStringLiteral("[CustomerService] 没有配置客服系统")));
            EXPECT_TRUE(env.service->pushedKinds().isEmpty());
            continue;
        }
        // Compares the end of the path only, so the folder of the QML files can change without
        // touching the table.
        EXPECT_TRUE(page->first.endsWith(QString::fromLatin1(row.pushedFile))) << page->first.toStdString();
        // Rows without an address open a native page, for which neither url nor title is checked.
        if (row.url) {
            EXPECT_EQ(page->second.value(QStringLiteral("url")).toString(), QString::fromLatin1(row.url));
            EXPECT_EQ(page->second.value(QStringLiteral("title")).toString(), QStringLiteral("在线客服"));
        }
    }
}

TEST(AppCustomerService, TheCustomPageGetsTheScriptTheThemeAndTheUser)
{
    ServiceEnv env(R"({"custom": " <b>hi</b> "})", true);
    User user = User::fromJson(parseJson(std::string_view(
        R"({"id": 7, "uuid": "secret-uuid", "email": "demo@example.com", "plan_id": 2, "balance": 1250})")));
    LogCapture logs;
    env.service->setUser(user);
    const auto page = env.openAndClose();
    ASSERT_TRUE(page);
    // The property holds base64url text, so it must be decoded with that alphabet; the standard
    // one would skip "-" and "_" and give damaged JSON.
    const QByteArray encoded = page->second.value(QStringLiteral("bridgeData")).toString().toLatin1();
    const Json bridge = parseJson(QByteArray::fromBase64(encoded, QByteArray::Base64UrlEncoding));
    // The blanks around the script reach the page unchanged, although a script of blanks alone
    // counts as none.
    EXPECT_EQ(bridge["script_code"], " <b>hi</b> ");
    EXPECT_EQ(bridge["is_dark"], true);
    // The uuid takes precedence over the id 7. The plan name comes from matching plan_id 2 with
    // the fetched list.
    EXPECT_EQ(bridge["user_info"]["user_id"], "secret-uuid");
    EXPECT_EQ(bridge["user_info"]["plan_name"], "标准版");
    EXPECT_EQ(env.planFetches, 1);
    // The uuid is a proxy credential: never in the log.
    EXPECT_FALSE(logs.contains(QStringLiteral("secret-uuid")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[CustomerService] 用户信息: ")));
    EXPECT_EQ(env.service->pushedKinds(), QStringList({"custom"}));

    // Signed out again: no user, no plan look-up.
    env.service->setUser(std::nullopt);
    const auto signedOut = env.openAndClose();
    ASSERT_TRUE(signedOut);
    const Json anonymous = parseJson(QByteArray::fromBase64(
        signedOut->second.value(QStringLiteral("bridgeData")).toString().toLatin1(), QByteArray::Base64UrlEncoding));
    EXPECT_TRUE(anonymous["user_info"].is_null());
    // The counter runs over both openings, so a value still at 1 means the signed-out one fetched
    // nothing.
    EXPECT_EQ(env.planFetches, 1);
}

TEST(AppCustomerService, CrispLogsTheAddressWithoutTheUser)
{
    ServiceEnv env(R"({"crisp": {"websiteId": "site"}})");
    // There is no username, so the nickname is the part of the e-mail before the @: "alice". In
    // the address the @ becomes %40.
    env.service->setUser(User::fromJson(parseJson(std::string_view(R"({"email": "alice@example.com"})"))));
    LogCapture logs;
    const auto page = env.openAndClose();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->second.value(QStringLiteral("url")).toString(),
              QStringLiteral("https://chat.example.com/chat/embed/?website_id=site&user_email=alice%40example.com"
                             "&user_nickname=alice"));
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "[CrispService] Windows 打开 Crisp 聊天: https://chat.example.com/chat/embed/?website_id=site")));
    // The bare name would match the e-mail as well as the nickname, so one search covers both
    // parameters.
    EXPECT_FALSE(logs.contains(QStringLiteral("alice")));
}

TEST(AppCustomerService, OpeningMarksTheChatReadAndStoresTheTime)
{
    ServiceEnv env(R"({"crisp": {"websiteId": "site"}})");
    // Taken before opening, in whole seconds. The stored time may fall in the same second, hence
    // "greater or equal" below.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    env.openAndClose();
    // The mark may still be on its way to the store when open() has returned, so the test polls
    // until a value can be read.
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return testutil::runSync(env.store.storage->read(AppCustomerService::kLastReadKey)).has_value(); }));
    const auto stored = testutil::runSync(env.store.storage->read(AppCustomerService::kLastReadKey));
    ASSERT_TRUE(stored);
    EXPECT_GE(stored->toLongLong(), before);
    EXPECT_EQ(env.service->unreadCount(), 0);
}
