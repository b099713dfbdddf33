#include "core/MihomoCoreService.h"
#include "core/ControllerSecret.h"
#include "core/CoreError.h"
#include "core/CoreErrorBus.h"
#include "core/CoreExecutable.h"
#include "core/CoreOutputLog.h"
#include "crypto/VorlaCrypto.h"
#include "platform/SystemCommands.h"
#include "standin/CoreHarness.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

using namespace tamsel;
using namespace testutil;
using namespace std::chrono_literals;

namespace {

// Sets an environment variable for the life of the guard; the core inherits it.
struct EnvGuard {
    EnvGuard(const char *name, const QByteArray &value) : m_name(name) { qputenv(name, value); }
    // The variable is removed, not set back to an earlier value, so guards for the same name must
    // not be nested. The name is kept as a pointer and has to outlive the guard; string literals
    // do.
    ~EnvGuard() { qunsetenv(m_name); }
    const char *m_name;
};

bool processAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. Zero and negative ids
    // are ruled out first, because kill() would take them as process groups. An ended child still
    // counts as existing until its parent has collected it, so callers poll this.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// The real service with the stand-in core, the taskkill stand-in and files in a temporary folder.
struct CoreEnv {
    explicit CoreEnv(QString coreDir = QCoreApplication::applicationDirPath()) : coreDir(std::move(coreDir))
    {
        timing.versionProbeLimit = standintest::deadline(1s);
        timing.terminateWait = standintest::deadline(2s);
        timing.killWait = standintest::deadline(2s);
        service = std::make_unique<MihomoCoreService>(
            MihomoCoreService::Dependencies{clock, commands, executable, secret, errors, crypto, ports}, timing);
        // Connected before init() and before a core can start, so no event of a test is missed.
        QObject::connect(&errors, &CoreErrorBus::published, [this](const CoreErrorEvent &e) { events.push_back(e); });
        runSync(service->init({dir.filePath(QStringLiteral("home")), 0}));
    }
    ~CoreEnv()
    {
        // The core is stopped while the members the service works with still exist.
        runSync(service->stopProcess());
        // The service forgets its process id on a stop, so the check relies on the copy that
        // setup() took.
        if (lastPid) {
            EXPECT_TRUE(waitUntil([&] { return !processAlive(*lastPid); }, 5s)) << "a core outlived its service";
        }
    }

    QByteArray yaml(int controllerPort = 0) const
    {
        // A controllerPort of 0 means the port the service itself asks; another value makes the
        // core listen where the service does not look.
        return standintest::config(mixedPort, quint16(controllerPort ? controllerPort : ports.controllerPort),
                                   secret.value().toUtf8(), {});
    }
    QByteArray handoff(int controllerPort = 0) const { return standintest::framedContainer(yaml(controllerPort)); }

    QString setup(QByteArray bytes)
    {

        const QString result = runSync(service->setupConfig({std::move(bytes)}), 60s);
        // An exception from the line above skips this, so after a failed start lastPid keeps its
        // earlier value.
        if (service->pid())
            lastPid = service->pid();
        return result;
    }
    // The message of a start that failed.
    QString setupError(QByteArray bytes)
    {
        try {
            const QString result = setup(std::move(bytes));
            // A start that succeeds gives a text that matches no expected message, so the
            // comparison in the test fails and shows the result.
            return QStringLiteral("(no failure: \"%1\")").arg(result);
        } catch (const CoreError &e) {
            return e.message();
        }
    }
    bool waitForEvent(CoreErrorKind kind)
    {
        // The search covers the events gathered so far as well, so an event published before this
        // call is found.
        return waitUntil(
            [&] { return std::any_of(events.begin(), events.end(), [&](const auto &e) { return e.kind == kind; }); });
    }

