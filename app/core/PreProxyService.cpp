/*
 * Runs the shared core with a configuration that forwards through one pre-proxy node, and moves to
 * another node when the current one stops answering. A start ranks the nodes if none is chosen
 * yet, builds the YAML, hands the bytes to the core and reports success only once the local port
 * accepts a connection. A timer then probes the node itself, and three failures in a row take the
 * next backup and restart. Because other code can hand the same core its own configuration, the
 * hand-over count is compared before a stop or a restart.
 */
#include "core/PreProxyService.h"

#include "core/ControllerSecret.h"
#include "core/CoreController.h"
#include "core/DnsDefaults.h"
#include "core/PreProxySettings.h"
#include "core/ProxyConfigManager.h"
#include "core/TcpProber.h"
#include "core/YamlQuote.h"
#include "util/Log.h"
#include "util/YamlWriter.h"

#include <QStringList>

#include <algorithm>
#include <exception>
#include <memory>
#include <typeinfo>
#include <vector>

namespace tamsel {

namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[PreProxyService] ") + text);
}

const QString kLoopback = QStringLiteral("127.0.0.1");

}  // namespace

// The switch has no default, and the empty string after it is reached only by a value outside the
// four listed.
QString preProxyStatusName(PreProxyStatus status)
{
    switch (status) {
    case PreProxyStatus::starting:
        return QStringLiteral("starting");
    case PreProxyStatus::running:
        return QStringLiteral("running");
    case PreProxyStatus::ready:
        return QStringLiteral("ready");
    case PreProxyStatus::failed:
        return QStringLiteral("failed");
    }
    return {};
}

// The dependencies are kept by reference, so they must outlive this object.
PreProxyService::PreProxyService(Dependencies deps, QObject *parent)
    : QObject(parent), m_clock(deps.clock), m_prober(deps.prober), m_core(deps.core),
      m_configManager(deps.configManager), m_secret(deps.secret), m_settings(deps.settings)
{}

// Watches taken from m_life report dead from here on. A stop() or runHealthCheck() that resumes
// later then returns before it uses a member.
PreProxyService::~PreProxyService()
{
    m_life.end();
}

// Read from the settings on each call, so a changed mixed port moves the result at once, even
// while the core still listens on the former one. buildConfigYaml must keep the same plus one, or
// the port checks would probe the wrong listener.
int PreProxyService::port() const
{
    return m_settings.mixedPort() + 1;
}

// The member is stored before the signal, so a slot that reads the status sees the new value.
// Setting the same status again emits again.
void PreProxyService::setStatus(PreProxyStatus status)
{
    m_status = status;
    emit statusChanged(status);
}

// The old timer is cancelled first, so two starts in a row never leave two timers counting
// failures. The check is a coroutine and the callback cannot await it, hence the detached run.
void PreProxyService::startHealthTimer()
{
    cancelHealthTimer();
    m_healthTimer = m_clock.createTimer();
    m_healthTimer->start(kHealthInterval, true,
                         [this] { runDetached(runHealthCheck(), QStringLiteral("[PreProxyService] 健康检查异常: ")); });
}

void PreProxyService::cancelHealthTimer()
{
    if (m_healthTimer) {
        m_healthTimer->stop();
        m_healthTimer.reset();
    }
}

QCoro::Task<> PreProxyService::runHealthCheck()
{
    // m_currentNode is dereferenced below, so a tick without a node has to end here.
    if (!m_running || !m_currentNode)
        co_return;
    const Lifetime::Watch alive = m_life.watch();
    const qint64 delay = co_await measureNodeLatency(*m_currentNode);
    if (!alive.alive())
        co_return;
    // One good probe sets the count back to zero, so only failures in a row add up: fail, fail,
    // success, fail leaves it at 1.
    if (delay < 0) {
        log(QStringLiteral("健康检查失败，尝试切换节点"));
        co_await recordFailure();
    } else {
        resetFailureCount();
    }
}

