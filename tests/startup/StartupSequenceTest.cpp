/*
 * Runs the start-up sequence over fake services that share one Recorder, so that calls to
 * different services end up in a single list that can be compared with kFullOrder. The recorder
 * also causes the trouble: a step can throw when it is called, or be held at a gate and fail
 * later. A test builds a Harness, sets flags, failing names or gates before the sequence runs, and
 * then reads the calls, the captured log and what the fakes noted.
 */
#include "startup/StartupSequence.h"
#include "support/TestUtil.h"
#include "util/Async.h"
#include "util/Completion.h"
#include "util/Log.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

using namespace tamsel;
using namespace testutil;

namespace {

// Every call of start-up into a service, in the order they happened. A call
// named in `failing` throws at once; a call with a gate waits for it and
// fails late when the gate completes with false.
struct Recorder {
    QStringList calls;
    QSet<QString> failing;
    std::map<QString, std::shared_ptr<Completion<bool>>> gates;

    // Creates the gate on first use and returns the same one afterwards. A test has to call this
    // before the step is reached, because waitFor passes straight through where no gate exists
    // yet.
    Completion<bool> &gate(const QString &name)
    {
        auto &g = gates[name];
        if (!g)
            g = std::make_shared<Completion<bool>>();
        return *g;
    }

    // The name is recorded before the throw, so a failing call still appears in the list; only
    // calls that depend on it go missing.
    void hit(const QString &name)
    {
        calls << name;
        if (failing.contains(name))
            throw std::runtime_error(("boom " + name).toStdString());
    }

    // Takes the name by value because it is used again after the suspension, when a caller's
    // string may be gone.
    QCoro::Task<> waitFor(QString name)
    {
        // Looks the gate up without creating it; a gate made here would never be opened and the
        // step would hang.
        auto it = gates.find(name);
        if (it == gates.end())
            co_return;
        // Keeps the completion alive in the coroutine frame for as long as the step waits on it.
        auto keep = it->second;
        auto opened = keep->wait();
        const std::optional<bool> ok = co_await opened;
        // Only an explicit false fails the step; true and an empty answer both let it finish.
        if (ok && !*ok)
            throw std::runtime_error(("late " + name).toStdString());
    }

    // Not a coroutine itself, so a name in failing throws straight out of the call, before any
    // task exists. A failure at the gate comes later, through the returned task. The sequence has
    // to cope with both.
    QCoro::Task<> step(const QString &name)
    {
        hit(name);
        return waitFor(name);
    }
};

// Stands in for the start-up steps themselves. The flags choose how a run goes and have to be set
// before it starts.
struct FakeSteps : StartupSteps {
    Recorder &r;
    bool loggedIn = false;
    // An empty value stands for file logging being off.
    std::optional<QString> logDir = QStringLiteral("/logs");
    QStringList zoneErrors;
    bool viewTreeFailedCalled = false;
    bool buildFails = false;
    bool startFails = false;

    explicit FakeSteps(Recorder &recorder) : r(recorder) {}