    // The order of the members matters. The commands need the clock and this folder, the
    // executable needs coreDir and this folder, and the service comes after what it is built from,
    // so it is destroyed before them.
    QTemporaryDir dir;
    QString coreDir;
    OffsetClock clock;
    LogCapture logs;
    StandinSystemCommands commands{clock, dir.filePath(QStringLiteral("wincmd"))};
    CoreExecutable executable{coreDir, dir.filePath(QStringLiteral("support"))};
    ControllerSecret secret;
    CoreErrorBus errors;
    VorlaCrypto crypto;
    CorePorts ports = CorePorts::standard().withControllerPort(standintest::freePort());
    quint16 mixedPort = standintest::freePort();
    MihomoCoreService::Timing timing;
    std::unique_ptr<MihomoCoreService> service;
    std::vector<CoreErrorEvent> events;
    std::optional<qint64> lastPid;
};

// A "core" that passes the executable check: a copy of a system program padded to 1 MiB.
QString paddedCopy(const QTemporaryDir &dir, const QString &program)
{
    const QString path = dir.filePath(coreExecutableName(currentProcessorWord()));
    QFile::copy(program, path);
    QFile file(path);
    file.open(QIODevice::Append);
    // Bytes after the end of an ELF image are not part of what gets loaded, so the padded copy
    // still runs like the original program.
    file.write(QByteArray(1024 * 1024, '\0'));
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace

TEST(MihomoCoreService, StartsTheCoreWithTheHandOffAndStopsItAgain)
{
    CoreEnv env;
    EXPECT_FALSE(env.secret.isEmpty()) << "the secret exists once the core side is set up";
    // An empty result means success; a refused configuration gives its reason as the result, and a
    // failed start throws.
    EXPECT_EQ(env.setup(env.handoff()), QString());
    ASSERT_TRUE(env.service->pid());
    const qint64 pid = *env.service->pid();
    EXPECT_TRUE(env.service->isRunning());
    EXPECT_EQ(env.service->startSignal(), true);
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[MihomoCoreService] 内核版本: Tamsel stand-in core")));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[MihomoCoreService] mihomo 启动成功，API 就绪")));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("ephemeral run"))) << "the core sees VORLA_EPHEMERAL=1";
    // value(0) gives an empty string when no line matches, so the check below fails instead of
    // reading past the end of the list.
    const QString started = env.logs.lines().filter(QStringLiteral("启动 (stdin 传入 ")).value(0);
    // The final dash makes the core read its configuration from standard input, so the command
    // line names no configuration file.
    EXPECT_TRUE(started.endsWith(QStringLiteral(" -d ") + env.dir.filePath(QStringLiteral("home")) + " -f -"))
        << started.toStdString();

    QFile log(env.dir.filePath(QStringLiteral("wincmd/commands.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // startsWith shows that the taskkill for older cores of this name was the first command
    // recorded, ahead of whatever followed it.
    EXPECT_TRUE(log.readAll().startsWith(R"({"program":"taskkill","args":["/F","/IM","VorlaCore_amd64"],)"));

    EXPECT_TRUE(runSync(env.service->stopProcess()));
    EXPECT_FALSE(env.service->pid());
    // After a stop the signal is open again, so its old value cannot be taken for the result of
    // the next start.
    EXPECT_FALSE(env.service->isStartSignalSettled());
    // Polled with the copy of the id, because the service no longer has one at this point.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[MihomoCoreService] ✅ TUN 优雅关闭请求已发送")));
    EXPECT_FALSE(env.logs.contains(env.secret.value())) << "the secret is never logged";
}

TEST(MihomoCoreService, RefusedBytesLeaveTheRunningCoreAlone)
{
    CoreEnv env;
    ASSERT_EQ(env.setup(env.handoff()), QString());
    const qint64 pid = *env.service->pid();

    // Each row fails at a different check, and the last one shows that the text inside a container
    // has to name a port just as plain text does. The bytes 0xff and 0xfe cannot occur in UTF-8.
    const struct {
        const char *name;
        QByteArray bytes;
        QString reason;
    } refused[] = {
        {"empty", {}, QStringLiteral("配置为空")},
        {"blank text", "  \n ", QStringLiteral("配置为空")},
        {"no port", "mode: rule\n", QStringLiteral("配置缺少必要字段: mixed-port 或 port")},
        {"not UTF-8", "mixed-port: 1\n\xff\xfe", QStringLiteral("配置编码异常（非 UTF-8）")},
        {"container without port", standintest::framedContainer("mode: rule\n"),
         QStringLiteral("配置缺少必要字段: mixed-port 或 port")},
    };
    for (const auto &c : refused) {
        // The refusal comes back as a return value, not as a CoreError. The prefix is added by
        // setupConfig(); preValidate() gives the bare reason, as the check after the loop shows.
        EXPECT_EQ(env.setup(c.bytes), QStringLiteral("[preValidate] ") + c.reason) << c.name;
        EXPECT_EQ(env.service->pid(), pid) << c.name;
        EXPECT_TRUE(env.service->isRunning()) << c.name;
    }
    // The leading VRLS makes the bytes count as an encrypted container, so the 40 filler bytes
    // fail in decryption and never reach the check for a port.
    EXPECT_TRUE(env.service->preValidate(QByteArray("VRLS") + QByteArray(40, 'x')).startsWith("加密配置解密失败: "));

    // Both container forms and plain text pass, and port alone is enough without mixed-port.
    const QByteArray accepted[] = {
        standintest::framedContainer("mixed-port: 7890\n"),
        standintest::bareContainer("mixed-port: 7890\n"),
        "port: 7890\n",
    };
    for (const QByteArray &bytes : accepted)
        EXPECT_EQ(env.service->preValidate(bytes), QString());
}

TEST(MihomoCoreService, EachConfigurationRestartsTheCoreInTheOrderOfTheCalls)
{
    CoreEnv env;
    ASSERT_EQ(env.setup(env.handoff()), QString());
    const qint64 first = *env.service->pid();

    // Both calls start now; the second waits for the first and then replaces its core.
    std::vector<QString> order;
    // The lambda is a coroutine that reads its captures after it has been suspended, so the
    // closure has to stay alive until both tasks are done. That is why it is a named local.
    auto call = [&](QString name) -> QCoro::Task<> {
        // Named: g++ 12 destroys a braced temporary inside co_await twice.
        SetupConfigParams params{env.handoff()};
        const QString result = co_await env.service->setupConfig(std::move(params));
        order.push_back(name + QLatin1Char(':') + result);
    };
    // A QCoro task runs at once up to its first suspension, so a is already inside setupConfig()
    // when b is called.
    auto a = call(QStringLiteral("a"));
    auto b = call(QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return order.size() == 2; }, 60s));
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("a:"), QStringLiteral("b:")}));
    // These calls went past setup(), so the id for the check in the destructor is stored by hand.
    env.lastPid = env.service->pid();

    EXPECT_NE(env.service->pid(), first);
    EXPECT_FALSE(processAlive(first));
    // Two restarts: a replaces the first core, and b replaces the core that a started.
    EXPECT_EQ(env.logs.count(QStringLiteral("[MihomoCoreService] 配置变更，重启核心以应用新密文")), 2);
    // The exit of a replaced process can be reported after the new core is ready, so this count is
    // waited for.
    EXPECT_TRUE(waitUntil([&] { return env.logs.count(QStringLiteral("[MihomoCoreService] 旧进程退出，跳过")) == 2; }));
    EXPECT_EQ(env.service->crashCount(), 0) << "a replaced core's exit is no crash";
}

