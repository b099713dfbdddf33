#include "core/CoreController.h"
#include "core/ControllerSecret.h"
#include "core/CoreError.h"
#include "core/CoreErrorBus.h"
#include "core/CoreExecutable.h"
#include "core/CoreHome.h"
#include "core/ProfileEnv.h"
#include "core/ProxyConfigManager.h"
#include "core/ProxyPortService.h"
#include "crypto/VorlaCrypto.h"
#include "platform/SystemCommands.h"
#include "standin/CoreHarness.h"
#include "storage/StorageFixture.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

using namespace tamsel;
using namespace testutil;
using namespace std::chrono_literals;

namespace {

// The check for a positive pid is needed because kill() takes 0 and negative numbers as process
// groups, so it could succeed without any such process.
bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// The controller over the real core service with the stand-in core, its profile
// folder in a temporary folder and its controller on an ephemeral port.
struct ControllerEnv {
    // Uses profile(), which reads dir. That works because dir is declared before profileEnv and
    // members are built in the order of their declaration.
    ControllerEnv() : profileEnv(profile())
    {
        MihomoCoreService::Timing timing;
        // Kept short so that a core that does not answer holds a test up only briefly. The waits
        // for its end are passed through deadline() instead.
        timing.versionProbeLimit = 500ms;
        timing.terminateWait = standintest::deadline(2s);
        timing.killWait = standintest::deadline(2s);
        service = std::make_unique<MihomoCoreService>(
            MihomoCoreService::Dependencies{clock, commands, executable, secret, errors, crypto, ports}, timing);
        // The controller refers to the service by reference, so the service is built first. It is
        // also declared first, and so is destroyed after the controller.
        controller = std::make_unique<CoreController>(CoreController::Dependencies{*service, clock, secret});
    }
    ~ControllerEnv()
    {
        // The process is stopped while everything the service refers to still exists. Its pid is
        // no longer available from the service after that, so the check uses the one kept in
        // lastPid.
        runSync(service->stopProcess());
        if (lastPid) {
            EXPECT_TRUE(waitUntil([&] { return !processAlive(*lastPid); }, 5s)) << "a core outlived its service";
        }
    }

    QString profile() const { return dir.filePath(QStringLiteral("profile")); }
    QString home() const { return profile() + QStringLiteral("/.config/tesmer"); }
    // The older folder lies beside the home folder under the same parent, which is why init() can
    // be tested by creating one, both or neither.
    QString legacy() const { return profile() + QStringLiteral("/.config/mihomo"); }

    // Hands over a configuration and returns the controller's answer, which is empty on success.
    // The pid is noted here so that the destructor can check on the core later. If no process is
    // running, the earlier pid is kept.
    QString setup(QByteArray bytes)
    {
        const QString result = runSync(controller->setupConfig({std::move(bytes)}), 60s);
        if (service->pid())
            lastPid = service->pid();
        return result;
    }

    // The order of these members matters. The folder comes before the members that take paths in
    // it, the clock before the commands that use it, and the service and controller come after all
    // they refer to.
    QTemporaryDir dir;
    coretest::ProfileEnv profileEnv;
    OffsetClock clock;
    LogCapture logs;
    StandinSystemCommands commands{clock, dir.filePath(QStringLiteral("wincmd"))};
    CoreExecutable executable{QCoreApplication::applicationDirPath(), dir.filePath(QStringLiteral("support"))};
    ControllerSecret secret;
    CoreErrorBus errors;
    VorlaCrypto crypto;
    // A free port for each environment, so a core already running on the machine or left by
    // another test does not get in the way.
    CorePorts ports = CorePorts::standard().withControllerPort(standintest::freePort());
    std::unique_ptr<MihomoCoreService> service;
    std::unique_ptr<CoreController> controller;
    // The last core seen running, or empty if the test never started one.
    std::optional<qint64> lastPid;
};

// Waits up to five seconds for the connection. The socket closes when the function returns.
bool canConnect(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return socket.waitForConnected(5000);
}

}  // namespace

