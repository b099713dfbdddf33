// The chat page's holder against the fake inbox on a manual clock, and the
// pure rules of its views: attributes, day headers, attachments, emoji.
#include "FakeChatServer.h"
#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "l10n/LookupS.h"
#include "l10n/S.h"
#include "net/HttpClient.h"
#include "platform/RecordingUrlLauncher.h"
#include "screens/support/chat/ChatAttributes.h"
#include "screens/support/chat/ChatMessageListModel.h"
#include "screens/support/chat/ChatPageState.h"
#include "screens/support/chat/EmojiInput.h"
#include "shell/Navigator.h"
#include "shell/RecordingUiHost.h"
#include "storage/StorageFixture.h"
#include "support/AppCustomerService.h"
#include "support/TestUtil.h"
#include "util/Clock.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;
using fakechat::FakeChatServer;

namespace {

// The first tests call the pure chat helpers and the list model directly with fixed dates, so they
// need no network. The page tests go through PageEnv, which starts a fake inbox, writes its
// address into the configuration and builds a ChatPageState over a manual clock. A test then
// steers both ends: route replies and pushed agent messages on the server side, input and sends on
// the page side. Timers fire only when the clock is advanced, while replies arrive through the
// event loop and are awaited with waitUntil. A route reply must be set before the request it is
// meant to answer.
const S &zh()
{
    return lookupS(QStringLiteral("zh"), QStringLiteral("CN"));
}

TEST(ChatViews, EmojiAppendsAtTheEndAndBackspaceTakesOneCharacter)
{
    // The heart is two code points, U+2764 and the variation selector U+FE0F, so it tells a
    // whole-character backspace from one that removes a single code unit.
    const QString heart = QString::fromUtf8("\u2764\uFE0F");
    EXPECT_EQ(EmojiInput::emojis().size(), 64);
    // The index counts from zero, so this pins the heart as the 55th of the 64 entries and fails
    // if the list is reordered.
    EXPECT_EQ(EmojiInput::emojis().value(54), heart);
    EXPECT_EQ(EmojiInput::appendEmoji(QStringLiteral("ab"), QString::fromUtf8("😀")), QString::fromUtf8("ab😀"));
    // Each row removes one character as the reader sees it, however many code units it takes. The
    // thumb with a skin tone is two code points in four UTF-16 units and goes at once, as does "e"
    // with its combining accent. Cutting one QChar from "a😀" would leave half a surrogate pair. An
    // empty text stays empty.
    const struct {
        QString before;
        QString after;
    } cases[] = {
        {QStringLiteral("ab") + heart, QStringLiteral("ab")},
        {QString(), QString()},
        {QString::fromUtf8("a😀"), QStringLiteral("a")},
        {QString::fromUtf8("👍🏽x"), QString::fromUtf8("👍🏽")},
        {QString::fromUtf8("👍🏽"), QString()},
        {QString::fromUtf8("e\u0301"), QString()},
        {QStringLiteral("abc"), QStringLiteral("ab")},
    };
    // The text before the backspace is printed on failure, since the rows share one assertion.
    for (const auto &c : cases)
        EXPECT_EQ(EmojiInput::backspace(c.before), c.after) << c.before.toStdString();
}

TEST(ChatViews, DayLabelsAndTimes)
{
    const QDateTime now(QDate(2025, 3, 7), QTime(9, 30));
    // The label follows calendar days and not 24-hour spans. Midnight on 6 March is 33.5 hours
    // before now and is still "yesterday", while 23:59 that evening is only nine and a half hours
    // back and is not "today". From two days back the ISO date is shown, across the turn of the
    // year as well.
    const struct {
        QDateTime at;
        QString label;
    } cases[] = {
        {QDateTime(QDate(2025, 3, 7), QTime(0, 0)), QStringLiteral("today")},
        {QDateTime(QDate(2025, 3, 6), QTime(23, 59)), QStringLiteral("yesterday")},
        {QDateTime(QDate(2025, 3, 6), QTime(0, 0)), QStringLiteral("yesterday")},
        {QDateTime(QDate(2025, 3, 5), QTime(12, 0)), QStringLiteral("2025-03-05")},
        {QDateTime(QDate(2024, 12, 31), QTime(12, 0)), QStringLiteral("2024-12-31")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(chatDayLabel(c.at, now, QStringLiteral("today"), QStringLiteral("yesterday")), c.label);
    // Hours run on the 24-hour scale and are padded to two digits, so 7:05 becomes "07:05".
    EXPECT_EQ(chatTimeText(QDateTime(QDate(2025, 3, 7), QTime(7, 5))), QStringLiteral("07:05"));
    EXPECT_EQ(chatTimeText(QDateTime(QDate(2025, 3, 7), QTime(19, 45))), QStringLiteral("19:45"));
}

TEST(ChatViews, TheListModelHeadsEachDayOnceAndCountsAttachmentsByKind)
{
    const QDateTime now(QDate(2025, 3, 7), QTime(12, 0));
    // The model asks for the present moment and the two day words through callbacks. Fixed answers
    // keep the expected labels independent of the day the test runs and of the language.
    ChatMessageListModel model([now] { return now; },
                               [] {
                                   return ChatMessageListModel::Labels{QStringLiteral("T"), QStringLiteral("Y")};
                               });
    // The tester listens to the model's signals and aborts on an inconsistent one, so it has to be
    // attached before the first change.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Attached before setMessages, so that the count at the end covers both changes.
    QSignalSpy count(&model, &ChatMessageListModel::countChanged);
    auto message = [](QDateTime at, QList<ChatAttachment> attachments = {}) {
        ChatMessage m;
        m.createdAt = at;
        m.content = QStringLiteral("x");
        m.attachments = std::move(attachments);
        return m;
    };
    const ChatAttachment image{QStringLiteral("image"), QStringLiteral("https://a/1.png"), std::nullopt};
    const ChatAttachment file{QStringLiteral("file"), QStringLiteral("https://a/f.pdf"), QStringLiteral("f.pdf")};
    // Three days are older or present relative to 7 March: two messages on the 5th, one on the 6th
    // and two on the 7th. Pictures and files are mixed so that the two kinds need separate counts.
    model.setMessages({message(QDateTime(QDate(2025, 3, 5), QTime(8, 0)), {image, file}),
                       message(QDateTime(QDate(2025, 3, 5), QTime(9, 0)), {image}),
                       message(QDateTime(QDate(2025, 3, 6), QTime(9, 0))),
                       message(QDateTime(QDate(2025, 3, 7), QTime(9, 0))),
                       message(QDateTime(QDate(2025, 3, 7), QTime(10, 0)), {file, image})});
    QStringList labels;
    for (int row = 0; row < model.rowCount(); ++row)
        labels << model.data(model.index(row), ChatMessageListModel::DayLabelRole).toString();
    // Only the first message of a day carries a label. Rows 1 and 4 share the day of the row above
    // them and give an empty string.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("2025-03-05"), QString(), QStringLiteral("Y"), QStringLiteral("T"),
                                   QString()}));
    // An ordinal is the zero-based position among attachments of the same kind over the whole
    // list, not within one message. One file (row 0) and two pictures (rows 0 and 1) come before
    // the last message, which gives 1 and 2. The entries keep the message's own order, file first.
    const QVariantList last = model.data(model.index(4), ChatMessageListModel::AttachmentsRole).toList();
    ASSERT_EQ(last.size(), 2);
    EXPECT_EQ(last[0].toMap().value(QStringLiteral("ordinal")).toInt(), 1);  // the second file
    EXPECT_EQ(last[1].toMap().value(QStringLiteral("ordinal")).toInt(), 2);  // the third picture
    EXPECT_EQ(model.data(model.index(0), ChatMessageListModel::TimeRole).toString(), QStringLiteral("08:00"));
    model.append(message(now));
    EXPECT_EQ(model.count(), 6);
    // Setting five messages at once signals one time and the append signals once more.
    EXPECT_EQ(count.count(), 2);
}