QCoro::Task<bool> PreProxyService::ensureStarted()
{
    if (!m_settings.preProxyConfig().isActive()) {
        log(QStringLiteral("⚠️ 前置代理未启用"));
        co_return false;
    }
    // This test only picks the log line; the call goes through m_start.run either way.
    if (m_start.isRunning())
        log(QStringLiteral("⏳ 已有启动任务进行中，等待结果..."));
    co_return co_await m_start.run([this] { return runEnsureStarted(); });
}

QCoro::Task<bool> PreProxyService::runEnsureStarted()
{
    const Lifetime::Watch alive = m_life.watch();
    // The flag alone is not enough, since the core may have ended without notice here. Only a port
    // that answers counts as running; otherwise the flag and the timer are cleared and a full
    // start follows.
    if (m_running) {
        const qint64 answered = co_await m_prober.connectTime(kLoopback, port(), kPortCheckTimeout);
        if (!alive.alive())
            co_return false;
        if (answered >= 0) {
            log(QStringLiteral("✅ 内核已在运行，端口验证通过"));
            co_return true;
        }
        log(QStringLiteral("⚠️ 内核标记为运行但端口不可用，重新启动"));
        m_running = false;
        cancelHealthTimer();
    }
    const PreProxyConfig config = m_settings.preProxyConfig();
    // Ranking is skipped once a node is chosen. This is what makes a restart after switchNode or
    // runSwitchNow use the backup they picked instead of the fastest node again.
    if (!m_currentNode && !config.nodes.isEmpty()) {
        log(QStringLiteral("📊 首次启动，执行节点测速选优..."));
        co_await rankNodesByDelay(config.nodes);
        if (!alive.alive())
            co_return false;
    }
    setStatus(PreProxyStatus::starting);
    log(QStringLiteral("🚀 启动前置代理内核..."));
    // Declared outside the try so that the bytes outlive it. Both failure paths return, so the
    // optional holds a value at the dereference below.
    std::optional<QByteArray> bytes;
    try {
        // The secret exists before the first configuration names it.
        m_secret.ensure();
        ConfigInputs inputs;
        inputs.nodes = config.nodes;
        inputs.current = m_currentNode;
        inputs.mixedPort = m_settings.mixedPort();
        inputs.controllerPort = m_settings.controllerPort();
        inputs.secret = m_secret.value();
        inputs.dns = m_settings.dnsConfig();
        const std::optional<QString> text = buildConfigYaml(inputs);
        if (!text) {
            log(QStringLiteral("❌ 生成配置失败"));
            setStatus(PreProxyStatus::failed);
            co_return false;
        }
        bytes = m_configManager.prepareHandoff(*text);
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ 启动内核失败: ") + QString::fromUtf8(e.what()));
        log(QStringLiteral("堆栈: ") + QString::fromLatin1(typeid(e).name()));
        setStatus(PreProxyStatus::failed);
        co_return false;
    }
    co_return co_await startDesktopCore(std::move(*bytes));
}