TEST(CoreHome, DataFolderNameComesFromTheApplicationIdentifier)
{
    // The name is the last part but one of the dotted identifier: "a.b.c" gives "b" and "a.b"
    // gives "a". Without a dot the whole text is used.
    EXPECT_EQ(appDataDirName(), QStringLiteral("tesmer"));
    EXPECT_EQ(appDataDirName(QStringLiteral("a.b.c")), QStringLiteral("b"));
    EXPECT_EQ(appDataDirName(QStringLiteral("a.b")), QStringLiteral("a"));
    EXPECT_EQ(appDataDirName(QStringLiteral("single")), QStringLiteral("single"));
}

TEST(CoreHome, ProfileFolderIsUserProfileWithHomeStandingIn)
{
    const struct {
        const char *name;
        // nullopt leaves the variable unset, while an empty string sets it to nothing. The rows
        // expect the same outcome for both.
        std::optional<QString> userProfile;
        std::optional<QString> home;
        QString coreHome;
    } cases[] = {
        {"USERPROFILE wins", QStringLiteral("/p/user"), QStringLiteral("/p/home"), "/p/user/.config/tesmer"},
        {"USERPROFILE unset: HOME", std::nullopt, QStringLiteral("/p/home"), "/p/home/.config/tesmer"},
        {"USERPROFILE empty: HOME", QString(), QStringLiteral("/p/home"), "/p/home/.config/tesmer"},
        {"neither: no folder under the root", std::nullopt, std::nullopt, QString()},
        {"both empty", QString(), QString(), QString()},
    };
    for (const auto &c : cases) {
        coretest::ProfileEnv env(c.userProfile, c.home);
        EXPECT_EQ(coreHomeDir(), c.coreHome) << c.name;
        if (c.coreHome.isEmpty()) {
            // Without a profile folder, joining the parts would give a path directly under the
            // root. An empty path and a CoreError keep folders from being created there.
            EXPECT_TRUE(legacyCoreHomeDir().isEmpty()) << c.name;
            EXPECT_THROW(ensureCoreHomeDir(), CoreError) << c.name;
            ManualClock clock;
            VorlaCrypto crypto;
            EXPECT_THROW(ProxyConfigManager(clock, crypto).homeDir(), CoreError) << c.name;
        } else {
            // Copied first, because replace() changes the string in place and the row is const.
            EXPECT_EQ(legacyCoreHomeDir(), QString(c.coreHome).replace("tesmer", "mihomo")) << c.name;
        }
    }
}

TEST(CoreController, InitMovesTheLegacyFolderOnce)
{
    const struct {
        const char *name;
        bool legacy;
        bool home;
        bool moved;
    } cases[] = {
        {"legacy only: moved", true, false, true},
        {"both: nothing moved", true, true, false},
        {"neither: a new folder", false, false, false},
        {"home only", false, true, false},
    };
    for (const auto &c : cases) {
        // A new profile for each row, since init() changes the folders the row begins with.
        ControllerEnv env;
        if (c.legacy) {
            ASSERT_TRUE(QDir().mkpath(env.legacy()));
            // Marker files show what happened to the contents. cache.db can get into the home
            // folder only from the legacy one, and "own" makes the existing home folder non-empty.
            writeFile(env.legacy() + QStringLiteral("/cache.db"), "legacy");
        }
        if (c.home) {
            ASSERT_TRUE(QDir().mkpath(env.home()));
            writeFile(env.home() + QStringLiteral("/own"), "home");
        }
        EXPECT_TRUE(runSync(env.controller->init())) << c.name;
        EXPECT_TRUE(env.controller->isInitialised()) << c.name;
        EXPECT_EQ(env.service->homeDir(), env.home()) << c.name;
        EXPECT_TRUE(QFileInfo(env.home()).isDir()) << c.name;
        EXPECT_EQ(QFileInfo::exists(env.home() + QStringLiteral("/cache.db")), c.moved) << c.name;
        // The legacy folder must remain if it was there and was not moved. For "legacy only" this
        // gives false, for "both" it gives true, and in the other two rows it never existed.
        EXPECT_EQ(QFileInfo::exists(env.legacy()), c.legacy && !c.moved) << c.name;
        EXPECT_EQ(env.logs.contains(QStringLiteral("[CoreController] ✅ 已迁移旧配置目录: mihomo → tesmer")), c.moved)
            << c.name;
        EXPECT_FALSE(env.logs.contains(QStringLiteral("迁移失败"))) << c.name;
    }
}