TEST(ChatViews, OnlyPicturesAndFilesWithAnAddressAreShown)
{
    // Two of the seven entries survive. Audio and location are kinds that are not shown, the
    // second picture has no data_url, the plain string is no object, and "Image" fails because the
    // kind is compared with its case.
    const Json attachments = parseJson(std::string_view(R"([
        {"file_type": "image", "data_url": "https://a/1.png", "thumb_url": "https://a/t.png"},
        {"file_type": "file", "data_url": "https://a/f.pdf", "file_name": "f.pdf"},
        {"file_type": "audio", "data_url": "https://a/s.mp3"},
        {"file_type": "image"},
        {"file_type": "location", "data_url": "https://a/m"},
        "not an object",
        {"file_type": "Image", "data_url": "https://a/2.png"}
    ])"));
    const QList<ChatAttachment> kept = chatAttachments(attachments);
    ASSERT_EQ(kept.size(), 2);
    // The thumb_url is not carried over, and the name stays unset when the entry has no file_name.
    EXPECT_EQ(kept[0], (ChatAttachment{QStringLiteral("image"), QStringLiteral("https://a/1.png"), std::nullopt}));
    EXPECT_EQ(kept[1],
              (ChatAttachment{QStringLiteral("file"), QStringLiteral("https://a/f.pdf"), QStringLiteral("f.pdf")}));
    // A null value in place of the array gives an empty list and no error.
    EXPECT_TRUE(chatAttachments(Json()).isEmpty());
}