    void discardLogging() override {}  // the test reads what is logged
    void holdFirstFrame() override { r.hit("holdFirstFrame"); }
    void initCrashReporter() override { r.hit("initCrashReporter"); }
    void installErrorHooks() override { r.hit("installErrorHooks"); }
    // As this is a coroutine, a failure from hit is kept in the task and appears when the task is
    // awaited, unlike in the overrides that return step().
    QCoro::Task<AppPackageInfo> packageInfo() override
    {
        r.hit("packageInfo");
        co_return AppPackageInfo{QStringLiteral("Tamsel"), QStringLiteral("1.0.0")};
    }
    QString executablePath() const override { return QStringLiteral("/opt/tamsel/tesmer"); }
    QCoro::Task<std::optional<QString>> initLogService() override
    {
        r.hit("initLogService");
        co_return copyOf(logDir);
    }
    QCoro::Task<> loadSecureStorage() override { return r.step("loadSecureStorage"); }
    QCoro::Task<> initAesHelper() override { return r.step("initAesHelper"); }
    QCoro::Task<> initTokenService() override { return r.step("initTokenService"); }
    QCoro::Task<> migratePlatformSecureStorage() override { return r.step("migrate"); }
    QCoro::Task<bool> isLoggedIn() override
    {
        r.hit("isLoggedIn");
        co_return loggedIn;
    }
    QCoro::Task<> initLocaleProvider() override { return r.step("initLocaleProvider"); }
    // Records the call before failing, so it is the last entry in the list when the root view does
    // not compile.
    void buildViewTree() override
    {
        r.hit("buildViewTree");
        if (buildFails)
            throw std::runtime_error("Main.qml: module not installed");
    }
    void releaseFirstFrame() override { r.hit("releaseFirstFrame"); }
    void startViewTree() override
    {
        r.hit("startViewTree");
        if (startFails)
            throw std::runtime_error("Main.qml: cannot create the window");
    }
    void reportZoneError(const QString &error, const QString &) override { zoneErrors << error; }
    void viewTreeFailed() override { viewTreeFailedCalled = true; }
};

// Lets a test play a configuration change: it sets theme and then calls the stored listener by
// hand.
struct FakeConfigStartup : ConfigStartup {
    Recorder &r;
    ThemeConfig theme;
    std::function<void()> listener;
    explicit FakeConfigStartup(Recorder &recorder) : r(recorder) {}
    QCoro::Task<> init() override { return r.step("config.init"); }
    ThemeConfig currentTheme() const override { return theme; }
    void setThemeListener(std::function<void()> l) override
    {
        r.hit("setThemeListener");
        listener = std::move(l);
    }
};

struct FakeNetwork : NetworkStartup {
    Recorder &r;
    explicit FakeNetwork(Recorder &recorder) : r(recorder) {}
    void init() override { r.hit("network.init"); }
    QCoro::Task<> initUserAgent() override { return r.step("initUserAgent"); }
};

struct FakeCore : CoreStartup {
    Recorder &r;
    explicit FakeCore(Recorder &recorder) : r(recorder) {}
    QCoro::Task<> initGeodata() override { return r.step("geodata"); }
    QCoro::Task<> initProxyPort() override { return r.step("proxyPort"); }
};

struct FakeConnection : ConnectionStartup {
    Recorder &r;
    bool proxyAnswer = true;
    explicit FakeConnection(Recorder &recorder) : r(recorder) {}
    QCoro::Task<> initRegionDetector() override { return r.step("region"); }
    QCoro::Task<> loadProxySettings() override { return r.step("proxySettings"); }
    // Has two separate outcomes: it can answer false through proxyAnswer, or throw when its name
    // is in failing. It uses hit alone, so a gate has no effect on it.
    QCoro::Task<bool> disableSystemProxy() override
    {
        r.hit("disableSystemProxy");
        co_return proxyAnswer;
    }
    QCoro::Task<> initProxyService() override { return r.step("proxyService"); }
};

struct FakeUser : UserProviderStartup {
    Recorder &r;
    explicit FakeUser(Recorder &recorder) : r(recorder) {}
    QCoro::Task<> loadCheckinState() override { return r.step("loadCheckinState"); }
    QCoro::Task<> fetchUserInfo() override { return r.step("fetchUserInfo"); }
};

struct FakeTheme : ThemeProviderStartup {
    Recorder &r;
    QStringList applied;
    explicit FakeTheme(Recorder &recorder) : r(recorder) {}
    QCoro::Task<> init() override { return r.step("theme.init"); }
    // The colour is noted only after hit, so a theme whose application fails does not show up in
    // applied. A theme without a primary colour is noted as an empty string.
    void onThemeConfig(const ThemeConfig &theme) override
    {
        r.hit("onThemeConfig");
        applied << theme.primary.value_or(QString());
    }
};

struct FakeDesktopStartup : DesktopStartup {
    Recorder &r;
    QString appName, executable;
    explicit FakeDesktopStartup(Recorder &recorder) : r(recorder) {}
    QCoro::Task<> initWindow() override { return r.step("initWindow"); }
    // The name and path come from other steps, so they are kept for the test to check that the
    // sequence passes them on.
    QCoro::Task<> setupLaunchAtStartup(QString name, QString path) override
    {
        appName = name;
        executable = path;
        return r.step("setupLaunchAtStartup");
    }
    QCoro::Task<> initTray() override { return r.step("tray"); }
};

// The recorder comes first because the fakes hold references to it, and the sequence last because
// it is given all of them. The update check, the clock check and the notice actions are plain
// default objects and record nothing.
struct Harness {
    Recorder r;
    FakeSteps steps{r};
    FakeConfigStartup config{r};
    UpdateCheck update;
    ClockCheck clock;
    FakeNetwork network{r};
    FakeCore core{r};
    FakeConnection connection{r};
    FakeUser user{r};
    FakeTheme theme{r};
    FakeDesktopStartup desktop{r};
    ConfigNoticeActions notice;
    StartupSequence sequence{steps, {config, update, clock, network, core, connection, user, theme, desktop, notice}};