TEST(MihomoCoreService, QuickCrashesHoldStartsBackForFiveMinutes)
{
    CoreEnv env;
    {
        EnvGuard crash("TAMSEL_STANDIN_EXIT_CODE", "3");
        // Three quick crashes are the limit: each raises the count by one and settles the start
        // signal as false.
        for (int i = 1; i <= 3; ++i) {
            // The wait for the controller ends with the process, not after 26 s.
            EXPECT_EQ(env.setupError(env.handoff()), QStringLiteral("mihomo 进程在 API 就绪前已退出（退出码 3）"));
            EXPECT_EQ(env.service->crashCount(), i);
            EXPECT_EQ(env.service->startSignal(), false);
        }
        ASSERT_TRUE(env.waitForEvent(CoreErrorKind::antivirusBlocked));
        const Json &details = env.events.front().details;
        // The fallback 0 differs from 3, so an event without an exit code fails here.
        EXPECT_EQ(details.value("exitCode", 0), 3);
        EXPECT_LT(details.value("elapsedMs", -1), 10'000);
        EXPECT_NE(details.value("stderr", std::string()).find("exiting at once with 3"), std::string::npos);
        EXPECT_EQ(details.value("corePath", std::string()),
                  QDir(env.coreDir).filePath(QStringLiteral("VorlaCore_amd64")).toStdString());

        // The guard still makes a core crash, yet the message is that of the hold: the start is
        // refused before a core runs.
        EXPECT_EQ(env.setupError(env.handoff()), QStringLiteral("核心连续崩溃 3 次，请检查核心版本或配置是否正确"));
        // One second short of the five minutes, so the start has to be refused again.
        env.clock.advance(299s);
        EXPECT_EQ(env.setupError(env.handoff()), QStringLiteral("核心连续崩溃 3 次，请检查核心版本或配置是否正确"));
    }
    // Five starts were tried, but the two refused ones ran no core and add no event.
    EXPECT_TRUE(waitUntil([&] { return env.events.size() == 3; })) << "every quick crash is reported";
    // 299 s and 1 s make the full 300 s, and the next start is let through. The guard has ended,
    // so this core stays up and the count goes back to 0.
    env.clock.advance(1s);
    EXPECT_EQ(env.setup(env.handoff()), QString());
    EXPECT_EQ(env.service->crashCount(), 0);
}

TEST(MihomoCoreService, ExitCodeZeroResetsTheCountAndLateExitsNeitherCountNorReset)
{
    CoreEnv env;
    {
        // The count goes to 2 with these crashes, to 0 with the clean exit, to 1 with the next
        // crash, and stays at 1 through the successful start and the late exit.
        EnvGuard crash("TAMSEL_STANDIN_EXIT_CODE", "1");
        env.setupError(env.handoff());
        env.setupError(env.handoff());
    }
    ASSERT_EQ(env.service->crashCount(), 2);
    {
        // A core that ends before its API is ready fails the start even with exit code 0; only the
        // crash count treats it differently.
        EnvGuard clean("TAMSEL_STANDIN_EXIT_CODE", "0");
        env.setupError(env.handoff());
    }
    EXPECT_TRUE(waitUntil([&] { return env.service->crashCount() == 0; })) << "a clean exit resets";

    {
        EnvGuard crash("TAMSEL_STANDIN_EXIT_CODE", "1");
        env.setupError(env.handoff());
    }
    ASSERT_EQ(env.service->crashCount(), 1);
    ASSERT_EQ(env.setup(env.handoff()), QString());
    const qint64 pid = *env.service->pid();
    // Moves the age of the core to at least 10 s, where an exit no longer counts as quick. It has
    // to happen before the kill.
    env.clock.advance(10s);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !env.service->isRunning(); }));
    // A death by signal is logged as the negative signal number, and SIGKILL is 9.
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[MihomoCoreService] 进程退出，退出码: -9")));
    EXPECT_EQ(env.service->crashCount(), 1) << "an exit after 10 s is no quick crash";
}