TEST(ChatViews, TheAttributeTable)
{
    // The limit is 10 GiB and u plus d make 2 GiB, hence "2.00 GB / 10.00 GB" and 20 percent. The
    // balance is held in hundredths, so 1250 becomes "¥12.50". No uuid is given, so that the
    // attribute has nothing to show.
    const User user = User::fromJson(parseJson(std::string_view(R"({
        "id": 42, "email": "amy@example.com", "transfer_enable": 10737418240, "u": 1073741824, "d": 1073741824,
        "balance": 1250, "plan_id": 3, "expired_at": 1741305600, "created_at": 1700000000, "telegram_id": 99
    })")));
    // No plan name is supplied here, so "Plan" falls back to the placeholder text although the
    // user has plan_id 3.
    ChatAttributeContext context{std::nullopt,
                                 1700000000,
                                 QStringLiteral("无套餐"),
                                 QStringLiteral("封禁"),
                                 QStringLiteral("过期"),
                                 QStringLiteral("正常"),
                                 QStringLiteral("linux")};
    const QStringList names{QStringLiteral("Plan"),
                            QStringLiteral("Nonsense"),
                            QStringLiteral("Commission"),
                            QStringLiteral("Traffic"),
                            QStringLiteral("Traffic_Percent"),
                            QStringLiteral("Has_Subscription"),
                            QStringLiteral("User_ID"),
                            QStringLiteral("UUID"),
                            QStringLiteral("Status"),
                            QStringLiteral("Device_Type"),
                            QStringLiteral("OS"),
                            QStringLiteral("Telegram_ID"),
                            QStringLiteral("Traffic_Total"),
                            QStringLiteral("Balance"),
                            QStringLiteral("Email")};
    // The result is compared as text, so the order counts too: attributes come out in the order
    // they were asked for. The unknown name "Nonsense" and the valueless "Commission" and "UUID"
    // are left out instead of being sent as null.
    const auto attributes = chatAttributes(names, user, context);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(dumpCompact(*attributes),
              R"({"Plan":"无套餐","Traffic":"2.00 GB / 10.00 GB","Traffic_Percent":20,"Has_Subscription":true,)"
              R"("User_ID":42,"Status":"正常","Device_Type":"Linux","OS":"linux","Telegram_ID":99,)"
              R"("Traffic_Total":"10.00","Balance":"¥12.50","Email":"amy@example.com"})");
    // The example: only "Plan" is left, with the placeholder.
    const User bare = User::fromJson(parseJson(std::string_view(R"({"email": "b@example.com"})")));
    const auto example = chatAttributes(
        {QStringLiteral("Plan"), QStringLiteral("Nonsense"), QStringLiteral("Commission")}, bare, context);
    ASSERT_TRUE(example);
    EXPECT_EQ(dumpCompact(*example), R"({"Plan":"无套餐"})");
    // When nothing remains the result is an empty optional, not an empty object. That holds for no
    // names, for names without a value and for no user.
    EXPECT_FALSE(chatAttributes({}, bare, context));
    EXPECT_FALSE(chatAttributes({QStringLiteral("Commission")}, bare, context));
    EXPECT_FALSE(chatAttributes(names, std::nullopt, context));
    // Expires: the placeholder only without a plan.
    EXPECT_EQ(chatAttributeValue(QStringLiteral("Expires"), bare, context), Json("无套餐"));
    // The copy has a plan but still no expiry date, so there is neither a date nor a placeholder
    // to give.
    User planned = bare;
    planned.planId = 2;
    EXPECT_FALSE(chatAttributeValue(QStringLiteral("Expires"), planned, context));
}

// Everything a page needs, with the members in dependency order: the service and the page keep
// using the clock, store, configuration and navigator, so those are declared first and destroyed
// last.
struct PageEnv {
    ManualClock clock{QDateTime::fromSecsSinceEpoch(1'700'000'000)};
    StorageFixture store;
    AppConfigService config;
    Navigator navigator{nullptr};
    RecordingUiHost ui;
    RecordingUrlLauncher launcher;
    std::unique_ptr<FakeChatServer> server;
    std::unique_ptr<AppCustomerService> service;
    std::unique_ptr<ChatPageState> page;
    int pops = 0;

    // The scenario shapes the fake inbox, while the key and the attributes shape the application's
    // configuration, so a test can make the two disagree. Both strings are pasted into JSON text:
    // attributes must be a JSON array, and the key must need no escaping.
    explicit PageEnv(Json scenario = Json::object(), std::string key = "chat-key", std::string attributes = "[]")
    {
        // This has to equal the inboxIdentifier in the configuration below; it replaces any
        // "inbox" the test passed in.
        scenario["inbox"] = "inbox-1";
        // The server comes before the configuration because its base URL is part of it.
        server = std::make_unique<FakeChatServer>(scenario);
        Json root = Json::object();
        root["customerService"] =
            parseJson(std::string_view(R"({"chatwoot": {"baseUrl": ")" + server->baseUrl().toString().toStdString()
                                       + R"(", "inboxIdentifier": "inbox-1", "identityValidationKey": ")" + key
                                       + R"(", "customAttributes": )" + attributes + "}}"));
        config.setConfig(AppConfig::fromJson(root).config);
        config.setInitialized(true);
        navigator.setAttached(true);
        // The page stands over the start route, as the profile pushes it.
        navigator.replaceAll(Navigator::kStartRoute);
        navigator.pushRoute(QStringLiteral("/chat"));
        // Counts requests to leave the page, which is how the tests see that a page closed itself.
        QObject::connect(&navigator, &Navigator::popRequested, &navigator, [this] { ++pops; });
        service = std::make_unique<AppCustomerService>(AppCustomerServiceDeps{
            clock, config, *store.storage, navigator,
            []() -> QCoro::Task<ApiResult<QList<Plan>>> {
                // The same plan is given to the page in open(). Its id 3 matches the plan_id of
                // amy(), which is how "Plan" resolves to "Pro".
                Plan plan;
                plan.id = 3;
                plan.name = QStringLiteral("Pro");
                co_return ApiResult<QList<Plan>>::ok({plan});
            },
            [] { return false; }, QString(), &store.folders, [] { return QStringLiteral("Tesmer-Test/1"); }});
    }

    ~PageEnv()
    {
        // The page refers to the service, so it has to go first. Both are reset here by hand,
        // because the wait below must run after they are gone and while the clock still exists.
        page.reset();
        service.reset();
        // The requests the page left are aborted and end on a later turn; they hold timers of this clock.
        EXPECT_TRUE(waitUntil([] { return HttpClient::inFlightTotal() == 0; }));
    }

    // Returns when initialization has ended, which does not mean it succeeded: a page whose
    // contact was refused also gets here, without a client. A failed ASSERT leaves only this
    // helper, and the calling test carries on.
    void open(std::optional<User> user)
    {
        // The user is set before the page exists, because constructing the page already starts the
        // contact request.
        service->setUser(std::move(user));
        page = std::make_unique<ChatPageState>(ChatScreenContext::Services{
            clock, *service, config, store.folders, navigator, ui, launcher, []() -> const S & { return zh(); },
            [] { return QStringLiteral("Tesmer-Test/1"); },
            [this]() -> QCoro::Task<ApiResult<QList<Plan>>> {
                Plan plan;
                plan.id = 3;
                plan.name = QStringLiteral("Pro");
                co_return ApiResult<QList<Plan>>::ok({plan});
            }});
        EXPECT_TRUE(service->chatPageOpen());
        ASSERT_TRUE(waitUntil([&] { return page->initFinished(); }));
    }
    // Also waits for the loading state to end. A test whose server stays silent must use open()
    // instead, or this wait would time out.
    void openLoaded(std::optional<User> user)
    {
        open(std::move(user));
        ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    }
    // A message without content counts as an empty string, so the list keeps one entry per
    // message.
    QStringList contents() const
    {
        QStringList list;
        for (const ChatMessage &m : page->messages()->messages())
            list << m.content.value_or(QString());
        return list;
    }
    // Gives the body of the latest contact request, so after a retry it is the retry's body. It is
    // null when no such request was made.
    Json contactBody() const
    {
        const auto requests = server->requestsTo("POST", QStringLiteral("/contacts"));
        return requests.isEmpty() ? Json() : parseJson(requests.last().body);
    }
};

// The plan id matches the plan offered by PageEnv, and the email is what the identity hash is
// computed from.
User amy()
{
    return User::fromJson(parseJson(std::string_view(R"({"id": 7, "email": "amy@example.com", "plan_id": 3})")));
}

TEST(ChatPage, NoUserSendsNoContactAndAUserSendsHashAndAttributes)
{
    {
        // The inner scope ends this environment before the next one starts; its destructor waits
        // for a request count that is shared by the whole process.
        PageEnv env;
        env.openLoaded(std::nullopt);
        EXPECT_EQ(dumpCompact(env.contactBody()), "{}");
        EXPECT_TRUE(env.page->connected());
    }
    PageEnv env(Json::object(), "chat-key", R"(["Plan", "Nonsense", "Email"])");
    env.openLoaded(amy());
    const Json body = env.contactBody();
    // The expected hash is computed from the email and the key in the configuration, so it follows
    // whatever identifierHash does.
    EXPECT_EQ(QString::fromStdString(body["identifier_hash"].get<std::string>()),
              *identifierHash(QStringLiteral("amy@example.com"), QStringLiteral("chat-key")));
    // "Nonsense" was configured but has no meaning for the page, so only the other two reach the
    // server.
    EXPECT_EQ(dumpCompact(body["custom_attributes"]), R"({"Plan":"Pro","Email":"amy@example.com"})");
    env.page.reset();
    EXPECT_FALSE(env.service->chatPageOpen());
}

TEST(ChatPage, ARejectedHashIsRetriedWithoutItAndWithoutTheStore)
{
    // The inbox checks a key the application does not have.
    PageEnv env(Json{{"identityKey", "other"}});
    env.open(amy());
    EXPECT_FALSE(env.page->hasClient());
    // The first request carries a hash made with "chat-key", which does not fit "other"; the
    // second leaves the hash out and is refused as well, because this inbox insists on one.
    EXPECT_EQ(env.server->requestsTo("POST", QStringLiteral("/contacts")).size(), 2);
    EXPECT_FALSE(env.contactBody().contains("identifier_hash"));
    // Both failed: the failure toast and the page closes.
    ASSERT_EQ(env.ui.toastLines().size(), 1);
    EXPECT_TRUE(env.ui.toastLines()[0].endsWith(zh().customerServiceUnavailable()));
    EXPECT_EQ(env.pops, 1);
    EXPECT_FALSE(env.service->chatPageOpen());

    // Without a key in the inbox the retry succeeds.
    PageEnv retried(Json::object(), "chat-key");
    // Only the first contact request gets the 401. The second finds the route's normal reply, so
    // the client comes up without a hash.
    retried.server->setRouteReply(QStringLiteral("contacts"), Json{{"status", 401}, {"times", 1}});
    retried.openLoaded(amy());
    EXPECT_TRUE(retried.page->hasClient());
    EXPECT_EQ(retried.pops, 0);
    // The client of the retry works without its store, so no directory for it appears on disk.
    EXPECT_FALSE(QFile::exists(retried.store.folders.appSupportDir() + QStringLiteral("/chatwoot")));
}

TEST(ChatPage, TheWatchdogClosesAPageThatNeverConnects)
{
    // The contact route still answers, so a client exists, but neither the cable nor the history
    // ever replies and loading cannot end by itself.
    PageEnv env(Json{{"cable", "silent"}, {"routes", Json{{"messages", Json{{"silent", true}}}}}});
    env.open(amy());
    ASSERT_TRUE(env.page->hasClient());
    EXPECT_TRUE(env.page->isLoading());
    // One millisecond short of the limit nothing may happen; the next one closes the page, which
    // fixes the exact boundary.
    env.clock.advance(ChatPageState::kWatchdog - Millis(1));
    EXPECT_EQ(env.pops, 0);
    env.clock.advance(Millis(1));
    EXPECT_EQ(env.pops, 1);
    EXPECT_FALSE(env.page->isLoading());
    EXPECT_EQ(env.ui.toastLines().size(), 1);
}

TEST(ChatPage, SentMessagesReplaceTheirLocalCopyAndHistoryKeepsPendingOnes)
{
    PageEnv env(Json{{"firstMessages", Json::array({Json{{"content", "hello"}}})}});
    env.openLoaded(amy());
    ASSERT_TRUE(waitUntil([&] { return env.contents() == QStringList{QStringLiteral("hello")}; }));
    // The agent's message below goes out on the cable only once it is subscribed.
    ASSERT_TRUE(waitUntil([&] { return env.server->subscribedSockets() == 1; }));

    // Blank, or no client: nothing.
    env.page->setInput(QStringLiteral("   "));
    env.page->sendMessage();
    EXPECT_EQ(env.page->messages()->count(), 1);
    EXPECT_EQ(env.page->input(), QStringLiteral("   "));

    // Held up at the server: the local copy shows and stays through a history.
    env.server->setRouteReply(QStringLiteral("send"), Json{{"silent", true}, {"times", 1}});
    env.page->setInput(QStringLiteral(" first "));
    env.page->sendMessage();
    EXPECT_EQ(env.page->input(), QString());
    // The local copy is there as soon as sendMessage returns, trimmed from " first ", with no wait
    // for the server.
    EXPECT_EQ(env.contents(), (QStringList{QStringLiteral("hello"), QStringLiteral("first")}));
    env.server->pushAgentMessage(QStringLiteral("agent"));
    ASSERT_TRUE(waitUntil([&] { return env.page->messages()->count() == 3; }));
    // An agent's message schedules a history reload after this delay. The second GET is that
    // reload, the first having been made when the page opened.
    env.clock.advance(ChatPageState::kReloadDelay);
    ASSERT_TRUE(waitUntil([&] { return env.server->requestsTo("GET", QStringLiteral("/messages")).size() == 2; }));
    // The fetched history holds only "hello" and "agent". The unanswered message is kept and moves
    // behind them.
    ASSERT_TRUE(waitUntil([&] {
        return env.contents() == QStringList{QStringLiteral("hello"), QStringLiteral("agent"), QStringLiteral("first")};
    }));

    env.clock.advance(Millis(5));
    env.page->setInput(QStringLiteral("second"));
    env.page->sendMessage();
    // An id on the last message shows that the server's answer has taken the place of the local
    // copy.
    ASSERT_TRUE(waitUntil([&] { return env.page->messages()->messages().last().id.has_value(); }));
    const QList<ChatMessage> shown = env.page->messages()->messages();
    EXPECT_EQ(env.contents(), (QStringList{QStringLiteral("hello"), QStringLiteral("agent"), QStringLiteral("first"),
                                           QStringLiteral("second")}));
    // "first" is still the local copy, so the answer to "second" replaced its own message and not
    // the older pending one.
    EXPECT_FALSE(shown[2].id.has_value());
    EXPECT_TRUE(shown[3].fromUser);
}

TEST(ChatPage, AHistoryThatLeftTheServerBeforeASendWasAnsweredKeepsTheSentMessage)
{
    PageEnv env(Json{{"firstMessages", Json::array({Json{{"content", "hello"}}})}});
    env.openLoaded(amy());
    ASSERT_TRUE(waitUntil([&] { return env.contents() == QStringList{QStringLiteral("hello")}; }));
    ASSERT_TRUE(waitUntil([&] { return env.server->subscribedSockets() == 1; }));
    // The reload after the agent's message is read at the server now and answered late.
    env.server->setRouteReply(QStringLiteral("messages"), Json{{"delayMs", 300}, {"times", 1}});
    env.server->pushAgentMessage(QStringLiteral("agent"));
    ASSERT_TRUE(waitUntil([&] { return env.page->messages()->count() == 2; }));
    env.clock.advance(ChatPageState::kReloadDelay);
    // The request must have reached the server before the send below; otherwise its answer could
    // already contain "mine" and the test would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return env.server->requestsTo("GET", QStringLiteral("/messages")).size() == 2; }));
    env.page->setInput(QStringLiteral("mine"));
    env.page->sendMessage();
    ASSERT_TRUE(waitUntil([&] { return env.page->messages()->messages().last().id.has_value(); }));
    // With no request left in flight the late history has come in too. It does not know "mine",
    // which must survive it.
    ASSERT_TRUE(waitUntil([] { return HttpClient::inFlightTotal() == 0; }));
    EXPECT_EQ(env.contents(), (QStringList{QStringLiteral("hello"), QStringLiteral("agent"), QStringLiteral("mine")}));
    EXPECT_TRUE(env.page->messages()->messages().last().fromUser);
}

TEST(ChatPage, AMissingConversationIsMadeAnewByTheNextSend)
{
    PageEnv env;
    // Only the first history request gets the 404. The page then marks the conversation as
    // missing, stays open and shows no toast.
    env.server->setRouteReply(QStringLiteral("messages"), Json{{"status", 404}, {"times", 1}});
    env.openLoaded(amy());
    ASSERT_TRUE(waitUntil([&] { return env.page->conversationMissing(); }));
    EXPECT_EQ(env.pops, 0);
    EXPECT_TRUE(env.ui.toastLines().isEmpty());
    const qint64 before = env.server->lastConversation();
    env.page->setInput(QStringLiteral("anyone?"));
    env.page->sendMessage();
    ASSERT_TRUE(waitUntil([&] { return env.server->messages().size() == 1; }));
    // A higher conversation number shows that the send made a new conversation before posting the
    // message.
    EXPECT_GT(env.server->lastConversation(), before);
    EXPECT_EQ(env.server->messages()[0].content, QStringLiteral("anyone?"));
    EXPECT_FALSE(env.page->conversationMissing());
    // Another failure closes the page.
    env.server->setRouteReply(QStringLiteral("messages"), Json{{"status", 500}});
    // The new client's cable, the old one gone.
    ASSERT_TRUE(waitUntil([&] { return env.server->subscribedSockets() == 1 && env.server->openSockets() == 1; }));
    env.server->pushAgentMessage(QStringLiteral("reload"));
    ASSERT_TRUE(waitUntil([&] { return env.page->messages()->count() >= 2; }));
    env.clock.advance(ChatPageState::kReloadDelay);
    ASSERT_TRUE(waitUntil([&] { return env.pops == 1; }));
}

TEST(ChatPage, TheEmojiPanelAndTheInput)
{
    PageEnv env;
    env.openLoaded(std::nullopt);
    QSignalSpy focus(env.page.get(), &ChatPageState::focusInputRequested);
    env.page->setInput(QStringLiteral("ab"));
    env.page->toggleEmoji();
    EXPECT_TRUE(env.page->showEmoji());
    // Opening the panel does not ask for the focus at once; the request follows when the delay has
    // passed on the clock.
    EXPECT_EQ(focus.count(), 0);
    env.clock.advance(ChatPageState::kFocusDelay);
    EXPECT_EQ(focus.count(), 1);
    // The two code points of the heart go in as one emoji and come out with one backspace, which
    // leaves "ab" untouched.
    env.page->appendEmoji(QString::fromUtf8("\u2764\uFE0F"));
    env.page->backspace();
    EXPECT_EQ(env.page->input(), QStringLiteral("ab"));
    env.page->clearInput();
    EXPECT_EQ(env.page->input(), QString());
    // Tapping the input field puts the emoji panel away.
    env.page->inputTapped();
    EXPECT_FALSE(env.page->showEmoji());
    // Files open through the launcher's rules.
    env.page->openFile(QStringLiteral("https://a.example/f.pdf"));
    env.page->openFile(QStringLiteral("javascript:alert(1)"));
    EXPECT_EQ(env.launcher.launched(), QStringList{QStringLiteral("https://a.example/f.pdf")});
}

}  // namespace