QCoro::Task<bool> PreProxyService::startDesktopCore(QByteArray bytes)
{
    const Lifetime::Watch alive = m_life.watch();
    // Taken before the first wait, so the probe and the log lines keep to one port even if the
    // settings change meanwhile.
    const int listenPort = port();
    // C++ does not allow co_await inside a catch handler, so the message is carried out of it and
    // the core is stopped after the try.
    std::optional<QString> failure;
    try {
        log(QStringLiteral("📡 桌面平台: 启动核心进程 (bytes mode)..."));
        co_await m_core.start();
        co_await m_core.init();
        // Named: g++ 12 destroys a braced temporary in a co_await expression twice.
        SetupConfigParams params{std::move(bytes)};
        const QString error = co_await m_core.setupConfig(std::move(params));
        if (!alive.alive())
            co_return false;
        // An empty string means success. A returned reason leaves the core as it is, whereas a
        // thrown error leads to m_core.stop() below.
        if (!error.isEmpty()) {
            log(QStringLiteral("📡 setupConfig ❌ 失败: ") + error);
            setStatus(PreProxyStatus::failed);
            co_return false;
        }
        log(QStringLiteral("📡 setupConfig ✅ 成功"));
        // Recorded right after our own hand-over, as the mark that ownsSharedCore compares later.
        m_ownHandOver = m_core.handOverCount();
        // The result is only logged. Whether the start succeeded is decided by the port probe
        // after the settle delay.
        const bool listening = co_await m_core.startListener();
        log(QStringLiteral("📡 startListener 结果: ") + (listening ? QStringLiteral("true") : QStringLiteral("false")));
        co_await m_clock.sleep(kSettleDelay);
        const qint64 answered = co_await m_prober.connectTime(kLoopback, listenPort, kPortCheckTimeout);
        if (!alive.alive())
            co_return false;
        if (answered < 0) {
            log(QStringLiteral("❌ 端口 %1 不可用: 连接失败").arg(listenPort));
            setStatus(PreProxyStatus::failed);
            co_return false;
        }
        log(QStringLiteral("✅ 端口 %1 验证通过").arg(listenPort));
        m_running = true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure) {
        if (!alive.alive())
            co_return false;
        log(QStringLiteral("❌ 桌面内核启动失败: ") + *failure);
        // An error from this clean-up is swallowed, because the first failure has been logged and
        // is the one that sets the status.
        try {
            co_await m_core.stop();
        } catch (...) {
        }
        if (alive.alive())
            setStatus(PreProxyStatus::failed);
        co_return false;
    }
    setStatus(PreProxyStatus::running);
    startHealthTimer();
    log(QStringLiteral("✅ 桌面内核已启动，端口: %1").arg(listenPort));
    co_return true;
}

// Tells whether the core still runs our configuration. If our hand-over was number 4 and the count
// is now 5, someone else has configured the core since: the local state is reset, the core is left
// alone and the answer is false. Calling this can therefore change the status.
bool PreProxyService::ownsSharedCore()
{
    if (!m_running)
        return false;
    if (m_core.handOverCount() == m_ownHandOver)
        return true;
    // Someone else's configuration runs now; stopping the core would end it.
    log(QStringLiteral("ℹ️ 共享核心已运行其他配置，不再操作内核"));
    onSharedCoreClosed();
    return false;
}

