// The chat page through ui_snapshot, against the stand-in inbox served from
// this test's own loop: the history, a live and a sent message, the emoji
// panel, a missing conversation made anew, a dropped cable and the viewer.

#include "FakeChatServer.h"
#include "SnapshotHarness.h"
#include "screens/support/chat/EmojiInput.h"
#include "support/HttpFixtureServer.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>

namespace {

using namespace snapshottest;

tamsel::Json json(const char *text)
{
    return tamsel::parseJson(std::string(text));
}

tamsel::Json usageScenario()
{
    return json(R"({"family": "v2board", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "tok-demo",
                      "authData": "Bearer demo-auth"}],
        "user": {"id": 7, "email": "demo@example.com", "username": "Demo", "transfer_enable": 1000, "u": 100, "d": 0,
                 "plan_id": 2, "expired_at": 4102444800, "balance": 1250, "banned": 0}})");
}

class ChatSnapshot : public SnapshotTool {
protected:
    // The inbox and the panel in one configuration; the account signed in to `data`.
    QString chatConfig(const testnet::FakePanelProcess &panel, const fakechat::FakeChatServer &chat)
    {
        const std::string more = R"("i18n": {"enabled": true, "supportedLocales": ["zh_CN", "en_US"]},
                                    "customerService": {"chatwoot": {"baseUrl": ")"
                                 + chat.baseUrl().toString().toStdString()
                                 + R"(", "inboxIdentifier": "inbox-1", "identityValidationKey": "chat-key",
                                    "customAttributes": ["Plan", "Email"]}}, )";
        return writePanelConfig(panel, more.c_str());
    }

    // The tool runs while this loop serves the inbox.
    static Result run(const QStringList &arguments)
    {
        QProcess process;
        startSnapshot(process, arguments);
        EXPECT_TRUE(
            testutil::waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(120)));
        return finished(process);
    }

    // Once the page's cable and the background client's are both subscribed.
    static void whenBothSubscribed(fakechat::FakeChatServer &chat, std::function<void()> action)
    {
        QObject::connect(&chat, &fakechat::FakeChatServer::socketSubscribed, &chat,
                         [&chat, action = std::move(action), done = false]() mutable {
                             if (done || chat.subscribedSockets() < 2)
                                 return;
                             done = true;
                             action();
                         });
    }
};

QStringList contents(const tamsel::Json &messages)
{
    QStringList list;
    for (const tamsel::Json &m : messages)
        list << QString::fromStdString(m.value("content", std::string()));
    return list;
}

}  // namespace

TEST_F(ChatSnapshot, HistoryLiveAndSentMessagesAndTheEmojiPanel)
{
    testnet::FakePanelProcess panel(usageScenario());
    for (const char *locale : {"zh_CN", "en_US"}) {
        for (const char *mode : {"light", "dark"}) {
            SCOPED_TRACE(std::string(locale) + " " + mode);
            // The history's message is older than the read mark the run starts with, whenever the
            // conversation is made.
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            fakechat::FakeChatServer chat(json(QStringLiteral(R"({"inbox": "inbox-1", "identityKey": "chat-key",
                "firstMessages": [{"content": "hi there", "created_at": %1}]})")
                                                   .arg(now - 120)
                                                   .toStdString()
                                                   .c_str()));
            whenBothSubscribed(chat, [&chat] {
                chat.setTyping(true);
                chat.pushAgentMessage(QStringLiteral("live one"));
            });
            const QString config = chatConfig(panel, chat);
            const QString data = dir.filePath(QStringLiteral("chat-%1-%2").arg(locale, mode));
            ASSERT_NO_FATAL_FAILURE(signInWithCli(config, data));
            const QString file = png(QStringLiteral("chat-%1-%2").arg(locale, mode));
            const Result r = run({"customer-service", "--out", file, "--data", data, "--config", config, "--locale",
                                  locale, "--mode", mode,
                                  // The history was read before: the background client, running from the start, reports
                                  // only the live message.
                                  "--stored", QStringLiteral("chatwoot_last_read_timestamp=%1").arg(now - 60),
                                  "--until", "chat.agentTyping=true", "--until", "chat.messages.1.content=live one",
                                  "--fill", "chat.input=hello", "--tap", "chat.send", "--until",
                                  "chat.messages.2.fromUser=true", "--tap", "chat.emoji", "--tap", "chat.emojiPanel.0",
                                  "--tap", "chat.emojiPanel.1", "--tap", "chat.emojiPanel.backspace",
                                  // Reported a second after it came, which the steps may beat.
                                  "--until", "customerService.newMessages.0.content=live one"});
            ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
            EXPECT_FALSE(QImage(file).isNull());
            const tamsel::Json line = r.line();
            EXPECT_EQ(line.at("screen"), "chat");
            EXPECT_EQ(line.at("locale"), locale);
            const tamsel::Json &page = line.at("chat");
            EXPECT_EQ(page.at("isLoading"), false);
            EXPECT_EQ(page.at("connected"), true);
            EXPECT_EQ(page.at("showEmoji"), true);
            EXPECT_EQ(page.at("conversationMissing"), false);
            EXPECT_EQ(page.at("viewer"), nullptr);
            // The first emoji is left of the two: the backspace key types nothing itself.
            EXPECT_EQ(QString::fromStdString(page.at("input").get<std::string>()),
                      tamsel::EmojiInput::emojis().value(0));
            EXPECT_EQ(contents(page.at("messages")),
                      (QStringList{QStringLiteral("hi there"), QStringLiteral("live one"), QStringLiteral("hello")}));
            EXPECT_TRUE(page.at("messages").at(0).at("day").is_string());
            EXPECT_EQ(page.at("messages").at(1).at("day"), nullptr);
            EXPECT_TRUE(page.at("messages").at(2).at("id").is_number());
            EXPECT_EQ(chat.messages().size(), 3);
            const tamsel::Json &service = line.at("customerService");
            EXPECT_EQ(service.at("chatPageOpen"), true);
            EXPECT_EQ(service.at("globalClient"), true);
            // The live message is shown as new also while the page is open.
            EXPECT_TRUE(contents(service.at("newMessages")).contains(QStringLiteral("live one")));
            EXPECT_EQ(service.at("unreadCount"), 0);
            // The identity key and its hash stay out of the line and the log.
            EXPECT_EQ(r.out.indexOf("chat-key\","), -1);
            const QByteArray hash = QByteArray::fromStdString(
                tamsel::parseJson(chat.requestsTo("POST", QStringLiteral("/contacts")).value(0).body.toStdString())
                    .value("identifier_hash", std::string()));
            ASSERT_FALSE(hash.isEmpty());
            EXPECT_EQ(r.out.indexOf(hash), -1);
            EXPECT_EQ(r.err.indexOf(hash), -1);
        }
    }
}

