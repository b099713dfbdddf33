/*
 * Runs the proxy's life cycle as coroutines: connect, disconnect, reconnect, pre-start, hot
 * update, node and mode changes, and the clean-up after a core crash. Connect, disconnect and
 * reconnect take turns in m_queue, while the pre-start goes through coreInitCompleter in the
 * shared state. A configuration is generated from the subscription, given the runtime settings,
 * remembered as text, turned into bytes and handed to the core; then the listener is started and
 * the API waited for. The state object carries the status, the current subscription, the selected
 * node and the flags by which the methods decide what to do. An exception from a step is logged
 * and becomes a false result, an error status or a kept old value.
 */
#include "connection/ProxyConnectionManager.h"

#include "connection/ConnectionPeers.h"
#include "connection/ProxyGroupManager.h"
#include "connection/ProxyHeartbeatManager.h"
#include "connection/ProxyNode.h"
#include "connection/ProxyServiceState.h"
#include "connection/ProxySubscriptionChecker.h"
#include "connection/ProxyTunManager.h"
#include "connection/SystemProxyService.h"
#include "core/CoreController.h"
#include "core/CoreError.h"
#include "core/CoreRequests.h"
#include "core/ProxyConfigManager.h"
#include "core/ProxyPortService.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QStringList>

#include <typeinfo>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ProxyConnectionManager] ");

void log(const QString &text)
{
    appLog(kTag + text);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A failing step's error as the logs print it.
QString failureText(const std::exception &e)
{
    // A CoreError gives its own message behind a fixed prefix; any other exception goes through
    // errorText.
    if (const auto *core = dynamic_cast<const CoreError *>(&e))
        return QStringLiteral("Exception: ") + core->message();
    return errorText(e);
}

// Gives the exception's dynamic type in the compiler's own spelling, not a call trace. typeid
// looks through the base reference because std::exception is polymorphic.
QString stackText(const std::exception &e)
{
    return QString::fromLatin1(typeid(e).name());
}

// With duplicate names the first node wins, and null means no match. The pointer leads into
// subscription.nodes, so it holds only while that list lives unchanged.
const ProxyNode *firstNodeNamed(const Subscription &subscription, const QString &name)
{
    for (const ProxyNode &node : subscription.nodes) {
        if (node.name == name)
            return &node;
    }
    return nullptr;
}

// Server and port alone decide; the name plays no part. The port is wrapped because
// isPlaceholderNode is handed a Json value.
bool isPlaceholder(const ProxyNode &node)
{
    return isPlaceholderNode(node.server, Json(node.port));
}

}  // namespace

// Only updateProxyConfig is moved out of deps. The fields that m_system is built from are
// untouched by that move, so they can still be read here.
ProxyConnectionManager::ProxyConnectionManager(Dependencies deps)
    : m_state(deps.state), m_controller(deps.controller), m_configManager(deps.configManager), m_groups(deps.groups),
      m_checker(deps.checker), m_heartbeat(deps.heartbeat), m_systemProxy(deps.systemProxy),
      m_portService(deps.portService), m_preProxy(deps.preProxy), m_configSource(deps.configSource),
      m_clock(deps.clock), m_ports(deps.ports), m_secret(deps.secret),
      m_updateProxyConfig(std::move(deps.updateProxyConfig)),
      m_system({deps.state, deps.controller, deps.api, deps.groups, deps.storage, deps.clock})
{}

ProxyConnectionManager::~ProxyConnectionManager()
{
    // The destructor body runs before any member is destroyed, so m_life ends while the others
    // still exist.
    m_life.end();
}

// Counts the nodes that are not placeholders: 10 nodes with 2 placeholders give 8. The result goes
// to waitForApiReady as the expected size, and it is 0 for an empty list or one of placeholders
// alone.
int ProxyConnectionManager::realNodeCount(const Subscription &subscription)
{
    int count = 0;
    for (const ProxyNode &node : subscription.nodes) {
        if (!isPlaceholder(node))
            ++count;
    }
    return count;
}

// Does no work beyond the log line; the core is started by runConnect or runEnsureCoreReady.
void ProxyConnectionManager::initDesktopCore()
{
    log(QStringLiteral("桌面平台内核将在连接时初始化"));
}

