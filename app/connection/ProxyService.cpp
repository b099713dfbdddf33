/*
 * Owns the connection state and the managers that work on it, and gives the rest of the program
 * one object to call. init restores the stored choices into the shared state before it hooks up
 * the native callback and starts the subscription checker. Connects and disconnects go through
 * m_connection, delay tests through m_delays, and listeners are told through the state. IPv6
 * changes and dispose also stop the core directly, so they reset the ready flag themselves.
 */
#include "connection/ProxyService.h"

#include "connection/ConnectAccount.h"
#include "connection/ConnectionPeers.h"
#include "connection/SystemProxyService.h"
#include "core/CoreController.h"
#include "core/CoreService.h"
#include "storage/SecureStorage.h"
#include "util/Log.h"
#include "util/Text.h"

#include <typeinfo>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ProxyService] ");

void log(const QString &text)
{
    appLog(kTag + text);
}

// Also gives the text that is written to the store for the IPv6 setting, so these words are a
// storage format and not just log text.
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// Members initialise in their declared order, so m_updateProxyConfig must be declared before
// m_connection, whose initialiser moves the same function out of deps. The lambdas capture this
// and reach other members, so they must not run until construction is complete.
ProxyService::ProxyService(Dependencies deps, QObject *parent)
    : QObject(parent), m_clock(deps.clock), m_controller(deps.controller), m_storage(deps.storage),
      m_systemProxy(deps.systemProxy), m_account(deps.account), m_preProxy(deps.preProxy),
      m_configSource(deps.configSource), m_coreService(deps.coreService), m_updateProxyConfig(deps.updateProxyConfig),
      m_api(deps.clock, deps.ports, deps.secret), m_delayTester(deps.controller), m_ping(deps.pingChannel, deps.clock),
      m_delays({deps.delaySettings, m_delayTester, m_ping, deps.clock}), m_state([this] { notifyListeners(); }),
      m_configManager(deps.clock, deps.crypto, VorlaHandoff(), deps.homeDir),
      m_persistence(deps.storage, std::move(deps.initCustomRules)),
      m_groups(deps.controller, deps.storage, [this] { notifyListeners(); }),
      m_checker(deps.clock, deps.account, [this]() { return onNotAllowed(); }),
      m_heartbeat(
          deps.clock, [this] { return m_connection.system().isCoreRunning(); }, [this] { return onCoreCrashed(); }),
      m_connection({m_state, deps.controller, m_api, m_configManager, m_groups, m_checker, m_heartbeat,
                    deps.systemProxy, deps.portService, deps.preProxy, deps.configSource, deps.storage, deps.clock,
                    deps.ports, deps.secret, std::move(deps.updateProxyConfig)}),
      m_tun({m_state, deps.storage, deps.systemProxy, deps.clock, deps.ports, deps.secret})
{
    // Delay results show as they arrive.
    QObject::connect(&m_delays, &DelayTestService::resultStored, this, &ProxyService::changed);
}

// Ends the lifetime first, so an init still waiting stops at its next check. The native callback
// captures this and is removed before the members go away.
ProxyService::~ProxyService()
{
    m_life.end();
    if (m_coreService)
        m_coreService->setStateCallback({});
    m_heartbeat.stop();
    m_checker.stop();
}

// After each wait the watch is checked before a member is touched, because the service may have
// been destroyed meanwhile. The restored values are in place before the native callback and the
// core start can read the state.
QCoro::Task<> ProxyService::init()
{
    const Lifetime::Watch alive = m_life.watch();
    const ProxyStatePersistence::RestoredState restored = co_await m_persistence.restore();
    if (!alive.alive())
        co_return;
    m_state.selectedNode = restored.node;
    m_state.modeLabel = restored.modeLabel;
    m_state.tunEnabled = restored.tunEnabled;
    m_state.tunInterfaceName = restored.tunInterfaceName;
    m_state.ipv6Enabled = restored.ipv6Enabled;
    m_configSource.setIpv6Enabled(restored.ipv6Enabled);
    log(QStringLiteral("🔄 状态已恢复: 节点=") + restored.node + QStringLiteral(", 模式=") + restored.modeLabel
        + QStringLiteral(", TUN=") + boolText(restored.tunEnabled) + QStringLiteral(", IPv6=")
        + boolText(restored.ipv6Enabled));
    if (m_coreService)
        m_coreService->setStateCallback([this](bool running) { onNativeVpnStateChanged(running); });
    m_connection.initDesktopCore();
    // Stays false when the login state cannot be read, so a failure is treated as signed out and
    // the checker is not started.
    bool signedIn = false;
    try {
        signedIn = co_await m_account.isLoggedIn();
    } catch (const std::exception &e) {
        log(QStringLiteral("登录状态读取失败: ") + errorText(e));
    }
    if (!alive.alive())
        co_return;
    if (signedIn)
        m_checker.start();
    else
        log(QStringLiteral("用户未登录，跳过订阅检查定时器"));
    m_state.notify();
}