TEST_F(ChatSnapshot, AMissingConversationADroppedCableAndThePictureViewer)
{
    testnet::FakePanelProcess panel(usageScenario());
    // Both clients find their conversation gone; the next send makes a new one.
    fakechat::FakeChatServer chat(json(R"({"inbox": "inbox-1", "identityKey": "chat-key",
        "routes": {"messages": {"status": 404, "times": 2}}})"));
    const QString config = chatConfig(panel, chat);
    const QString data = dir.filePath(QStringLiteral("missing"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(config, data));
    const Result missing =
        run({"customer-service", "--out", png(QStringLiteral("chat-missing")), "--data", data, "--config", config,
             "--until", "chat.conversationMissing=true", "--fill", "chat.input=anyone?", "--tap", "chat.send",
             "--until", "chat.messages.0.content=anyone?"});
    ASSERT_TRUE(missing.endedWith(0)) << missing.out.toStdString() << missing.err.toStdString();
    EXPECT_EQ(missing.line().at("chat").at("conversationMissing"), false);
    EXPECT_EQ(missing.line().at("toasts"), json("[]"));
    ASSERT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.messages()[0].content, QStringLiteral("anyone?"));

    // The cable drops while the agent writes: reopened, the answer shows once.
    testutil::HttpFixtureServer pictures;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    image.save(&bytes, "PNG");
    testutil::HttpFixtureReply pictureReply;
    pictureReply.body = bytes.data();
    pictureReply.withHeader("Content-Type", "image/png");
    pictures.route("GET", "/picture.png", pictureReply);
    const QString picture = pictures.url("/picture.png").toString();
    fakechat::FakeChatServer dropping(json(R"({"inbox": "inbox-1", "identityKey": "chat-key"})"));
    tamsel::Json pictureMessage = tamsel::Json::array();
    pictureMessage.push_back(tamsel::Json{{"file_type", "image"}, {"data_url", picture.toStdString()}});
    whenBothSubscribed(dropping, [&dropping, pictureMessage] {
        dropping.dropSockets();
        dropping.pushAgentMessage(QStringLiteral("while away"), 0, pictureMessage);
    });
    const QString dropConfig = chatConfig(panel, dropping);
    const QString dropData = dir.filePath(QStringLiteral("dropped"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(dropConfig, dropData));
    const Result dropped =
        run({"customer-service", "--out", png(QStringLiteral("chat-viewer")), "--data", dropData, "--config",
             dropConfig, "--until", "chat.messages.0.content=while away", "--tap", "chat.image.0", "--until",
             "chat.viewer.scale=1", "--double-tap", "imageViewer.image", "--until", "chat.viewer.scale=2.5",
             // The background client reports a message a second after it came, which the steps may beat.
             "--until", "customerService.newMessages.0.content=while away"});
    ASSERT_TRUE(dropped.endedWith(0)) << dropped.out.toStdString() << dropped.err.toStdString();
    const tamsel::Json line = dropped.line();
    EXPECT_EQ(contents(line.at("chat").at("messages")), QStringList{QStringLiteral("while away")});
    EXPECT_EQ(
        line.at("chat").at("messages").at(0).at("attachments"),
        (tamsel::Json::array({tamsel::Json{{"type", "image"}, {"url", picture.toStdString()}, {"name", nullptr}}})));
    EXPECT_EQ(line.at("customerService").at("newMessages").size(), 1u);
    EXPECT_EQ(line.at("toasts"), json("[]"));
    ASSERT_EQ(line.at("dialogs").size(), 1u);
    EXPECT_EQ(line.at("dialogs").at(0).at("name"), "imageViewer");
}
