/*
 * Runs the launch from the first log line to the started view tree. run() awaits the basic
 * services one after another, starts slower ones without waiting, prepares the providers side by
 * side, then builds and starts the views. A failing service is logged and the launch goes on; only
 * a failure in the view tree ends it. QCoro tasks start running when they are created, so creating
 * several and awaiting them later lets them overlap.
 */
#include "startup/StartupSequence.h"

#include "logging/CrashReporter.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <exception>
#include <functional>
#include <vector>

namespace tamsel {
namespace {

using Step = std::function<QCoro::Task<>()>;

// Awaits a step inside a coroutine frame, so that a step that throws before
// it returns its task fails the same way as one that throws later.
QCoro::Task<> callStep(Step step)
{
    // The step is a by-value parameter, so it lives in this frame until its task ends. A lambda
    // coroutine reads its captures from the lambda object, which must not die earlier.
    co_await step();
}

QCoro::Task<> guarded(QString failureText, Step step)
{
    try {
        // Both a throw from the call itself and one from the awaited task land in the handlers
        // below, so the caller's await succeeds either way.
        co_await step();
    } catch (const std::exception &e) {
        appLog(failureText + errorText(e));
    } catch (...) {
        appLog(failureText + errorText(std::current_exception()));
    }
}

// Waits for every task; fails with the first failure once all have ended.
QCoro::Task<> awaitAll(std::vector<QCoro::Task<>> tasks)
{
    // First in list order, not in time: if both of two tasks fail, the error of the one listed
    // first is rethrown and the other is dropped.
    std::exception_ptr first;
    for (auto &task : tasks) {
        try {
            // The tasks are already under way, so this loop only collects their ends and does not
            // run them in turn.
            co_await std::move(task);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

}  // namespace

StartupSequence::StartupSequence(StartupSteps &steps, StartupServices services) : m_steps(steps), m_services(services)
{}

QString StartupSequence::elapsedMs() const
{
    return QString::number(m_stopwatch.elapsed());
}

QCoro::Task<> StartupSequence::run()
{
    // Comes before the first appLog() of the launch.
    m_steps.discardLogging();
    m_stopwatch.start();
    appLog(QStringLiteral("[Main] 🚀 应用启动开始"));

    m_steps.holdFirstFrame();
    appLog(QStringLiteral("[Main] ⏱️ 界面绑定就绪: ") + elapsedMs() + QStringLiteral("ms"));

    // The reporter is set up before the hooks, which may have something to report as soon as they
    // are installed.
    m_steps.initCrashReporter();
    m_steps.installErrorHooks();

    struct AwaitedStep {
        QString failureText;
        Step run;
    };
    // The order counts: each entry ends, or fails and is logged, before the next one starts.
    const AwaitedStep awaited[] = {
        {QStringLiteral("[Main] 窗口初始化失败: "),
         [this]() -> QCoro::Task<> {
             co_await m_services.desktop.initWindow();
             appLog(QStringLiteral("[Main] 窗口初始化完成"));
         }},
        {QStringLiteral("[Main] 开机自启服务初始化失败: "),
         [this]() -> QCoro::Task<> {
             const AppPackageInfo info = co_await m_steps.packageInfo();
             co_await m_services.desktop.setupLaunchAtStartup(info.appName, m_steps.executablePath());
             appLog(QStringLiteral("[Main] 开机自启服务初始化完成"));
         }},
        {QStringLiteral("[Main] 设备检测失败: "),
         [this]() -> QCoro::Task<> {
             // A device type that is already set is kept.
             if (!m_deviceType)
                 m_deviceType = DeviceType::desktop;
             co_return;
         }},
        {QStringLiteral("[Main] 日志服务初始化失败: "),
         [this]() -> QCoro::Task<> {
             if (const auto dir = co_await m_steps.initLogService())
                 appLog(QStringLiteral("[Main] 日志目录: ") + *dir);
         }},
        {QStringLiteral("[Main] 网络服务初始化失败: "),
         [this]() -> QCoro::Task<> {
             // A synchronous call inside a coroutine, so that a throw reaches guarded() like any
             // other step's failure.
             m_services.network.init();
             co_return;
         }},
        {QStringLiteral("[Main] 应用配置初始化失败: "),
         [this]() -> QCoro::Task<> {
             // The configuration starts first and runs to its first wait before the store loads.
             std::vector<QCoro::Task<>> both;
             both.push_back(callStep([this] { return m_services.config.init(); }));
             both.push_back(callStep([this] { return m_steps.loadSecureStorage(); }));
             // Waits for both even if one fails; the completion line below is then skipped and the
             // failure is logged once.
             auto all = awaitAll(std::move(both));
             co_await std::move(all);
             appLog(QStringLiteral("[Main] ⏱️ 应用配置完成: ") + elapsedMs() + QStringLiteral("ms"));
         }},
        {QStringLiteral("[Main] User-Agent 预热失败: "), [this] { return m_services.network.initUserAgent(); }},
        {QStringLiteral("[Main] AES 工具初始化失败: "), [this] { return m_steps.initAesHelper(); }},
        {QStringLiteral("[Main] Token 服务初始化失败: "),
         [this]() -> QCoro::Task<> {
             co_await m_steps.initTokenService();
             appLog(QStringLiteral("[Main] ⏱️ Token 服务完成: ") + elapsedMs() + QStringLiteral("ms"));
         }},
    };
    // Each task is named before it is awaited: g++ 12 destroys some temporaries
    // of a co_await expression twice.
    for (const AwaitedStep &step : awaited) {
        auto task = guarded(step.failureText, step.run);
        co_await std::move(task);
    }

    // Started after the awaited steps, so configuration, storage and tokens have had their turn by
    // now.
    startUnawaited();

    // Awaited before the view tree is built, so the views find the user, theme and language set up
    // or their failure logged.
    auto providers = initProviders();
    co_await std::move(providers);

    // On failure the first frame is never released, and viewTreeStep() has already marked the
    // sequence as finished.
    if (!viewTreeStep([this] { m_steps.buildViewTree(); }))
        co_return;
    m_steps.releaseFirstFrame();
    appLog(QStringLiteral("[Main] ✅ 初始化完成: ") + elapsedMs() + QStringLiteral("ms，进入应用"));
    appLog(QStringLiteral("[Main] 🎬 启动视图树"));
    if (!viewTreeStep([this] { m_steps.startViewTree(); }))
        co_return;
    // Reached only when both view steps succeeded; the failing path sets the same flag itself.
    m_finished = true;
}

bool StartupSequence::viewTreeStep(const std::function<void()> &step)
{
    // Without a root view there is nothing to run: reported, then the process ends.
    try {
        step();
        return true;
    } catch (...) {
        // Reported before viewTreeFailed(), which ends the process.
        m_steps.reportZoneError(errorText(std::current_exception()), captureStack());
        m_steps.viewTreeFailed();
        m_finished = true;
        return false;
    }
}

void StartupSequence::startUnawaited()
{
    struct Operation {
        const char16_t *failureText;
        Step start;
    };
    const Operation operations[] = {
        {u"[Main] 地理数据库初始化失败: ", [this] { return m_services.core.initGeodata(); }},
        {u"[Main] 地区检测服务初始化失败: ", [this] { return m_services.connection.initRegionDetector(); }},
        {u"[Main] 代理端口服务初始化失败: ", [this] { return m_services.core.initProxyPort(); }},
        {u"[Main] 订阅设置服务初始化失败: ", [this] { return m_services.connection.loadProxySettings(); }},
        {u"[Main] Windows DPAPI 迁移失败: ", [this] { return m_steps.migratePlatformSecureStorage(); }},
        {u"[Main] 托盘服务初始化失败: ", [this] { return m_services.desktop.initTray(); }},
        {u"[Main] 清理系统代理失败: ",
         [this]() -> QCoro::Task<> {
             // Logged whatever the answer: the service reports its own failure.
             co_await m_services.connection.disableSystemProxy();
             appLog(QStringLiteral("[Main] 已清理残留系统代理"));
         }},
        {u"[Main] 代理服务初始化失败: ", [this] { return m_services.connection.initProxyService(); }},
    };
    // The array dies when this method returns while the operations may still run; callStep() takes
    // its own copy of each step, which keeps them valid.
    for (const auto &op : operations)
        runDetached(callStep(op.start), QString::fromUtf16(op.failureText));
}

QCoro::Task<> StartupSequence::initProviders()
{
    std::vector<QCoro::Task<>> all;
    all.push_back(guarded(QStringLiteral("[Main] 用户 Provider 初始化失败: "), [this] { return initUserProvider(); }));
    // Needs no guarded(): it catches its own failures, so one failing provider does not keep the
    // others from finishing.
    all.push_back(initThemeProvider());
    all.push_back(
        guarded(QStringLiteral("[Main] 语言 Provider 初始化失败: "), [this] { return m_steps.initLocaleProvider(); }));
    auto together = awaitAll(std::move(all));
    co_await std::move(together);
}

QCoro::Task<> StartupSequence::initUserProvider()
{
    co_await m_services.user.loadCheckinState();
    // Only a signed-in user has information to fetch. It runs detached, so a slow reply does not
    // hold back the first frame.
    if (co_await m_steps.isLoggedIn())
        runDetached(callStep([this] { return m_services.user.fetchUserInfo(); }),
                    QStringLiteral("[Main] 用户信息加载失败: "));
}

QCoro::Task<> StartupSequence::initThemeProvider()
{
    try {
        // callStep() also turns a throw from the call into a failure of the task.
        auto init = callStep([this] { return m_services.theme.init(); });
        co_await std::move(init);
    } catch (...) {
        // Without a working provider neither the configuration's theme nor its listener apply.
        appLog(QStringLiteral("[Main] 主题 Provider 初始化失败: ") + errorText(std::current_exception()));
        co_return;
    }
    applyThemeAndListen();
}

void StartupSequence::applyThemeAndListen()
{
    try {
        // Applies the theme known now; the listener below covers later changes.
        m_services.theme.onThemeConfig(m_services.config.currentTheme());
    } catch (...) {
        appLog(QStringLiteral("[Main] 主题配置更新失败: ") + errorText(std::current_exception()));
    }
    // Registered even if the first theme could not be applied, so a later one still can be. It
    // reads the current theme when called, and it holds this object, which must therefore outlive
    // the listener.
    m_services.config.setThemeListener([this] { m_services.theme.onThemeConfig(m_services.config.currentTheme()); });
}

}  // namespace tamsel