// The local state changes only after the core has stopped. If m_core.stop() throws, m_running and
// the health timer stay as they were, so stop() can be called again.
QCoro::Task<> PreProxyService::stop()
{
    if (!ownsSharedCore())
        co_return;
    const Lifetime::Watch alive = m_life.watch();
    log(QStringLiteral("🛑 停止前置代理内核..."));
    try {
        co_await m_core.stop();
    } catch (const std::exception &e) {
        if (alive.alive())
            log(QStringLiteral("❌ 停止内核失败: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!alive.alive())
        co_return;
    cancelHealthTimer();
    m_running = false;
    setStatus(PreProxyStatus::ready);
    log(QStringLiteral("✅ 内核已停止"));
}

// Resets only the local state and never calls the core. The early return keeps a repeated call
// from emitting the status again.
void PreProxyService::onSharedCoreClosed()
{
    if (!m_running)
        return;
    log(QStringLiteral("🔄 外部关闭了共享核心，重置前置代理状态"));
    m_running = false;
    cancelHealthTimer();
    setStatus(PreProxyStatus::ready);
}

// Callers set m_currentNode first, since the configuration built by ensureStarted takes its node
// from there. True can also mean that nothing was restarted.
QCoro::Task<bool> PreProxyService::restartOnNewNode()
{
    // Not ours any more, or not running: the next start uses the new node.
    if (!ownsSharedCore())
        co_return true;
    co_await stop();
    co_return co_await ensureStarted();
}

// The key is the server alone, so nodes on one server with different ports cool down together. A
// second call for the same server replaces the earlier end time.
void PreProxyService::coolDown(const PreProxyNode &node)
{
    m_cooldownUntil.insert(node.server, m_clock.nowMs() + kCooldown.count());
}

QCoro::Task<> PreProxyService::recordFailure()
{
    ++m_failureCount;
    log(QStringLiteral("⚠️ 节点失败计数: %1/3").arg(m_failureCount));
    // The third failure triggers the switch. Without a backup switchNode returns before it clears
    // the count, so the count goes on to 4 and 5 and each further failure tries again.
    if (m_failureCount >= 3) {
        log(QStringLiteral("🔄 达到最大失败次数，尝试切换节点..."));
        co_await switchNode();
    }
}

void PreProxyService::resetFailureCount()
{
    if (m_failureCount > 0)
        m_failureCount = 0;
}

// The old node is dropped, not put back: with A current and B, C as backups, the result is B
// current and C as the only backup. The list is refilled only by rankNodesByDelay. Unlike
// runSwitchNow, no cooldown is set.
QCoro::Task<bool> PreProxyService::switchNode()
{
    if (m_backupNodes.isEmpty()) {
        log(QStringLiteral("❌ 无备用节点可切换"));
        co_return false;
    }
    const QString oldName = m_currentNode ? m_currentNode->name : QString();
    m_currentNode = m_backupNodes.takeFirst();
    m_failureCount = 0;
    log(QStringLiteral("🔄 切换节点: ") + oldName + QStringLiteral(" → ") + m_currentNode->name);
    co_return co_await restartOnNewNode();
}

QCoro::Task<bool> PreProxyService::switchNow()
{
    if (m_switch.isRunning())
        log(QStringLiteral("⏳ 已有 switchNow 进行中，等待复用结果"));
    co_return co_await m_switch.run([this] { return runSwitchNow(); });
}

// Switches without waiting for three failures and puts the old node on cooldown, so that a later
// ranking passes over it. Exceptions become false, so a caller has one failure result to handle.
QCoro::Task<bool> PreProxyService::runSwitchNow()
{
    try {
        if (m_backupNodes.isEmpty()) {
            log(QStringLiteral("❌ 无备用节点可切换（建议调用方降级直连）"));
            co_return false;
        }
        const QString oldName = m_currentNode ? m_currentNode->name : QString();
        if (m_currentNode) {
            coolDown(*m_currentNode);
            log(QStringLiteral("🧊 节点进入 5min 冷却: ") + m_currentNode->name);
        }
        m_currentNode = m_backupNodes.takeFirst();
        m_failureCount = 0;
        log(QStringLiteral("🔄 立即切换: ") + oldName + QStringLiteral(" → ") + m_currentNode->name);
        co_return co_await restartOnNewNode();
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ switchNow 异常: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

// The node is taken by value because the coroutine can outlast the caller's copy, and
// m_currentNode may be replaced during the wait. Every exception becomes -1, so callers need only
// test for a negative delay.
QCoro::Task<qint64> PreProxyService::measureNodeLatency(PreProxyNode node)
{
    try {
        co_return co_await m_prober.connectTime(node.server, int(node.port), kProbeTimeout);
    } catch (...) {
        co_return -1;
    }
}

QCoro::Task<> PreProxyService::rankNodesByDelay(QList<PreProxyNode> nodes)
{
    if (nodes.isEmpty()) {
        log(QStringLiteral("⚠️ 无可用的前置代理节点"));
        m_currentNode.reset();
        m_backupNodes.clear();
        co_return;
    }
    // A single node is used without a probe or a cooldown check, since there is nothing to choose
    // between.
    if (nodes.size() == 1) {
        m_currentNode = nodes.first();
        m_backupNodes.clear();
        log(QStringLiteral("✅ 单节点模式: ") + nodes.first().name);
        co_return;
    }
    const qint64 now = m_clock.nowMs();
    // Expired entries go before the filter below reads the map. An entry that ends at 500 still
    // counts at 500 and is erased at 501. erase returns the next iterator, so the loop advances
    // only when it keeps an entry.
    for (auto it = m_cooldownUntil.begin(); it != m_cooldownUntil.end();) {
        if (it.value() < now)
            it = m_cooldownUntil.erase(it);
        else
            ++it;
    }
    QList<PreProxyNode> candidates;
    for (const PreProxyNode &node : nodes) {
        if (!m_cooldownUntil.contains(node.server))
            candidates << node;
    }
    // Cooldown is a preference, not a ban: when it would exclude every node, it is cleared and all
    // of them compete again.
    if (candidates.isEmpty()) {
        log(QStringLiteral("🧊 所有节点在冷却中，临时清空冷却列表以保底可用"));
        m_cooldownUntil.clear();
        candidates = nodes;
    } else if (candidates.size() < nodes.size()) {
        log(QStringLiteral("🧊 跳过 %1 个冷却中的节点").arg(nodes.size() - candidates.size()));
    }

    log(QStringLiteral("🔍 开始测试 %1 个节点延迟...").arg(candidates.size()));
    // Every probe starts before the first is awaited, so they run at once.
    std::vector<QCoro::Task<qint64>> probes;
    probes.reserve(size_t(candidates.size()));
    for (const PreProxyNode &node : candidates)
        probes.push_back(measureNodeLatency(node));
    // Pairs of delay and index into candidates. Delays of 80, -1, 30 and 80 give (80,0), (30,2),
    // (80,3), sorted to indexes 2, 0, 3: node 2 becomes current, 0 and 3 are the backups, and node
    // 1 is left out. The stable sort keeps the configured order for equal delays.
    std::vector<std::pair<qint64, qsizetype>> answered;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const qint64 delay = co_await std::move(probes[size_t(i)]);
        if (delay >= 0) {
            log(QStringLiteral("  - ") + candidates[i].name + QStringLiteral(": ✅ %1ms").arg(delay));
            answered.emplace_back(delay, i);
        } else {
            log(QStringLiteral("  - ") + candidates[i].name + QStringLiteral(": ❌ 超时"));
        }
    }
    std::stable_sort(answered.begin(), answered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    m_backupNodes.clear();
    // When no probe answers, the configured order decides, so a start still has a node to try and
    // the rest remain as backups.
    if (answered.empty()) {
        log(QStringLiteral("⚠️ 所有节点测速失败，使用第一个节点兜底"));
        m_currentNode = candidates.first();
        m_backupNodes = candidates.mid(1);
        co_return;
    }
    m_currentNode = candidates[answered.front().second];
    for (size_t i = 1; i < answered.size(); ++i)
        m_backupNodes << candidates[answered[i].second];
    log(QStringLiteral("✅ 最优节点: ") + m_currentNode->name + QStringLiteral(" (%1ms)").arg(answered.front().first));
    if (!m_backupNodes.isEmpty())
        log(QStringLiteral("📋 备用节点: %1 个").arg(m_backupNodes.size()));
}

// Turns the entry into YAML text that fits behind the "  - " the caller writes. Null values are
// left out instead of being written as keys.
QString PreProxyService::formatProxyEntry(const Json &entry)
{
    Json copy = Json::object();
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (!it.value().is_null())
            copy[it.key()] = it.value();
    }
    QStringList lines = YamlWriter::writeText(copy).split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    // The first line follows the caller's dash and gets no indent. Later lines get four spaces,
    // the width of "  - ", so their keys line up with the first one and stay in the same list
    // item.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString &line = lines[i];
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (i > 0)
            line.prepend(QStringLiteral("    "));
    }
    return lines.join(QLatin1Char('\n'));
}

// The name is written unquoted, so it must be a plain YAML word such as GLOBAL. The entry under
// proxies must carry kEntryName too, or the group would point at a proxy that does not exist.
QStringList PreProxyService::selectGroupLines(const QString &name)
{
    return {QStringLiteral("  - name: ") + name,     QStringLiteral("    type: select"), QStringLiteral("    proxies:"),
            QStringLiteral("      - ") + kEntryName, QStringLiteral("      - DIRECT"),   QString()};
}

std::optional<QString> PreProxyService::buildConfigYaml(const ConfigInputs &inputs)
{
    if (inputs.nodes.isEmpty()) {
        log(QStringLiteral("⚠️ 无前置代理节点"));
        return std::nullopt;
    }
    const int port = inputs.mixedPort + 1;
    if (port < 1 || port > 65535) {
        log(QStringLiteral("❌ 前置代理端口无效: %1").arg(port));
        return std::nullopt;
    }
    // Without a secret any local process could steer the core.
    if (inputs.secret.isEmpty()) {
        log(QStringLiteral("❌ 控制器密钥未生成"));
        return std::nullopt;
    }
    // value_or evaluates its argument even when a current node is set, so first() depends on the
    // check for an empty list above.
    const PreProxyNode node = inputs.current.value_or(inputs.nodes.first());
    const QString entry = formatProxyEntry(node.toCoreProxyMap(kEntryName));

    const bool customProxyServers = inputs.dns.enabled && !inputs.dns.proxyServerNameservers.isEmpty();
    const QStringList proxyServers =
        customProxyServers ? inputs.dns.proxyServerNameservers : DnsDefaults::defaultNameservers();
    QStringList bootstrap;
    for (const QString &server : proxyServers) {
        if (!server.contains(QStringLiteral("://")))
            bootstrap << server;
    }
    if (bootstrap.isEmpty())
        bootstrap = DnsDefaults::bootstrapNameservers();
    // Custom name servers from the settings are not used here; only the proxy server list can be
    // customised.
    const QStringList &nameservers = DnsDefaults::defaultNameservers();

    log(QStringLiteral("📝 生成配置，节点: ") + node.type + QStringLiteral("://") + node.server
        + QStringLiteral(":%1").arg(node.port));
    log(QStringLiteral("📝 端口: %1").arg(port));
    log(QStringLiteral("🌐 DNS: nameserver=%1 proxy-server-nameserver=%2 bootstrap=%3")
            .arg(nameservers.size())
            .arg(proxyServers.size())
            .arg(bootstrap.size()));

    // Some elements, such as the proxy entry, may span several lines, so each must already carry
    // the indent for its place. The controller listens on loopback only, and the secret is quoted
    // so that its characters cannot be read as YAML syntax.
    QStringList lines = {
        QStringLiteral("# 前置代理配置 - 桌面 HTTP 代理模式"),
        QString(),
        QStringLiteral("mixed-port: %1").arg(port),
        QStringLiteral("external-controller: 127.0.0.1:%1").arg(inputs.controllerPort),
        QStringLiteral("secret: ") + yamlQuote(inputs.secret),
        QStringLiteral("allow-lan: false"),
        QStringLiteral("mode: global"),
        QStringLiteral("log-level: info"),
        QString(),
        QStringLiteral("dns:"),
        QStringLiteral("  enable: true"),
        QStringLiteral("  listen: ") + DnsDefaults::kListen,
        QStringLiteral("  default-nameserver:"),
        yamlListEntries(bootstrap),
        QStringLiteral("  nameserver:"),
        yamlListEntries(nameservers),
        QStringLiteral("  proxy-server-nameserver:"),
        yamlListEntries(proxyServers),
        QString(),
        QStringLiteral("proxies:"),
        QStringLiteral("  - ") + entry,
        QString(),
        QStringLiteral("proxy-groups:"),
    };
    // Global mode sends traffic through the GLOBAL group, and the catch-all rule names the same
    // group.
    lines << selectGroupLines(QStringLiteral("GLOBAL")) << QStringLiteral("rules:")
          << QStringLiteral("  - MATCH,GLOBAL");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace tamsel