TEST(MihomoCoreService, ACoreThatIgnoresTerminationIsKilled)
{
    // Declared before the environment, so the variable is set for each core started in it and is
    // removed after the last one has been stopped.
    EnvGuard stubborn("TAMSEL_STANDIN_IGNORE_TERM", "1");
    CoreEnv env;
    ASSERT_EQ(env.setup(env.handoff()), QString());
    const qint64 pid = *env.service->pid();
    // The limit leaves room for both waits, first for termination and then for the kill. The stop
    // reports success although it had to escalate.
    EXPECT_TRUE(runSync(env.service->stopProcess(), 30s));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[MihomoCoreService] 等待进程退出超时，升级到 SIGKILL")));
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }));
}

TEST(MihomoCoreService, AHungVersionProbeIsCutShortAndTheStartGoesOn)
{
    EnvGuard hang("TAMSEL_STANDIN_HANG_VERSION", "1");
    CoreEnv env;
    EXPECT_EQ(env.setup(env.handoff()), QString());
    // The number comes from env.timing, so the expected text follows whatever value deadline()
    // gave.
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[MihomoCoreService] 获取内核版本失败: %1ms 内无应答，已终止")
                                      .arg(env.timing.versionProbeLimit.count())));
}

TEST(MihomoCoreService, OutputOfBothStreamsPassesOneLimit)
{
    EnvGuard flood("TAMSEL_STANDIN_FLOOD", "60");
    CoreEnv env;
    ASSERT_EQ(env.setup(env.handoff()), QString());
    // The closing line carries a warning marker, so it passes the limit.
    ASSERT_TRUE(waitUntil([&] { return env.logs.contains(QStringLiteral("flood of 60 lines done")); }, 20s));
    const QStringList ordinary = env.logs.lines().filter(QStringLiteral("[mihomo stdout] "));
    int ordinaryChunks = 0;
    int floodLinesLogged = 0;
    // One chunk can hold several lines, so chunks are counted for the limit and lines for what was
    // held back. Chunks with a warning marker are exempt and left out of the first count.
    for (const QString &chunk : ordinary) {
        if (!CoreOutputLog::isAlwaysLogged(chunk))
            ++ordinaryChunks;
        floodLinesLogged += int(chunk.count(QStringLiteral("flood line ")));
    }
    EXPECT_LE(ordinaryChunks, 10) << "one window takes ten ordinary chunks";

    // The next minute begins with the count of what was held back.
    env.clock.advance(61s);
    runSync(env.service->stopProcess());
    // How the output splits into chunks varies. If 60 lines arrive as 10 chunks of 6, all are
    // logged, nothing is held back and no such message is due.
    if (floodLinesLogged < 60) {
        EXPECT_TRUE(env.logs.contains(QStringLiteral("[限流] 上一分钟抑制了 ")));
    }
}

