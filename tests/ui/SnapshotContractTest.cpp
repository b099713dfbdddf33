// ui_snapshot as its contract reads from outside: bad set-up files refused
// before any window, keys that go the window system's way, the user while it
// loads, one time base, the application's log on standard error, the
// application's own customer service on every page, what "visible" means for a
// step, the core's first start left to the application, and the shop calls.

#include "FakeChatServer.h"
#include "SnapshotHarness.h"

#include "net/v2board/FakePanelProcess.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

using namespace snapshottest;
using namespace std::chrono_literals;
using tamsel::Json;

Json json(const char *text)
{
    return tamsel::parseJson(std::string(text));
}

bool hasDialog(const Json &line, const char *name)
{
    for (const Json &d : line.at("dialogs")) {
        if (d.at("name") == name)
            return true;
    }
    return false;
}

// The stand-in core's own ports for a run.
QStringList corePorts()
{
    const quint16 controller = testutil::refusedPort(QHostAddress(QHostAddress::LocalHost));
    quint16 mixed = 0;
    while (mixed == 0 || mixed == controller)
        mixed = testutil::refusedPort(QHostAddress(QHostAddress::LocalHost));
    return {"--controller-port", QString::number(controller), "--port", QString::number(mixed)};
}

// The run while this loop serves what the test serves (the chat inbox).
Result served(const QStringList &arguments, const QStringList &variables = {})
{
    QProcess process;
    startSnapshot(process, arguments, variables);
    EXPECT_TRUE(testutil::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 180s));
    return finished(process);
}

}  // namespace