TEST(CoreController, InitFailsWhenTheHomeFolderCannotBeMade)
{
    ControllerEnv env;
    // This also creates the .config parent, which the next line needs to write its file.
    ASSERT_TRUE(QDir().mkpath(env.legacy()));
    // A plain file on the path of the home folder blocks both the move and the creation of a new
    // folder.
    writeFile(env.home(), "a file where the folder belongs");
    EXPECT_THROW(runSync(env.controller->init()), CoreError);
    EXPECT_FALSE(env.controller->isInitialised());
    // The failed move is only logged, and init() goes on to create the folder. It is that second
    // failure which throws.
    EXPECT_TRUE(env.logs.contains(
        QStringLiteral("[CoreController] ⚠️ 配置目录迁移失败（将创建新目录）: ")));
    EXPECT_TRUE(QFileInfo(env.legacy()).isDir()) << "a failed move leaves the legacy folder";
}

TEST(CoreController, InitRunsAgainOnlyAfterStartOrStop)
{
    ControllerEnv env;
    // Each full pass of init() writes these two lines, so counting them tells a real pass from an
    // early return.
    const QString initLine = QStringLiteral("[MihomoCoreService] init homeDir: ");
    const QString resolveLine = QStringLiteral("核心解析决策");
    EXPECT_TRUE(runSync(env.controller->init()));
    EXPECT_TRUE(runSync(env.controller->init()));
    EXPECT_EQ(env.logs.count(initLine), 1) << "a second init returns at once";
    EXPECT_EQ(env.logs.count(resolveLine), 1);

    EXPECT_EQ(runSync(env.controller->start()), QString());
    // start() marks the controller as started but asks for a new init(). A process appears only
    // once a configuration arrives.
    EXPECT_FALSE(env.controller->isInitialised());
    EXPECT_TRUE(env.controller->isStarted());
    EXPECT_FALSE(env.service->pid()) << "start starts no process";
    // With the folder gone, the next init() has to do its work again and cannot merely set the
    // flag.
    ASSERT_TRUE(QDir(env.home()).removeRecursively());
    EXPECT_TRUE(runSync(env.controller->init()));
    EXPECT_TRUE(QFileInfo(env.home()).isDir()) << "the folder is made again";
    EXPECT_EQ(env.logs.count(initLine), 2);
    EXPECT_EQ(env.logs.count(resolveLine), 2);

    // stop() clears both flags, so the init() after it is the third full pass.
    runSync(env.controller->stop());
    EXPECT_FALSE(env.controller->isInitialised());
    EXPECT_FALSE(env.controller->isStarted());
    EXPECT_TRUE(runSync(env.controller->init()));
    EXPECT_EQ(env.logs.count(initLine), 3);
}

TEST(CoreController, InitIgnoresAMissingCore)
{
    ControllerEnv env;
    // Points to a folder that does not exist, so no core can be found there.
    CoreExecutable missing{env.dir.filePath(QStringLiteral("nowhere")), env.dir.filePath(QStringLiteral("support"))};
    // The environment's own service is tied to the working executable, so this test builds a
    // second pair. The controller comes after the service it refers to.
    MihomoCoreService service({env.clock, env.commands, missing, env.secret, env.errors, env.crypto, env.ports});
    CoreController controller({service, env.clock, env.secret});
    EXPECT_TRUE(runSync(controller.init()));
    EXPECT_TRUE(controller.isInitialised());
}