ConfigBytes ProxyConnectionManager::prepareConfigBytes(const QString &yaml)
{
    // Remembers the text before the core has seen it, so this is the last prepared configuration,
    // not the last accepted one. Whoever needs the earlier text must copy it before calling.
    m_lastConfigYaml = yaml;
    return m_configManager.prepareHandoff(yaml);
}

// tunEnabled is a parameter and not read from the state, because the pre-start passes false
// whatever the user has chosen. The interface name and runtime values are read after the
// generation has finished.
QCoro::Task<ConfigBytes> ProxyConnectionManager::buildConfigBytes(Subscription subscription, bool tunEnabled)
{
    const QString yaml = co_await m_configSource.generateClashConfig(std::move(subscription));
    const QString text = ProxyConfigManager::applyRuntimeSettings(yaml, m_state.tunInterfaceName, tunEnabled,
                                                                  m_configSource.runtimeValues());
    co_return prepareConfigBytes(text);
}

// Hands the bytes to the core and returns its answer. Callers treat an empty text as success and
// anything else as the reason for the refusal.
QCoro::Task<QString> ProxyConnectionManager::setupConfig(ConfigBytes bytes)
{
    // Named: g++ 12 destroys a braced temporary inside a co_await expression twice.
    SetupConfigParams params{std::move(bytes)};
    co_return co_await m_controller.setupConfig(std::move(params));
}

// Goes together with coreReady = false at both ends of runDisconnect, as ensureCoreReady decides
// by these two whether to update or to start.
void ProxyConnectionManager::clearCoreInit()
{
    m_state.coreInitCompleter.abandon(false);
}

void ProxyConnectionManager::updateNetwork()
{
    // The callback is optional, and calling an empty std::function would throw.
    if (m_updateProxyConfig)
        m_updateProxyConfig();
}

// ---- connect ----

QCoro::Task<bool> ProxyConnectionManager::connect(Subscription subscription)
{
    // Tested before queueing, so a connect asked during a reconnect is refused at once and does
    // not run after it. runReconnect gets past this by calling runConnect directly.
    if (m_state.reconnecting) {
        log(QStringLiteral("正在重连中，忽略外部 connect 请求"));
        co_return false;
    }
    // The lambda only starts runConnect, which takes the subscription by value and so keeps its
    // own copy across its suspensions.
    std::function<QCoro::Task<bool>()> run = [this, subscription]() { return runConnect(subscription); };
    co_return co_await m_queue.run<bool>(std::move(run));
}