    // Blocks until the sequence ends. A test that holds a step which the sequence waits for has to
    // call sequence.run() itself, or it would hang here.
    void run() { runSync(sequence.run()); }
};

// Signed out, nothing failing.
const QStringList kFullOrder = {
    "holdFirstFrame",
    "initCrashReporter",
    "installErrorHooks",
    "initWindow",
    "packageInfo",
    "setupLaunchAtStartup",
    "initLogService",
    "network.init",
    "config.init",
    "loadSecureStorage",
    "initUserAgent",
    "initAesHelper",
    "initTokenService",
    "geodata",
    "region",
    "proxyPort",
    "proxySettings",
    "migrate",
    "tray",
    "disableSystemProxy",
    "proxyService",
    "loadCheckinState",
    "isLoggedIn",
    "theme.init",
    "onThemeConfig",
    "setThemeListener",
    "initLocaleProvider",
    "buildViewTree",
    "releaseFirstFrame",
    "startViewTree",
};

// Turns the list into one string, so a failed comparison prints both orders in full.
std::string joined(const QStringList &calls)
{
    return calls.join(", ").toStdString();
}

// Works on its own copy of the list, so kFullOrder stays intact for the other cases.
QStringList without(QStringList list, const QStringList &removed)
{
    for (const auto &name : removed)
        list.removeAll(name);
    return list;
}

}  // namespace

TEST(StartupSequence, RunsEveryStepInTheFixedOrderAndLogsTheMilestones)
{
    Harness h;
    LogCapture log;
    h.run();

    EXPECT_EQ(joined(h.r.calls), joined(kFullOrder));
    EXPECT_TRUE(h.sequence.isFinished());
    EXPECT_EQ(h.sequence.deviceType(), DeviceType::desktop);
    EXPECT_EQ(h.desktop.appName, "Tamsel");
    EXPECT_EQ(h.desktop.executable, "/opt/tamsel/tesmer");

    const QStringList milestones = {
        "[Main] 🚀 应用启动开始",
        "[Main] ⏱️ 界面绑定就绪: ",
        "[Main] 窗口初始化完成",
        "[Main] 开机自启服务初始化完成",
        "[Main] 日志目录: /logs",
        "[Main] ⏱️ 应用配置完成: ",
        "[Main] ⏱️ Token 服务完成: ",
        "[Main] 已清理残留系统代理",
        "[Main] ✅ 初始化完成: ",
        "[Main] 🎬 启动视图树",
    };
    // The position only moves forward. Other lines may stand between two milestones, but one that
    // was logged solely before its predecessor is not found and the assertion fails.
    qsizetype at = 0;
    const QStringList lines = log.lines();
    for (const QString &m : milestones) {
        while (at < lines.size() && !lines[at].startsWith(m))
            ++at;
        ASSERT_LT(at, lines.size()) << "missing or out of order: " << m.toStdString();
    }
    // The duration varies from run to run, so only its form is checked: "[Main] ✅ 初始化完成:
    // 42ms，进入应用" would match.
    const QRegularExpression timed(QStringLiteral("^\\[Main\\] ✅ 初始化完成: \\d+ms，进入应用$"));
    EXPECT_EQ(log.lines().filter(timed).size(), 1) << log.lines().join('\n').toStdString();
}