TEST(MihomoCoreService, AControllerThatNeverAnswersTimesTheStartOut)
{
    CoreEnv env;
    env.timing.apiAttempts = 2;
    // The first service was built with the earlier timing, so a second one takes its place. It
    // needs its own init() before a configuration is set.
    env.service = std::make_unique<MihomoCoreService>(
        MihomoCoreService::Dependencies{env.clock, env.commands, env.executable, env.secret, env.errors, env.crypto,
                                        env.ports},
        env.timing);
    runSync(env.service->init({env.dir.filePath(QStringLiteral("home")), 0}));
    // The core listens elsewhere: nobody answers on the controller port.
    EXPECT_EQ(env.setupError(env.handoff(standintest::freePort())),
              QStringLiteral("mihomo HTTP API 启动超时（约2600ms / 2次尝试）"));
    EXPECT_EQ(env.service->startSignal(), false);
    EXPECT_TRUE(env.service->isRunning()) << "the core stays until the next stop";
}

TEST(MihomoCoreService, AnotherProgramOnTheControllerPortIsNoStartedCore)
{
    CoreEnv env;
    // Declared after the environment, so it is destroyed first and env's destructor runs without
    // it.
    HttpFixtureServer other;
    env.ports = CorePorts::standard().withControllerPort(other.port());
    env.service = std::make_unique<MihomoCoreService>(
        MihomoCoreService::Dependencies{env.clock, env.commands, env.executable, env.secret, env.errors, env.crypto,
                                        env.ports},
        env.timing);
    runSync(env.service->init({env.dir.filePath(QStringLiteral("home")), 0}));
    // The other program keeps silent while our core runs and answers once it has ended:
    // neither may count as our core being ready.
    MihomoCoreService *service = env.service.get();
    other.route("GET", "/version", [service](const HttpFixtureRequest &) {
        // An answer while the core runs would look like its own, so silence keeps the start
        // waiting until the core exits. The later answer then tests that the exit wins over a
        // reply on the port.
        return service->isRunning() ? HttpFixtureReply::silent() : HttpFixtureReply::json(R"({"version":"other"})");
    });

    EnvGuard crash("TAMSEL_STANDIN_EXIT_CODE", "4");
    EXPECT_EQ(env.setupError(env.handoff()), QStringLiteral("mihomo 进程在 API 就绪前已退出（退出码 4）"));
    // The other server holds the port throughout, so the wait for its release runs out and the
    // start continues.
    EXPECT_TRUE(env.logs.contains(QStringLiteral("未能在 2s 内释放，继续尝试启动")));
}