// A configuration or data folder the tool cannot use ends the run with code 2
// and one line, before any window: the configuration's line is tesmer-cli's.
TEST_F(SnapshotTool, UnusableSetUpFilesEndWithCodeTwoBeforeAnyWindow)
{
    const QString notJson = dir.filePath(QStringLiteral("not-json.json"));
    testutil::writeFile(notJson, "{\"i18n\": ");
    const QString array = dir.filePath(QStringLiteral("array.json"));
    testutil::writeFile(array, "[1, 2]");
    const QString aFile = dir.filePath(QStringLiteral("a-file"));
    testutil::writeFile(aFile, "x");
    const QString badPrefs = dir.filePath(QStringLiteral("bad-prefs"));
    ASSERT_TRUE(QDir().mkpath(badPrefs));
    testutil::writeFile(badPrefs + QStringLiteral("/preferences.json"), "{\"k\": ");
    struct Case {
        QStringList setUp;
        const char *cliConfig;  // the file tesmer-cli config parse refuses with the same line
        const char *fragment;
    };
    const QString missing = dir.filePath(QStringLiteral("nosuch/c.json"));
    const Case cases[] = {
        {{"--config", missing}, "missing", "cannot read "},
        {{"--config", notJson}, "notJson", "is not valid JSON"},
        {{"--config", array}, "array", "does not hold a JSON object"},
        {{"--config", config, "--data", aFile}, nullptr, "is not a folder"},
        {{"--config", config, "--data", badPrefs}, nullptr, "preferences.json is not valid JSON"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setUp.join(u' ').toStdString());
        const QString out = png(QStringLiteral("refused"));
        const Result r = snapshot(QStringList{"root", "--out", out} + c.setUp);
        EXPECT_TRUE(r.endedWith(2)) << r.exitCode << r.out.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        const QList<QByteArray> lines = r.err.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
        EXPECT_TRUE(lines.first().startsWith("ui_snapshot: ")) << r.err.toStdString();
        EXPECT_TRUE(lines.first().contains(c.fragment)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
        if (c.cliConfig) {
            QProcess cli;
            cli.start(testnet::FakePanelProcess::binary("tesmer-cli"), {"config", "parse", c.setUp.at(1)});
            ASSERT_TRUE(cli.waitForFinished(60000));
            EXPECT_EQ(cli.exitCode(), 2);
            EXPECT_EQ(cli.readAllStandardError().trimmed().mid(int(std::strlen("tesmer-cli: "))),
                      lines.first().mid(int(std::strlen("ui_snapshot: "))));
        }
    }
    // The data folder the run was to make is made; nothing else was refused.
    EXPECT_TRUE(snapshot({"root", "--out", png(QStringLiteral("made")), "--config", config, "--data",
                          dir.filePath(QStringLiteral("new/data"))})
                    .endedWith(0));
}

// --key goes the window system's way: Escape closes the open sheet, Return in
// the port dialog's field accepts it.
TEST_F(SnapshotTool, KeysReachPopupsAndDialogsAsAPersonsKeysDo)
{
    Result r = snapshot({"theme-sheet", "--out", png(QStringLiteral("escape")), "--config", config, "--key", "Escape"});
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
    EXPECT_FALSE(hasDialog(r.line(), "themeSettingsSheet")) << r.line().at("dialogs").dump();

    r = snapshot({"settings", "--out", png(QStringLiteral("return")), "--config", config, "--tap", "settings.portRow",
                  "--fill", "settings.portField=23456", "--key", "Return"});
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
    const Json line = r.line();
    EXPECT_FALSE(hasDialog(line, "settings.port")) << line.at("dialogs").dump();
    EXPECT_EQ(line.at("settings").at("port"), 23456);
}

// Signed in while the panel has not answered the user information yet, the
// line holds the holder's loading state; null is only for no credential.
TEST_F(SnapshotTool, TheUserIsTheHoldersStateWhileItLoadsAndNullOnlySignedOut)
{
    testnet::FakePanelProcess signIn(QStringLiteral(FAKEPANEL_SCENARIO), {});
    const QString data = dir.filePath(QStringLiteral("late-user"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(writePanelConfig(signIn), data));
    Json late = tamsel::parseJson(testutil::readFile(QStringLiteral(FAKEPANEL_SCENARIO)));
    Json reply = Json::object();
    reply["json"] = Json{{"data", late.at("user")}};
    reply["delayMs"] = 30000;
    late["routes"].push_back(Json{{"method", "GET"}, {"path", "api/v1/user/info"}, {"replies", Json::array({reply})}});
    testnet::FakePanelProcess panel(late);
    const QString panelConfig = writePanelConfig(panel);

    const Result loading = snapshot(
        {"main", "--out", png(QStringLiteral("loading")), "--config", panelConfig, "--data", data, "--timeout", "3"});
    ASSERT_TRUE(loading.endedWith(0)) << loading.out.toStdString() << loading.err.toStdString();
    const Json user = loading.line().at("user");
    ASSERT_TRUE(user.is_object()) << loading.out.toStdString();
    EXPECT_EQ(user.at("isLoading"), true);
    EXPECT_EQ(user.at("user"), nullptr);

    const Result out = snapshot({"root", "--out", png(QStringLiteral("signed-out")), "--config", panelConfig});
    ASSERT_TRUE(out.endedWith(0)) << out.err.toStdString();
    EXPECT_EQ(out.line().at("user"), nullptr);
}

// A rule change and the reconnect it schedules half a second later, on the
// line's one time base: since the page was shown. The application's log is on
// standard error, the line alone on standard output.
TEST_F(SnapshotTool, ChangesAndStatusesCountFromWhenThePageShowedAndTheLogIsOnStandardError)
{
    testnet::FakePanelProcess panel(QStringLiteral(FAKEPANEL_SCENARIO), {});
    const QString panelConfig = writePanelConfig(panel);
    const QString data = dir.filePath(QStringLiteral("rules"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));
    const QString sub = dir.filePath(QStringLiteral("sub.txt"));
    testutil::writeFile(sub, "ss://YWVzLTEyOC1nY206c2VjcmV0@10.20.30.40:8388#A\n");
    const QString home = dir.filePath(QStringLiteral("home"));
    const Result r =
        served(QStringList{"custom-rules", "--out", png(QStringLiteral("rules")), "--config", panelConfig, "--data",
                           data, "--core", "--connect", sub, "--fill", "customRules.value=example.com", "--tap",
                           "customRules.addRule", "--until", "proxy.statusTrail.3.status=running"}
                   + corePorts(),
               {QStringLiteral("HOME=") + home});
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.out.count('\n'), 1) << r.out.toStdString();
    const Json line = r.line();
    const Json &changes = line.at("customRules").at("changedAt");
    ASSERT_EQ(changes.size(), 1u);
    const Json &trail = line.at("proxy").at("statusTrail");
    ASSERT_GE(trail.size(), 4u) << trail.dump();
    EXPECT_EQ(trail.at(0).at("status"), "stopping");
    EXPECT_GE(changes.at(0).get<qint64>(), 0);
    // The reconnect waits half a second after the change, on either count.
    EXPECT_GE(trail.at(0).at("t").get<qint64>() - changes.at(0).get<qint64>(), 500) << line.dump();

    EXPECT_TRUE(r.err.contains("[Main] 🚀 应用启动开始")) << r.err.left(2000).toStdString();
    EXPECT_TRUE(r.err.contains("开始重连...")) << r.err.left(2000).toStdString();
}

// The profile tab of a signed-in folder with a chat inbox: the application's
// own customer service runs its background client there, and the line says
// so; an agent's message counts as unread.
TEST_F(SnapshotTool, TheApplicationsCustomerServiceRunsOnEveryPage)
{
    testnet::FakePanelProcess panel(QStringLiteral(FAKEPANEL_SCENARIO), {});
    fakechat::FakeChatServer chat(json(R"({"inbox": "inbox-1", "identityKey": "chat-key"})"));
    bool subscribed = false;
    QObject::connect(&chat, &fakechat::FakeChatServer::socketSubscribed, &chat, [&chat, &subscribed] {
        if (!subscribed) {
            subscribed = true;
            chat.pushAgentMessage(QStringLiteral("hello from support"));
        }
    });
    const std::string more = R"("customerService": {"chatwoot": {"baseUrl": ")"
                             + chat.baseUrl().toString().toStdString()
                             + R"(", "inboxIdentifier": "inbox-1", "identityValidationKey": "chat-key"}}, )";
    const QString panelConfig = writePanelConfig(panel, more.c_str());
    const QString data = dir.filePath(QStringLiteral("support"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));

    const Result r = served({"profile", "--out", png(QStringLiteral("support")), "--config", panelConfig, "--data",
                             data, "--until", "customerService.unreadCount=1"});
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.left(3000).toStdString();
    EXPECT_EQ(chat.contactCount(), 1);
    EXPECT_TRUE(subscribed) << "the background client's cable";
    const Json line = r.line();
    const Json &service = line.at("customerService");
    EXPECT_EQ(service.at("globalClient"), true);
    EXPECT_EQ(service.at("chatPageOpen"), false);
    EXPECT_EQ(service.at("newMessages").size(), 1u) << service.dump();
    EXPECT_EQ(line.at("customerServiceOpened"), 0);
    EXPECT_EQ(line.at("profile").at("unreadDot"), true);
}