TEST(StartupSequence, AFailingStepLogsItsOwnTextAndTheLaterStepsStillRun)
{
    struct Case {
        const char *call;
        const char *failureText;
        QStringList notReached;  // calls that depend on the failed one
    };
    const Case cases[] = {
        {"initWindow", "[Main] 窗口初始化失败: ", {}},
        {"packageInfo", "[Main] 开机自启服务初始化失败: ", {"setupLaunchAtStartup"}},
        {"setupLaunchAtStartup", "[Main] 开机自启服务初始化失败: ", {}},
        {"initLogService", "[Main] 日志服务初始化失败: ", {}},
        {"network.init", "[Main] 网络服务初始化失败: ", {}},
        {"config.init", "[Main] 应用配置初始化失败: ", {}},
        {"loadSecureStorage", "[Main] 应用配置初始化失败: ", {}},
        {"initUserAgent", "[Main] User-Agent 预热失败: ", {}},
        {"initAesHelper", "[Main] AES 工具初始化失败: ", {}},
        {"initTokenService", "[Main] Token 服务初始化失败: ", {}},
        {"geodata", "[Main] 地理数据库初始化失败: ", {}},
        {"region", "[Main] 地区检测服务初始化失败: ", {}},
        {"proxyPort", "[Main] 代理端口服务初始化失败: ", {}},
        {"proxySettings", "[Main] 订阅设置服务初始化失败: ", {}},
        {"migrate", "[Main] Windows DPAPI 迁移失败: ", {}},
        {"tray", "[Main] 托盘服务初始化失败: ", {}},
        {"disableSystemProxy", "[Main] 清理系统代理失败: ", {}},
        {"proxyService", "[Main] 代理服务初始化失败: ", {}},
        {"loadCheckinState", "[Main] 用户 Provider 初始化失败: ", {"isLoggedIn"}},
        {"isLoggedIn", "[Main] 用户 Provider 初始化失败: ", {}},
        {"theme.init", "[Main] 主题 Provider 初始化失败: ", {"onThemeConfig", "setThemeListener"}},
        {"onThemeConfig", "[Main] 主题配置更新失败: ", {}},
        {"initLocaleProvider", "[Main] 语言 Provider 初始化失败: ", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        Harness h;
        // Has to be set before the run. The harness is new for each case, so exactly one call
        // fails at a time.
        h.r.failing << c.call;
        LogCapture log;
        h.run();

        // For "geodata" this gives "[Main] 地理数据库初始化失败: boom geodata": the step's own text followed
        // by the message of the exception.
        const QString expected = QString::fromUtf8(c.failureText) + "boom " + c.call;
        EXPECT_EQ(log.count(expected), 1) << log.lines().join('\n').toStdString();
        // The failed call itself stays in the expected order. With "theme.init", for example, only
        // "onThemeConfig" and "setThemeListener" drop out, leaving 28 of the 30 names.
        EXPECT_EQ(joined(h.r.calls), joined(without(kFullOrder, c.notReached)));
        EXPECT_TRUE(log.contains("[Main] ✅ 初始化完成: "));
    }
}

TEST(StartupSequence, SuccessTextsFollowOnlyTheirOwnStepsSuccess)
{
    struct Case {
        const char *call;
        const char *successText;
    };
    const Case cases[] = {
        {"initWindow", "[Main] 窗口初始化完成"},
        {"setupLaunchAtStartup", "[Main] 开机自启服务初始化完成"},
        {"config.init", "[Main] ⏱️ 应用配置完成: "},
        {"initTokenService", "[Main] ⏱️ Token 服务完成: "},
        {"disableSystemProxy", "[Main] 已清理残留系统代理"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        Harness h;
        h.r.failing << c.call;
        LogCapture log;
        h.run();
        // Some of these texts end just before a duration, so they are searched for without it.
        EXPECT_FALSE(log.contains(c.successText));
    }
}

TEST(StartupSequence, WithFileLoggingOffNoFolderIsLogged)
{
    Harness h;
    h.steps.logDir.reset();
    LogCapture log;
    h.run();
    EXPECT_FALSE(log.contains("[Main] 日志目录"));
}

TEST(StartupSequence, TheEightOperationsAreNotWaitedForAndReportFailuresLate)
{
    Harness h;
    // These steps go through Recorder::step and can therefore be held. "disableSystemProxy" is not
    // among them because its fake never waits at a gate.
    const QStringList held = {"geodata", "region", "proxyPort", "proxySettings", "migrate", "tray", "proxyService"};
    for (const auto &name : held)
        h.r.gate(name);
    LogCapture log;
    h.run();

    // Start-up reached the window while all of them still run.
    EXPECT_TRUE(h.sequence.isFinished());
    EXPECT_EQ(joined(h.r.calls), joined(kFullOrder));
    // Completing a gate resumes its step within the call, so the late failures can be looked for
    // directly afterwards.
    h.r.gate("geodata").complete(false);
    h.r.gate("tray").complete(true);
    h.r.gate("proxyService").complete(false);
    EXPECT_EQ(log.count("[Main] 地理数据库初始化失败: late geodata"), 1);
    EXPECT_EQ(log.count("[Main] 代理服务初始化失败: late proxyService"), 1);
    // The tray was released with true, so a late success must not be reported as a failure.
    EXPECT_FALSE(log.contains("[Main] 托盘服务初始化失败"));
    // Releases the steps that are still held, so that none is left suspended when the harness is
    // destroyed.
    for (const auto &name : held)
        h.r.gate(name).complete(true);
}

TEST(StartupSequence, ALeftoverProxyCleanUpThatAnswersFalseIsStillLoggedAsDone)
{
    Harness h;
    // Answering false is not a failure: only an exception leads to the failure text.
    h.connection.proxyAnswer = false;
    LogCapture log;
    h.run();
    EXPECT_EQ(log.count("[Main] 已清理残留系统代理"), 1);
}

TEST(StartupSequence, ConfigurationAndSecureStoreLoadTogetherAndTheStepWaitsForBoth)
{
    Harness h;
    // The references stay valid during the run because the recorder keeps the gates in its map.
    auto &config = h.r.gate("config.init");
    auto &storage = h.r.gate("loadSecureStorage");
    LogCapture log;
    // Starts the sequence without blocking; it runs up to the closed gates and returns here.
    auto run = h.sequence.run();

    // The store load starts while the configuration still waits.
    EXPECT_EQ(h.r.calls.mid(h.r.calls.size() - 2), QStringList({"config.init", "loadSecureStorage"}));
    // The configuration fails while the store is still loading. The sequence must not move on yet,
    // so "initUserAgent" has not been called.
    config.complete(false);
    EXPECT_FALSE(h.r.calls.contains("initUserAgent"));
    // With the store loaded as well, the step can end. The failure from the configuration is
    // reported only once and suppresses the success text, but the later steps still run.
    storage.complete(true);
    runSync(std::move(run));
    EXPECT_EQ(log.count("[Main] 应用配置初始化失败: late config.init"), 1);
    EXPECT_FALSE(log.contains("[Main] ⏱️ 应用配置完成"));
    EXPECT_EQ(joined(h.r.calls), joined(kFullOrder));
}

TEST(StartupSequence, TheUserIsFetchedOnlyWhenSignedInAndNotWaitedFor)
{
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn);
        Harness h;
        h.steps.loggedIn = signedIn;
        // The gate stays closed during the run, so when the user is signed in, a finished sequence
        // proves that the fetch was not waited for. When signed out, nothing waits at it.
        h.r.gate("fetchUserInfo");
        h.run();
        EXPECT_EQ(h.r.calls.count("fetchUserInfo"), signedIn ? 1 : 0);
        EXPECT_TRUE(h.sequence.isFinished());
        h.r.gate("fetchUserInfo").complete(true);
    }
}