void ProxyService::pauseTimers()
{
    // A second pause must not get past this point: it would find the checker already stopped,
    // record it as inactive, and resumeTimers would then leave it off.
    if (m_timersPaused)
        return;
    m_timersPaused = true;
    m_checkerWasActive = m_checker.isRunning();
    m_checker.stop();
    log(QStringLiteral("⏸️ 订阅检查定时器已暂停（窗口隐藏），心跳保持运行"));
}

void ProxyService::resumeTimers()
{
    if (!m_timersPaused)
        return;
    m_timersPaused = false;
    // Restarts the checker only if the pause had stopped a running one, so a signed-out user does
    // not get one by showing the window.
    if (m_checkerWasActive)
        m_checker.start();
    log(QStringLiteral("▶️ 定时器已恢复（窗口显示）"));
}

// Acts only when the native side and the app disagree; a repeated report changes nothing. A stop
// report counts only in the running state, so it leaves stopped and error as they are, while a
// start report moves any other state to running. The heartbeat follows the status both ways.
void ProxyService::onNativeVpnStateChanged(bool running)
{
    log(QStringLiteral("收到 native VPN 状态变化: ") + (running ? QStringLiteral("运行中") : QStringLiteral("已停止")));
    const bool connected = m_state.status().state() == ProxyState::running;
    if (!running && connected) {
        log(QStringLiteral("native 端已停止 VPN，应用状态随之更新为已停止"));
        m_heartbeat.stop();
        m_state.setStatus(ProxyStateRecord::stopped());
    } else if (running && !connected) {
        log(QStringLiteral("native 端已启动 VPN，应用状态随之更新为运行中"));
        m_state.setStatus(ProxyStateRecord::running());
        m_heartbeat.start();
    }
}

QCoro::Task<> ProxyService::onNotAllowed()
{
    // Without a running connection there is nothing to cut, and setting error would replace a
    // correct status such as stopped.
    if (m_state.status().state() != ProxyState::running)
        co_return;
    // The disconnect ends in stopped; until then the user sees why.
    runDetached(m_connection.disconnect(), kTag + QStringLiteral("断开连接失败: "));
    m_state.setStatus(ProxyStateRecord::error());
}

void ProxyService::resetCoreReady()
{
    m_state.coreReady = false;
    m_state.coreInitCompleter.abandon(false);
    log(QStringLiteral("🔄 内核就绪状态已重置"));
}

// Timers stop first, so the heartbeat does not take the deliberate core stop for a crash. The
// disconnect then runs before the core process is closed. A failed stop is only logged, and the
// state is still cleared below.
QCoro::Task<> ProxyService::dispose()
{
    log(QStringLiteral("清理资源..."));
    m_checker.stop();
    m_heartbeat.stop();
    const ProxyState status = m_state.status().state();
    if (status != ProxyState::stopped && status != ProxyState::error)
        co_await m_connection.disconnect();
    QString failure;
    try {
        log(QStringLiteral("关闭桌面内核进程..."));
        co_await m_controller.stop();
        // Reached only when the stop did not throw, so the peer is not told of a closed core that
        // may still run.
        m_preProxy.onSharedCoreClosed();
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty())
        log(QStringLiteral("关闭内核失败: ") + failure);
    m_state.coreReady = false;
    m_state.subscription.reset();
    m_delays.clearResults();
    if (m_updateProxyConfig)
        m_updateProxyConfig();
    m_state.notify();
    log(QStringLiteral("✅ 资源已清理"));
}