TEST(CoreController, RestartWithoutACoreStillSucceeds)
{
    ControllerEnv env;
    EXPECT_TRUE(runSync(env.controller->restart()));
    EXPECT_TRUE(env.controller->isStarted());
    EXPECT_FALSE(env.service->pid());
    EXPECT_EQ(env.logs.count(QStringLiteral("[CoreController] 重启内核...")), 1);
    EXPECT_FALSE(env.logs.contains(QStringLiteral("重启内核失败")));
    // With no process to end, no port has to become free, so the restart must not wait for one.
    EXPECT_FALSE(env.logs.contains(QStringLiteral("等待端口释放")));
}

TEST(CoreController, StartsTheStandInCoreWithTheRunsPortsFromAForeignConfiguration)
{
    ControllerEnv env;
    StorageFixture store;
    const quint16 mixedPort = standintest::freePort();
    // Written to storage before the port service is created, so init() has to read it from there
    // and not fall back to the default.
    ASSERT_TRUE(runSync(store.storage->write(ProxyPortService::kStorageKey, QString::number(mixedPort))));
    ProxyPortService portService(*store.storage, env.ports.mixedPortDefault, [] { return false; });
    runSync(portService.init());
    ASSERT_EQ(portService.currentPort(), mixedPort);

    // Plays the server behind node-a. Its port is open, so a delay test can connect, whereas
    // node-b points to port 1, where a connection is expected to fail.
    QTcpServer node;
    ASSERT_TRUE(node.listen(QHostAddress::LocalHost, 0));
    // start() has to come before init(), because it clears the initialised state that init() sets.
    EXPECT_EQ(runSync(env.controller->start()), QString());
    ASSERT_TRUE(runSync(env.controller->init()));

    // A configuration that names the standard ports, as a panel would send it.
    const QByteArray extra =
        "proxies:\n  - {name: node-a, type: ss, server: 127.0.0.1, port: " + QByteArray::number(node.serverPort())
        + "}\n  - {name: node-b, type: ss, server: 127.0.0.1, port: 1}\n"
          "proxy-groups:\n  - name: PROXY\n    type: select\n    proxies:\n      - node-a\n      - node-b\n"
          "      - DIRECT\nrules:\n  - MATCH,PROXY\n";
    // 7890 and 9090 are the ports in the incoming text. The values below carry the ports of this
    // run, and applyRuntimeSettings() has to put them in their place.
    const QString yaml = QString::fromUtf8(standintest::config(7890, 9090, env.secret.value().toUtf8(), extra));
    const ProxyConfigManager::RuntimeValues values{
        env.ports.controllerPort, portService.currentPort(), appDataDirName(), {}};
    // The name holds quotation marks and a blank. The result must still be readable as YAML, or
    // the setup below would fail.
    const QString text = ProxyConfigManager::applyRuntimeSettings(yaml, QStringLiteral("Ethernet \"2\""), true, values);
    ASSERT_TRUE(
        text.contains(QStringLiteral("external-controller: 127.0.0.1:") + QString::number(env.ports.controllerPort)));
    ProxyConfigManager manager(env.clock, env.crypto);

    // The text goes through prepareHandoff() on its way to the core. An empty answer shows that
    // the core started with it.
    EXPECT_EQ(env.setup(manager.prepareHandoff(text)), QString());
    EXPECT_TRUE(runSync(env.controller->startListener()));
    ASSERT_TRUE(env.service->isRunning());
    EXPECT_TRUE(env.controller->isStarted());
    // A real connection proves that the stored port reached the core, which a look at the text
    // alone would not.
    EXPECT_TRUE(canConnect(mixedPort)) << "the core listens on the stored mixed port";
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[TUN] enabled: stack=gvisor device=tesmer")))
        << env.logs.lines().join('\n').toStdString();
    EXPECT_TRUE(env.logs.contains(QStringLiteral("DNS settings recorded: enable=true listen=127.0.0.1:1053")));

    const Json proxies = runSync(env.controller->getProxies());
    ASSERT_TRUE(proxies.contains("PROXY")) << proxies.dump();
    EXPECT_TRUE(proxies.contains("node-a"));
    EXPECT_EQ(runSync(env.controller->changeProxy(QStringLiteral("PROXY"), QStringLiteral("DIRECT"))), QString());
    // An unknown node is reported as text that begins with the HTTP status, not as an exception.
    EXPECT_TRUE(runSync(env.controller->changeProxy(QStringLiteral("PROXY"), QStringLiteral("nope")))
                    .startsWith(QLatin1String("400: ")));
    EXPECT_EQ(runSync(env.controller->setMode(QStringLiteral("global"))), QString());
    EXPECT_TRUE(runSync(env.controller->closeAllConnections()));
    // A reachable node gives a delay of zero or more and a failed test gives -1, so callers can
    // tell the two apart by the sign.
    EXPECT_GE(runSync(env.controller->testDelay(QStringLiteral("node-a"), QStringLiteral("http://example.test/"))), 0);
    EXPECT_EQ(runSync(env.controller->testDelay(QStringLiteral("node-b"), QStringLiteral("http://example.test/"))), -1);
    EXPECT_TRUE(runSync(env.controller->stopListener()));
    EXPECT_TRUE(env.service->isRunning()) << "stopping the listener leaves the core running";
    EXPECT_FALSE(env.logs.contains(env.secret.value()));

    // The config.yaml in the home folder is not the configuration in use. It begins with a comment
    // line, and neither of the ports the core really uses may appear in it.
    const QByteArray decoy = readFile(env.home() + QStringLiteral("/config.yaml"));
    EXPECT_TRUE(decoy.startsWith("# local state cache"));
    EXPECT_FALSE(decoy.contains(QByteArray::number(mixedPort)));
    EXPECT_FALSE(decoy.contains(QByteArray::number(env.ports.controllerPort)));
}