TEST(StartupSequence, TheThemeFollowsTheConfigurationThroughOneListenerOnceItsProviderIsUp)
{
    Harness h;
    h.config.theme.primary = QStringLiteral("#112233");
    h.run();
    EXPECT_EQ(h.theme.applied, QStringList({"#112233"}));
    ASSERT_TRUE(h.config.listener);

    h.config.theme.primary = QStringLiteral("#445566");
    // Called as the configuration service would after a change. The new colour has to be read
    // through currentTheme() at this moment, since the listener carries no argument.
    h.config.listener();
    EXPECT_EQ(h.theme.applied, QStringList({"#112233", "#445566"}));
}

TEST(StartupSequence, AFailingThemeProviderLeavesNoThemeListener)
{
    Harness h;
    h.r.failing << "theme.init";
    h.run();
    // The listener would pass themes to a provider that did not come up, so none may be
    // registered.
    EXPECT_FALSE(h.config.listener);
    EXPECT_TRUE(h.theme.applied.isEmpty());
    EXPECT_TRUE(h.r.calls.contains("initLocaleProvider"));
}

TEST(StartupSequence, AThemeThatCannotBeAppliedStillRegistersTheListener)
{
    Harness h;
    h.r.failing << "onThemeConfig";
    LogCapture log;
    h.run();
    // A first theme that fails must not cut the provider off from later changes, so the listener
    // is expected all the same.
    EXPECT_TRUE(h.config.listener);
    EXPECT_EQ(log.count("[Main] 主题配置更新失败: boom onThemeConfig"), 1);
}

TEST(StartupSequence, ABrokenRootViewGoesToTheZoneHandlerAndEndsStartUp)
{
    struct Case {
        const char *name;
        bool buildFails;
        const char *error;
        const char *lastCall;
    };
    const Case cases[] = {
        {"does not compile", true, "Main.qml: module not installed", "buildViewTree"},
        {"cannot be created", false, "Main.qml: cannot create the window", "startViewTree"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Exactly one of the two flags is set in each case, so the failure comes either from
        // building the view tree or from starting it.
        h.steps.buildFails = c.buildFails;
        h.steps.startFails = !c.buildFails;
        LogCapture log;
        h.run();
        EXPECT_EQ(h.steps.zoneErrors, QStringList({c.error}));
        EXPECT_TRUE(h.steps.viewTreeFailedCalled);
        // Nothing may be called after the failing step; a failed build therefore also means that
        // "releaseFirstFrame" is not reached.
        EXPECT_EQ(h.r.calls.last(), c.lastCall);
        // The completion line is logged after the build but before the start, so it is missing in
        // the first case and already there in the second.
        EXPECT_EQ(log.contains("[Main] ✅ 初始化完成"), !c.buildFails);
    }
}