QCoro::Task<bool> ProxyConnectionManager::runConnect(Subscription subscription)
{
    // Permission and node list are checked before the state takes the subscription, so a refused
    // connect leaves the earlier one in place for reconnect. Both refusals end as stopped, not as
    // error.
    const ConnectPermission permission = co_await m_checker.checkCanConnect();
    if (!permission.allowed) {
        log(QStringLiteral("连接被阻止: ") + permission.reason.value_or(ProxySubscriptionChecker::kDefaultReason));
        m_state.setStatus(ProxyStateRecord::stopped());
        co_return false;
    }
    // Only a list without entries is refused here. One made of placeholders alone passes and
    // continues with a node count of 0.
    if (subscription.nodes.isEmpty()) {
        log(QStringLiteral("❌ 订阅无可用节点"));
        m_state.setStatus(ProxyStateRecord::stopped());
        co_return false;
    }

    // co_await is not allowed inside a catch handler, so the handler only saves these texts and
    // the clean-up follows after it.
    QString failure;
    QString stack;
    try {
        m_state.setStatus(ProxyStateRecord(ProxyState::starting));
        // Stored before the outcome is known, so that reconnect can try the same subscription
        // again after a failed connect.
        m_state.subscription = std::make_shared<const Subscription>(subscription);
        const int nodeCount = realNodeCount(subscription);
        const bool coreRunning = co_await m_system.isCoreRunning();
        // A running core gets the new configuration in place, restarted first only if the port has
        // changed. Otherwise core and listener are started from nothing.
        if (coreRunning) {
            log(QStringLiteral("内核已运行，重新加载配置以确保设置正确..."));
            ConfigBytes bytes = co_await buildConfigBytes(subscription, m_state.tunEnabled);
            if (m_portService.portChanged()) {
                log(QStringLiteral("端口已变更，重启核心..."));
                co_await m_controller.closeAllConnections();
                co_await m_controller.restart();
                // The restart comes before the setup, so the bytes built above go to the restarted
                // core.
                const QString answer = co_await setupConfig(std::move(bytes));
                if (!answer.isEmpty())
                    throw CoreError(QStringLiteral("端口变更后配置解析失败: ") + answer);
            } else {
                log(QStringLiteral("重启核心应用新配置..."));
                const QString answer = co_await setupConfig(std::move(bytes));
                if (!answer.isEmpty())
                    throw CoreError(QStringLiteral("配置解析失败: ") + answer);
            }
            // Our configuration replaced whatever the pre-proxy had on the shared core.
            m_preProxy.onSharedCoreClosed();
            const bool listening = co_await m_controller.startListener();
            log(QStringLiteral("startListener: ") + boolText(listening));
            if (!listening)
                throw CoreError(QStringLiteral("Listener 启动失败，无法继续"));
            co_await m_system.waitForApiReady(nodeCount);
            m_configManager.cleanProviderCache();
            // Reached only after the setup and the listener start have succeeded; a throw on the
            // way skips it.
            m_portService.takePortChanged();
            m_state.coreReady = true;
        } else {
            appLog(QStringLiteral("内核未运行，开始启动..."));
            log(QStringLiteral("生成/透传 Clash 配置"));
            ConfigBytes bytes = co_await buildConfigBytes(subscription, m_state.tunEnabled);
            co_await m_system.startCoreAndListener(std::move(bytes));
            m_preProxy.onSharedCoreClosed();
            const bool apiReady = co_await m_system.waitForApiReady(nodeCount);
            // A failed wait alone does not end the connect. It is given up only if the core is not
            // running either, so a slow API is tolerated.
            if (!apiReady) {
                const bool running = co_await m_system.isCoreRunning();
                if (!running)
                    throw CoreError(QStringLiteral("Clash核心启动失败或未响应"));
            }
            m_state.coreReady = true;
        }

        log(QStringLiteral("🔄 通知 NetworkService 更新代理配置..."));
        updateNetwork();

        log(QStringLiteral("步骤1: 获取代理组信息..."));
        const Json groups = co_await m_controller.getProxies();
        QStringList keys;
        // Only an object has keys to list; any other answer leaves the logged list empty.
        if (groups.is_object()) {
            for (auto it = groups.begin(); it != groups.end(); ++it)
                keys << QString::fromStdString(it.key());
        }
        log(QStringLiteral("代理组: [") + keys.join(QStringLiteral(", ")) + u']');

        const std::optional<QString> mainGroup = ProxyGroupManager::findMainGroup(groups);
        const QString autoGroup = ProxyGroupManager::resolveAutoGroup(groups);
        // The automatic choice is stored as a constant and turned here into the group name found
        // in the core's current groups.
        QString node = m_state.selectedNode == ProxyServiceState::kAutoSelectNode ? autoGroup : m_state.selectedNode;
        // An automatic name is not a node of the subscription, so looking it up would fail; the
        // check is for names picked by hand.
        if (!isAutoSelectName(node)) {
            const ProxyNode *chosen = firstNodeNamed(subscription, node);
            if (!chosen || isPlaceholder(*chosen)) {
                log(QStringLiteral("已选节点 \"") + node + QStringLiteral("\" ")
                    + (chosen ? QStringLiteral("是信息占位节点") : QStringLiteral("不在当前订阅中"))
                    + QStringLiteral("，回退到自动选择"));
                node = autoGroup;
                // The constant is saved rather than the name in autoGroup, so the next connect
                // resolves the group afresh. For example, a selected "A" missing from a new
                // subscription connects through autoGroup and stays automatic afterwards.
                m_state.selectedNode = ProxyServiceState::kAutoSelectNode;
                co_await m_system.saveState();
            }
        }
        if (!mainGroup) {
            log(QStringLiteral("未找到可用的代理组"));
            throw CoreError(QStringLiteral("未找到可用的代理组"));
        }

        log(QStringLiteral("步骤2: 选择代理组: ") + *mainGroup + QStringLiteral(", 节点: ") + node);
        const QString changed = co_await m_controller.changeProxy(*mainGroup, node);
        log(QStringLiteral("步骤2: changeProxy 结果: ") + changed);

        log(QStringLiteral("步骤3: 启动 Listener..."));
        const bool listening = co_await m_controller.startListener();
        log(QStringLiteral("步骤3: startListener 结果: ") + boolText(listening));
        // The listener must be up before the next step, or the system proxy would send
        // applications to a port that nobody serves.
        if (!listening)
            throw CoreError(QStringLiteral("Listener 启动失败，无法继续"));

        // Traffic is captured in one way only: by the system proxy without TUN, or by TUN with the
        // system proxy switched off.
        if (!m_state.tunEnabled) {
            log(QStringLiteral("步骤4: 启用系统代理..."));
            const bool enabled = co_await m_systemProxy.enable();
            log(QStringLiteral("步骤4: 系统代理启用结果: ") + boolText(enabled));
            if (!enabled)
                throw CoreError(QStringLiteral("系统代理设置失败"));
        } else {
            log(QStringLiteral("步骤4: TUN 模式，确保系统代理已关闭..."));
            co_await m_systemProxy.disable();
        }

        log(QStringLiteral("步骤5: 应用模式: ") + m_state.modeLabel);
        QString modeFailure;
        // This inner try keeps a mode failure away from the outer handler, which would tear the
        // connection down.
        try {
            co_await m_system.applyMode(m_state.modeLabel);
            log(QStringLiteral("步骤5: 模式应用成功"));
        } catch (const std::exception &e) {
            modeFailure = failureText(e);
        }
        if (!modeFailure.isEmpty())
            log(QStringLiteral("步骤5: 模式应用失败（不影响连接）: ") + modeFailure);

        m_heartbeat.start();
        log(QStringLiteral("步骤6: 心跳检测已启动"));
        // Set once the steps above are done, because setNode and setSelectedMode talk to the core
        // only in the running state.
        m_state.setStatus(ProxyStateRecord::running());
        log(QStringLiteral("✓ 代理连接成功！"));
        co_return true;
    } catch (const std::exception &e) {
        failure = failureText(e);
        stack = stackText(e);
    }

    // Failure path: undoes the heartbeat and the system proxy but does not stop the core. The
    // inner try makes sure that the error status is set even when disabling throws.
    m_heartbeat.stop();
    try {
        co_await m_systemProxy.disable();
    } catch (const std::exception &e) {
        log(QStringLiteral("Failed to disable system proxy during cleanup: ") + errorText(e));
    }
    m_state.setStatus(ProxyStateRecord::error());
    log(QStringLiteral("✗ 代理连接失败: ") + failure);
    log(QStringLiteral("堆栈: ") + stack);
    co_return false;
}