TEST(CoreController, RestartEndsTheRunningCoreAndTheNextConfigurationStartsIt)
{
    ControllerEnv env;
    EXPECT_EQ(runSync(env.controller->start()), QString());
    ASSERT_TRUE(runSync(env.controller->init()));
    const QByteArray yaml = standintest::config(standintest::freePort(), quint16(env.ports.controllerPort),
                                                env.secret.value().toUtf8(), {});
    ASSERT_EQ(env.setup(standintest::framedContainer(yaml)), QString());
    // Kept now, because the service gives no pid after the restart.
    const qint64 first = *env.service->pid();

    EXPECT_TRUE(runSync(env.controller->restart()));
    // restart() ends the process but does not start another. The controller counts as started and
    // not as initialised, so init() and a new configuration are needed before a core runs again.
    EXPECT_FALSE(env.service->pid());
    EXPECT_TRUE(waitUntil([&] { return !processAlive(first); }));
    EXPECT_TRUE(env.controller->isStarted());
    EXPECT_FALSE(env.controller->isInitialised());
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[CoreController] 重启内核...")));
    EXPECT_FALSE(env.logs.contains(QStringLiteral("重启内核失败")));

    ASSERT_TRUE(runSync(env.controller->init()));
    ASSERT_EQ(env.setup(standintest::framedContainer(yaml)), QString());
    // A different pid proves that a new process took the configuration and that the old one was
    // not picked up again.
    EXPECT_NE(*env.service->pid(), first);
    EXPECT_TRUE(env.service->isRunning());
    EXPECT_EQ(env.setup(QByteArray("mode: rule\n")),
              QStringLiteral("[preValidate] 配置缺少必要字段: mixed-port 或 port"));
}