TEST(MihomoCoreService, StartFailuresAndTheirReports)
{
    {
        QTemporaryDir empty;
        CoreEnv env(empty.path());
        EXPECT_TRUE(env.setupError(env.handoff()).startsWith(QStringLiteral("bundled mihomo 核心不存在: ")));
        EXPECT_EQ(env.service->startSignal(), false);
    }
    {
        // The executable check passes, the system refuses to run it.
        QTemporaryDir folder;
        const QString path = folder.filePath(coreExecutableName(currentProcessorWord()));
        // One MiB of zeros with only the identifying ELF fields filled in: the magic bytes,
        // 64-bit, little-endian and x86-64. The remaining fields stay zero, so there is no program
        // to load.
        QByteArray header(1024 * 1024, '\0');
        header.replace(0, 4,
                       "\x7f"
                       "ELF");
        header[4] = 2;
        header[5] = 1;
        header[18] = 0x3E;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(header);
        // Closed before the start, since Linux refuses to run a file that is still open for
        // writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        CoreEnv env(folder.path());
        const QString error = env.setupError(env.handoff());
        // The wording of this failure is left open; the event and the log line below carry the
        // exact checks.
        EXPECT_FALSE(error.startsWith(QStringLiteral("(no failure"))) << error.toStdString();
        ASSERT_TRUE(env.waitForEvent(CoreErrorKind::binaryCorrupted));
        EXPECT_EQ(env.events.front().details.value("corePath", std::string()), path.toStdString());
        EXPECT_TRUE(env.logs.contains(QStringLiteral("⚠️ 核心二进制损坏 (Win 错误 193): ") + path));
    }
    {
        // A core that ends before reading its input: the hand-off fails on the broken pipe.
        QTemporaryDir folder;
        paddedCopy(folder, QStringLiteral("/bin/true"));
        CoreEnv env(folder.path());
        // The first line satisfies the check for a port and the rest is one YAML comment. At 4 MiB
        // the text is far larger than a pipe buffer, so the write cannot finish before the program
        // has ended.
        const QByteArray large = "mixed-port: 1\n" + QByteArray(4 * 1024 * 1024, '#');
        EXPECT_TRUE(env.setupError(large).startsWith(QStringLiteral("写配置到 mihomo stdin 失败: ")));
        EXPECT_EQ(env.service->startSignal(), false);
    }
}

TEST(MihomoCoreService, AStopWithoutACoreOnlyRenewsTheStartSignal)
{
    CoreEnv env;
    // Without a configuration there is no core to launch, yet the signal settles as true.
    runSync(env.service->start());
    EXPECT_EQ(env.service->startSignal(), true);
    EXPECT_TRUE(runSync(env.service->stopProcess()));
    EXPECT_FALSE(env.service->isStartSignalSettled());
    // The request for a graceful TUN shutdown goes to a running core, so it must not appear here.
    EXPECT_FALSE(env.logs.contains(QStringLiteral("TUN 优雅关闭")));
}
