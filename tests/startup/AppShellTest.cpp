#include "connection/ProxyService.h"
#include "logging/LogService.h"
#include "platform/AppFolders.h"
#include "screens/UserProvider.h"
#include "screens/support/web/CustomPageState.h"
#include "startup/AppConnectionStartup.h"
#include "startup/AppEntry.h"
#include "support/CustomerService.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Async.h"
#include "util/Clock.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <QQmlEngine>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

namespace {

struct RecordingHost : AppHost {
    int proxyOffs = 0;
    void switchSystemProxyOff() override { ++proxyOffs; }
};

// Searches the visual tree: pages belong to the StackView, not to the window's object tree.
QQuickItem *findByName(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name && item->isVisible())
        return item;
    for (auto *child : item->childItems()) {
        if (auto *found = findByName(child, name))
            return found;
    }
    return nullptr;
}

}  // namespace

// The whole composition, with file logging on, in a temporary application folder.
TEST(AppShell, StartsToTheLoginScreenAndLogsTheStartUpInOrder)
{
    QTemporaryDir dir;
    FixedAppFolders folders(dir.path());
    RecordingHost host;
    QList<int> quits;
    // The configuration comes from a local host.
    HttpFixtureServer server;
    const QString api = server.url("/api/").toString();
    server.route("GET", "/config.json",
                 HttpFixtureReply::json(QStringLiteral(R"({"apiSettings": {"urls": ["%1"]}})").arg(api).toUtf8()));
    RemoteConfigSettings config;
    config.locations = {server.url("/config.json").toString()};
    config.assetPath = dir.path() + "/no-asset.dat";
    {
        // The clock is compared with the local host too: the test stays off the internet.
        // Region probes and geodata stay on the local host and in the temporary folder.
        RegionDetectorSettings region{{server.url("/cn").toString()}, {server.url("/intl").toString()}};
        GeodataSettings geodata = GeodataSettings::builtIn();
        geodata.homeDir = dir.filePath("core-home");
        geodata.assetsDir = dir.filePath("no-assets");
        // A custom page a crashed run left behind, with its user's data.
        const QString pages = CustomPageState::folderIn(folders.appSupportDir());
        const QString leftPage = CustomPageState::writePageFile(pages, QStringLiteral("uuid of the last user"));
        AppShell shell(host, {&folders, true, [&](int code) { quits << code; }, config,
                              QStringList{server.url("/").toString()}, region, geodata});
        shell.start();
        EXPECT_FALSE(QFile::exists(leftPage));
        ASSERT_TRUE(waitUntil([&] { return shell.isStartupFinished(); }, 30s));
        ASSERT_NE(shell.mainWindow(), nullptr);
        EXPECT_TRUE(shell.mainWindow()->isVisible());
        EXPECT_EQ(shell.mainWindow()->title(), "Tamsel");
        EXPECT_TRUE(
            waitUntil([&] { return findByName(shell.mainWindow()->contentItem(), "page.login") != nullptr; }, 10s));
        // The views reach the one connection service.
        QQmlEngine *engine = qmlEngine(shell.mainWindow());
        ASSERT_NE(engine, nullptr);
        auto *proxy =
            qobject_cast<ProxyService *>(engine->property(AppConnectionStartup::kEngineProperty).value<QObject *>());
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->statusName(), "stopped");
        // And the one user state holder, signed out here.
        EXPECT_EQ(engine->property(UserProvider::kEngineProperty).value<QObject *>(), &shell.userProvider());
        EXPECT_FALSE(shell.userProvider().isSignedIn());
        EXPECT_FALSE(shell.userProvider().isLoadInFlight());
        EXPECT_EQ(shell.customerService().unreadCount(), 0);

        // The reload runs over the same services and seams.
        runSync(shell.reloadConfig());
        EXPECT_EQ(proxy->statusName(), "stopped");

        runSync(shell.requestExit(QStringLiteral("test")));
        EXPECT_EQ(quits, QList<int>({0}));
        EXPECT_EQ(host.proxyOffs, 1);
    }

    const QDir logs(dir.path() + "/support/logs");
    const QStringList files = logs.entryList({"app_*.log"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    ManualClock clock;
    LogService reader(folders, clock);
    const QStringList lines = reader.decryptLogBytes(readFile(logs.filePath(files[0]))).split('\n');

    // What is logged before the file log starts is lost.
    EXPECT_TRUE(lines.filter("应用启动开始").isEmpty());
    const QStringList expected = {
        "[Main] 日志目录: ",
        "[Config] ✅ OSS 加载成功: " + config.locations[0],
        "[AppConfigService] ✅ Config loaded from local encrypted file",
        "[Main] ⏱️ 应用配置完成: ",
        "[Main] ⏱️ Token 服务完成: ",
        "[Main] ✅ 初始化完成: ",
        "[Main] 🎬 启动视图树",
        "[AuthChecker] 开始检查认证状态...",
        "[AuthChecker] 认证状态: isLoggedIn=false",
        "[AuthChecker] ✗ 用户未登录",
        "[ConfigReloadHelper] 开始重载配置... (clearCache=true)",
        "[ConfigReloadHelper] ✅ 已关闭内核进程",
        "[ConfigReloadHelper] ✅ 已清理系统代理",
        "[ConfigReloadHelper] ✅ 缓存已清除",
        "[ConfigReloadHelper] ✅ OSS 配置已重新加载",
        "[ConfigReloadHelper] ✅ TokenService 已重新初始化",
        "[ConfigReloadHelper] ✅ 所有服务已重新初始化",
        "[Main] 🚪 退出应用: test",
        "[Main] 退出清理完成",
    };
    qsizetype at = 0;
    for (const QString &text : expected) {
        while (at < lines.size() && !lines[at].contains(text))
            ++at;
        ASSERT_LT(at, lines.size()) << "missing or out of order: " << text.toStdString() << "\n"
                                    << lines.join('\n').toStdString();
    }
    EXPECT_EQ(lines.filter("[Main] 已清理残留系统代理").size(), 1);
    // Once at start-up, once by the reload.
    EXPECT_EQ(lines.filter("[ProxyService] 🔄 状态已恢复: 节点=自动选择, 模式=智能, TUN=false, IPv6=false").size(), 2);
    EXPECT_TRUE(lines.filter("[ConfigReloadHelper]").filter("失败").isEmpty()) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("[ProxyService] 用户未登录，跳过订阅检查定时器").size(), 2);
    // A QML warning would have become a crash report.
    EXPECT_TRUE(QDir(dir.path() + "/support/crashes").entryList(QDir::Files).isEmpty());
}