// ---- disconnect ----

QCoro::Task<bool> ProxyConnectionManager::disconnect()
{
    // Uses the same queue as connect, so a disconnect asked during a connect waits for it to
    // finish. Unlike connect, it is not refused while a reconnect is pending.
    std::function<QCoro::Task<bool>()> run = [this]() { return runDisconnect(); };
    co_return co_await m_queue.run<bool>(std::move(run));
}

// Changes the running core only: m_state.tunEnabled keeps its value, so the next connect builds
// its configuration with TUN again. Failures are logged and swallowed, and the disconnect goes on.
QCoro::Task<> ProxyConnectionManager::switchTunOff()
{
    log(QStringLiteral("步骤3: 通过 API 关闭 TUN..."));
    QString failure;
    try {
        CoreRequests requests(m_clock, m_ports, m_secret);
        const Json body = ProxyTunManager::buildTunSection(false);
        const HttpResponse response = co_await requests.send("PATCH", QStringLiteral("/configs"), body, kTunOffLimit);
        log(QStringLiteral("✅ TUN 已关闭"));
        // Only an accepted request is followed by the pause; with another status code the method
        // returns without waiting.
        if (response.statusCode == 200 || response.statusCode == 204)
            co_await m_clock.sleep(kTunOffSettle);
    } catch (const std::exception &e) {
        failure = controllerErrorText(e);
    }
    if (!failure.isEmpty())
        log(QStringLiteral("关闭 TUN 失败（忽略）: ") + failure);
}