// Separates three cases: connected restarts the core and reconnects, pre-started stops the core so
// that the next connect starts afresh, and otherwise there is nothing to apply yet. An exception
// from the stop reaches setIpv6Enabled, which rolls back.
QCoro::Task<> ProxyService::applyIpv6(bool value)
{
    const bool connected = m_state.status().state() == ProxyState::running && m_state.subscription;
    if (!connected) {
        if (m_state.coreReady) {
            log(QStringLiteral("内核仅预启动（用户未连接），关闭核心让 IPv6=") + boolText(value)
                + QStringLiteral(" 下次连接时生效"));
            m_state.coreReady = false;
            m_state.coreInitCompleter.abandon(false);
            co_await m_controller.stop();
        } else {
            log(QStringLiteral("内核未就绪，IPv6 设置已保存，下次连接生效"));
        }
        co_return;
    }
    log(QStringLiteral("用户已连接，重启核心以应用 IPv6=") + boolText(value) + QStringLiteral("..."));
    // Readiness is withdrawn before the wait, so code that runs while the core is stopping does
    // not see it as ready.
    m_state.coreReady = false;
    m_state.coreInitCompleter.abandon(false);
    co_await m_controller.stop();
    const Subscription subscription = *m_state.subscription;
    const bool reconnected = co_await m_connection.connect(subscription);
    // Success is claimed only for a connection that is really back.
    if (reconnected)
        log(QStringLiteral("✅ 已重启并恢复连接，IPv6=") + boolText(value) + QStringLiteral(" 生效"));
    else
        log(QStringLiteral("⚠️ IPv6=") + boolText(value) + QStringLiteral(" 已保存，但重启后重新连接失败"));
}

// Sets the state and the config source before applying, because the restarted core needs the new
// value. Changing false to true with a stop that throws ends with false in both, a write of
// "false" to the store, and the exception passed on. A reconnect that merely returns false is no
// exception, so the new value stays.
QCoro::Task<> ProxyService::setIpv6Enabled(bool value)
{
    if (value == m_state.ipv6Enabled)
        co_return;
    const bool previous = m_state.ipv6Enabled;
    log(QStringLiteral("设置 IPv6 全栈支持: ") + boolText(value));
    m_state.ipv6Enabled = value;
    m_configSource.setIpv6Enabled(value);
    QString writeFailure;
    try {
        const bool saved = co_await m_storage.write(ProxyStatePersistence::kIpv6Key, boolText(value));
        if (!saved)
            writeFailure = QStringLiteral("写入失败");
    } catch (const std::exception &e) {
        writeFailure = errorText(e);
    }
    // A failed write is not a reason to roll back: the value still applies to this run.
    if (!writeFailure.isEmpty())
        log(QStringLiteral("⚠️ 持久化 IPv6 偏好失败: ") + writeFailure);
    m_state.notify();

    // Kept for later because co_await is not allowed inside a catch block, and the rollback has to
    // wait for the store.
    std::exception_ptr failure;
    try {
        co_await applyIpv6(value);
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ 应用 IPv6 失败，回滚 IPv6=") + boolText(previous) + QStringLiteral(": ") + errorText(e));
        log(QStringLiteral("堆栈: ") + QString::fromLatin1(typeid(e).name()));
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    m_state.ipv6Enabled = previous;
    m_configSource.setIpv6Enabled(previous);
    try {
        co_await m_storage.write(ProxyStatePersistence::kIpv6Key, boolText(previous));
    } catch (const std::exception &) {
        // The rollback's own write failing changes nothing for the caller.
    }
    m_state.notify();
    // Rethrown last, so the caller sees the error only after the old value is back and listeners
    // have been told.
    std::rethrow_exception(failure);
}

// Tries to start the core first when a subscription is known. The start's own result is not used;
// coreReady is read again afterwards, so the tests run with whatever state the attempt left.
QCoro::Task<bool> ProxyService::testAllDelays(QList<ProxyNode> nodes, bool automatic)
{
    m_delays.setOnChanged([this] { notifyListeners(); });
    if (!m_state.coreReady && m_state.subscription) {
        log(QStringLiteral("核心未就绪，尝试自动初始化..."));
        const Subscription subscription = *m_state.subscription;
        co_await m_connection.ensureCoreReady(subscription);
    }
    co_return co_await m_delays.testAll(std::move(nodes), automatic, m_state.coreReady);
}

// Unlike testAllDelays, this does not start the core; it passes on the present ready flag as it
// is.
QCoro::Task<int> ProxyService::testNodeDelay(ProxyNode node)
{
    m_delays.setOnChanged([this] { notifyListeners(); });
    co_return co_await m_delays.testSingle(std::move(node), m_state.coreReady);
}

void ProxyService::clearDelayResults()
{
    m_delays.clearResults();
    // Comes after the clearing, so listeners do not read the old delays.
    notifyListeners();
}

}  // namespace tamsel