// A step's item is visible inside the window and every clipping ancestor: a
// half-hidden button is pressed where it shows, a hidden one is not visible,
// and one under an open sheet is covered by it.
TEST_F(SnapshotTool, AStepPressesTheVisiblePartAndFailsOnAHiddenOrCoveredItem)
{
    testnet::FakePanelProcess panel(
        tamsel::parseJson(testutil::readFile(QStringLiteral(TAMSEL_FAKEPANEL_DIR "/metron-basic.json"))));
    const QString metron = writePanelConfig(panel, R"("panelType": "sspanelMetron", )");
    // In 640 px of height the form's area cuts the button in half, in 600 px it hides it.
    Result r = snapshot({"register", "--out", png(QStringLiteral("half")), "--config", metron, "--size", "400x640",
                         "--tap", "register.submit"});
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.left(2000).toStdString();
    Json line = r.line();
    EXPECT_EQ(line.at("route"), "/register");
    EXPECT_EQ(line.at("toast"), json(R"({"kind": "text", "text": "请填写所有必填项"})"));

    struct Case {
        QStringList arguments;
        const char *error;
    };
    const Case cases[] = {
        {{"register", "--config", metron, "--size", "400x600", "--tap", "register.submit"},
         "step 1 --tap register.submit: not visible"},
        {{"theme-sheet", "--config", config, "--tap", "login.submit"},
         "step 1 --tap login.submit: covered by themeSettingsSheet"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        r = snapshot(c.arguments + QStringList{"--out", png(QStringLiteral("hidden"))});
        EXPECT_TRUE(r.endedWith(1)) << r.out.toStdString();
        EXPECT_EQ(r.line().value("error", std::string()), c.error);
    }
}

// --core: signed in, the home tab's load starts the core with the user's
// subscription, so its fastest node is picked and the node page measures its nodes.
TEST_F(SnapshotTool, TheCoresFirstStartCarriesTheSignedInUsersSubscription)
{
    Json scenario = tamsel::parseJson(testutil::readFile(QStringLiteral(FAKEPANEL_SCENARIO)));
    scenario["subscription"] = json(R"({"subscribe_url": "http://127.0.0.1:9/a/sub?token=t",
        "transfer_enable": 107374182400, "u": 0, "d": 0, "plan_id": 2, "expired_at": 4102444800})");
    scenario["routes"].push_back(json(R"({"method": "GET", "path": "sub", "replies": [{"body":
        "ss://YWVzLTEyOC1nY206c2VjcmV0@10.20.30.40:8388#东京 01\nss://YWVzLTEyOC1nY206c2VjcmV0@10.20.30.41:8388#B\n"}]})"));
    testnet::FakePanelProcess panel(scenario);
    const QString panelConfig = dir.filePath(QStringLiteral("core.json"));
    testutil::writeFile(panelConfig, R"({"apiSettings": {"urls": [")" + panel.base(QStringLiteral("a")).toUtf8()
                                         + R"("], "subscriptionUrls": [")" + panel.url().toUtf8() + R"("]}})");
    const QString data = dir.filePath(QStringLiteral("core"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));
    const QString home = dir.filePath(QStringLiteral("home"));

    const Result r = served(QStringList{"nodes", "--out", png(QStringLiteral("core-nodes")), "--config", panelConfig,
                                        "--data", data, "--core"}
                                + corePorts(),
                            {QStringLiteral("HOME=") + home});
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.left(3000).toStdString();
    const Json line = r.line();
    EXPECT_EQ(line.at("proxy").at("coreReady"), true);
    // Not the core's template ("Vorla"): one of the subscription's nodes, the first when
    // neither answers, else the faster; whether an address outside answers depends on the network.
    const Json subscriptionNodes = Json::array({"B", "东京 01"});
    const auto isSubscriptionNode = [&](const Json &node) {
        return std::find(subscriptionNodes.begin(), subscriptionNodes.end(), node) != subscriptionNodes.end();
    };
    EXPECT_TRUE(isSubscriptionNode(line.at("home").at("autoSelectedNode"))) << line.at("home").dump();
    const Json &nodes = line.at("nodes");
    EXPECT_EQ(nodes.at("autoSelectedNode"), line.at("home").at("autoSelectedNode"));
    EXPECT_EQ(nodes.at("subscriptionNodes"), 2);
    // Measured for the subscription's two nodes.
    std::vector<std::string> measured;
    for (auto it = nodes.at("delays").begin(); it != nodes.at("delays").end(); ++it)
        measured.push_back(it.key());
    std::sort(measured.begin(), measured.end());
    EXPECT_EQ(measured, (std::vector<std::string>{"B", "东京 01"}));
}

// A purchase entry of the profile switches to the shop tab; what reached the
// shop tab stays on the line there.
TEST_F(SnapshotTool, TheShopCallsStayOnTheLineOnceThePurchaseEntrySwitchedTabs)
{
    testnet::FakePanelProcess panel(QStringLiteral(FAKEPANEL_SCENARIO), {});
    const QString panelConfig = writePanelConfig(panel);
    const QString data = dir.filePath(QStringLiteral("shop-calls"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));
    const Result r = snapshot({"profile", "--out", png(QStringLiteral("shop-calls")), "--config", panelConfig, "--data",
                               data, "--tap", "profile.renew"});
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.left(2000).toStdString();
    const Json line = r.line();
    EXPECT_EQ(line.at("main").at("tab"), "shop");
    EXPECT_FALSE(line.contains("profile"));
    EXPECT_EQ(line.at("shopCalls"), json(R"([{"op": "openPlanById", "planId": 2}])"));
}