// Closes connections, system proxy, listener and TUN in that order, but leaves the core process
// alone, so a later connect may find it running and reload it. A throw from a step without its own
// try leads to the error ending below.
QCoro::Task<bool> ProxyConnectionManager::runDisconnect()
{
    QString failure;
    try {
        log(QStringLiteral("开始断开连接..."));
        m_state.setStatus(ProxyStateRecord(ProxyState::stopping));
        m_heartbeat.stop();

        log(QStringLiteral("步骤0: 关闭所有连接..."));
        QString closeFailure;
        // Failing to close connections must not keep the system proxy switched on, so this error
        // stays local.
        try {
            co_await m_controller.closeAllConnections();
        } catch (const std::exception &e) {
            closeFailure = errorText(e);
        }
        if (!closeFailure.isEmpty())
            log(QStringLiteral("关闭连接失败（忽略）: ") + closeFailure);

        log(QStringLiteral("步骤1: 禁用系统代理..."));
        // Comes before the listener stops; the other way round, applications would for a while be
        // directed to a closed port.
        co_await m_systemProxy.disable();

        log(QStringLiteral("步骤2: 停止 Listener..."));
        co_await m_controller.stopListener();

        if (m_state.tunEnabled)
            co_await switchTunOff();

        updateNetwork();
        // With this flag down, the next ensureCoreReady does the full start instead of a hot
        // update.
        m_state.coreReady = false;
        clearCoreInit();
        m_state.setStatus(ProxyStateRecord::stopped());
        log(QStringLiteral("✓ 代理已断开连接"));
        co_return true;
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    // The failed ending clears the same flags as the good one, so the core is not taken for ready
    // after a half-done disconnect; only the status and the result differ.
    log(QStringLiteral("✗ 断开连接失败: ") + failure);
    m_heartbeat.stop();
    m_state.coreReady = false;
    clearCoreInit();
    m_state.setStatus(ProxyStateRecord::error());
    co_return false;
}

// ---- reconnect ----

QCoro::Task<bool> ProxyConnectionManager::reconnect()
{
    if (m_state.reconnecting) {
        log(QStringLiteral("已在重连中，忽略重复请求"));
        co_return false;
    }
    // The subscription is set by runConnect or ensureCoreReady; before either has stored one there
    // is nothing to reconnect with.
    if (!m_state.subscription) {
        log(QStringLiteral("无法重连：没有当前订阅"));
        co_return false;
    }
    // Set now, so that connects asked while this one waits its turn are refused.
    m_state.reconnecting = true;
    // Copied now, so the reconnect keeps this subscription even if ensureCoreReady replaces the
    // shared one while it waits.
    const Subscription subscription = *m_state.subscription;
    std::function<QCoro::Task<bool>()> run = [this, subscription]() { return runReconnect(subscription); };
    co_return co_await m_queue.run<bool>(std::move(run));
}

QCoro::Task<bool> ProxyConnectionManager::runReconnect(Subscription subscription)
{
    QString failure;
    try {
        log(QStringLiteral("开始重连..."));
        // Called directly, since this body already runs inside m_queue and queueing again would
        // wait for itself. A failed disconnect returns false, which is not looked at, and the
        // connect is tried anyway.
        co_await runDisconnect();
        co_await m_clock.sleep(kReconnectPause);
        // Lowered before the connect starts, so that connects asked from here on are queued
        // instead of refused.
        m_state.reconnecting = false;
        co_return co_await runConnect(std::move(subscription));
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    log(QStringLiteral("❌ 重连失败: ") + failure);
    m_state.reconnecting = false;
    co_return false;
}

// ---- pre-start and hot update ----

QCoro::Task<bool> ProxyConnectionManager::ensureCoreReady(Subscription subscription)
{
    // Stored and announced before any core work, so it is current even if the start or the update
    // fails.
    m_state.subscription = std::make_shared<const Subscription>(subscription);
    m_state.notify();
    if (m_state.coreReady) {
        log(QStringLiteral("内核已就绪，检查是否需要热更新配置..."));
        // hotUpdateConfig keeps its failures to the log, so the true below means that the core had
        // been made ready earlier, not that the new configuration was accepted.
        co_await hotUpdateConfig(std::move(subscription));
        co_return true;
    }
    if (m_state.coreInitCompleter.isRunning())
        log(QStringLiteral("⏳ 内核正在初始化中，等待完成..."));
    // Runs through the completer and takes no turn in m_queue.
    std::function<QCoro::Task<bool>()> start = [this, subscription]() { return runEnsureCoreReady(subscription); };
    co_return co_await m_state.coreInitCompleter.run(std::move(start));
}

// Brings the core up far enough to test node delays: configuration, listener and API. It touches
// neither the system proxy nor the status, so the proxy does not count as running afterwards.
QCoro::Task<bool> ProxyConnectionManager::runEnsureCoreReady(Subscription subscription)
{
    QString failure;
    try {
        log(QStringLiteral("初始化内核以支持延迟测试..."));
        log(QStringLiteral("桌面平台：将使用新配置热更新内核（不关闭旧内核）"));
        log(QStringLiteral("生成/透传 Clash 配置（SubscriptionService）"));
        // The pre-start never switches TUN on.
        ConfigBytes bytes = co_await buildConfigBytes(subscription, false);
        // A running pre-proxy means that the core is already up, so start and init are skipped and
        // only its configuration is replaced.
        if (m_preProxy.isRunning()) {
            log(QStringLiteral("桌面平台: 核心已在运行（前置代理），直接更新配置"));
        } else {
            log(QStringLiteral("桌面平台: 启动核心进程..."));
            co_await m_controller.start();
            co_await m_controller.init();
        }
        log(QStringLiteral("桌面平台: 调用 setupConfig (data mode)..."));
        const QString answer = co_await setupConfig(std::move(bytes));
        log(QStringLiteral("桌面平台: setupConfig 结果: ") + answer);
        if (!answer.isEmpty()) {
            log(QStringLiteral("❌ setupConfig 失败: ") + answer);
            throw CoreError(QStringLiteral("Clash配置解析失败: ") + answer);
        }
        log(QStringLiteral("桌面平台: 启动 Listener 以加载代理节点..."));
        const bool listening = co_await m_controller.startListener();
        log(QStringLiteral("桌面平台: startListener 结果: ") + boolText(listening));
        // Here the listener is needed for the nodes to load, so the pre-start fails without it
        // although no traffic is sent yet.
        if (!listening)
            throw CoreError(QStringLiteral("Listener 启动失败，代理节点无法加载"));
        co_await m_system.waitForApiReady(realNodeCount(subscription));
        m_configManager.cleanProviderCache();
        m_state.coreReady = true;
        m_state.notify();
        log(QStringLiteral("✅ 桌面内核已就绪，可以测试延迟"));
        m_preProxy.onSharedCoreClosed();
        // Selections are put back after the API wait, when the groups of the new configuration
        // have had time to load.
        co_await m_groups.applyCachedSelections();
        log(QStringLiteral("🔄 通知 NetworkService 更新代理配置..."));
        updateNetwork();
        co_return true;
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    log(QStringLiteral("确保内核就绪失败: ") + failure);
    co_return false;
}

QCoro::Task<> ProxyConnectionManager::hotUpdateConfig(Subscription subscription)
{
    // Skips the update altogether; the new subscription is already in the state, and the
    // configuration last handed to the core stays in force.
    if (m_state.tunSwitching) {
        log(QStringLiteral("TUN 切换中，跳过热更新"));
        co_return;
    }
    QString failure;
    try {
        const QString yaml = co_await m_configSource.generateClashConfig(subscription);
        const QString text = ProxyConfigManager::applyRuntimeSettings(
            yaml, m_state.tunInterfaceName, m_state.tunEnabled, m_configSource.runtimeValues());
        // Must be read before prepareConfigBytes, which overwrites the member with the new text.
        const std::optional<QString> previous = m_lastConfigYaml;
        ConfigBytes bytes = prepareConfigBytes(text);
        log(QStringLiteral("热更新: 重新加载订阅配置..."));
        // A core that dies on the new text counts as a refusal: the old text
        // brings it back instead of leaving the user without a core.
        QString answer;
        try {
            answer = co_await setupConfig(std::move(bytes));
        } catch (const std::exception &e) {
            answer = failureText(e);
        }
        bool rollBack = false;
        if (!answer.isEmpty()) {
            log(QStringLiteral("❌ 热更新 setupConfig 失败: ") + answer);
            rollBack = true;
        } else {
            // A configuration that parses but leaves the listener down counts as refused too, and
            // is rolled back like a parse error.
            const bool listening = co_await m_controller.startListener();
            if (!listening) {
                log(QStringLiteral("❌ 热更新 startListener 失败"));
                rollBack = true;
            }
        }
        if (rollBack) {
            // Empty if no configuration has been prepared yet, in which case there is nothing to
            // return to.
            if (previous) {
                // Preparing the old text also makes it the remembered one again. With A loaded and
                // B refused, the member goes from A to B and back to A, so the next failed update
                // returns to A and not to B.
                ConfigBytes old = prepareConfigBytes(*previous);
                co_await setupConfig(std::move(old));
                log(QStringLiteral("↩️ 已回滚到旧配置"));
            }
            co_return;
        }
        co_await m_system.waitForApiReady(realNodeCount(subscription));
        m_configManager.cleanProviderCache();
        co_await m_groups.applyCachedSelections();
        log(QStringLiteral("✅ 订阅配置热更新完成"));
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!failure.isEmpty())
        log(QStringLiteral("热更新配置失败: ") + failure);
}

// ---- node and mode ----

QCoro::Task<> ProxyConnectionManager::setNode(QString node)
{
    // While running, the core is asked first, and if it throws, the old selection stays in the
    // state and on disk. Otherwise the name is only stored, and runConnect checks and applies it
    // later.
    if (m_state.status().state() == ProxyState::running) {
        QString failure;
        try {
            co_await m_system.setNode(node);
        } catch (const std::exception &e) {
            failure = failureText(e);
        }
        if (!failure.isEmpty()) {
            appLog(QStringLiteral("设置节点失败: ") + failure);
            co_return;
        }
    }
    m_state.selectedNode = node;
    m_state.notify();
    co_await m_system.saveState();
}

QCoro::Task<> ProxyConnectionManager::setSelectedMode(QString modeLabel)
{
    log(QStringLiteral("setSelectedMode 被调用: ") + modeLabel);
    log(QStringLiteral("当前运行状态: ") + QLatin1String(proxyStateName(m_state.status().state())));
    // Without a running proxy the mode is only saved; runConnect applies the stored label in its
    // fifth step.
    if (m_state.status().state() != ProxyState::running) {
        log(QStringLiteral("代理未运行，仅保存到本地"));
        m_state.modeLabel = modeLabel;
        m_state.notify();
        co_await m_system.saveState();
        log(QStringLiteral("✅ 模式已保存到本地: ") + modeLabel);
        co_return;
    }
    QString failure;
    try {
        log(QStringLiteral("代理运行中，同步模式到内核..."));
        // The core comes first: if it throws, the label is neither changed nor saved, so the state
        // does not show a mode that the core did not take.
        co_await m_system.applyMode(modeLabel);
        m_state.modeLabel = modeLabel;
        m_state.notify();
        co_await m_system.saveState();
        log(QStringLiteral("✅ 模式已同步到内核并保存: ") + modeLabel);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!failure.isEmpty())
        log(QStringLiteral("❌ 设置模式失败: ") + failure);
}

// ---- crash ----

QCoro::Task<> ProxyConnectionManager::onCoreCrashed()
{
    // With the core gone, a system proxy left on would cut applications off from the network, so
    // it is disabled first. The error status is set even if that fails.
    QString failure;
    try {
        co_await m_systemProxy.disable();
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty())
        appLog(QStringLiteral("[ProxyService] Failed to disable system proxy on core crash: ") + failure);
    m_state.setStatus(ProxyStateRecord::error());
}

}  // namespace tamsel
