/*
 * Drives the core on behalf of the connection: starts it with a configuration, waits until its API
 * has loaded enough proxies, applies mode and node, and stores the user's choice. Commands go
 * through the controller, which mostly answers with text, while readiness and liveness are read
 * through the API client. Starting the core, applying a mode and setting a node report failure by
 * throwing; the polling methods turn failed requests into false, and saving only logs. Mode and
 * node changes both look up the main group first, since the automatic choice has to be resolved to
 * an actual group.
 */
#include "connection/ProxySystemManager.h"

#include "connection/ProxyGroupManager.h"
#include "connection/ProxyServiceState.h"
#include "core/CoreApiClient.h"
#include "core/CoreController.h"
#include "core/CoreError.h"
#include "storage/SecureStorage.h"
#include "util/Log.h"
#include "util/Text.h"

#include <algorithm>
#include <stdexcept>

namespace tamsel {

namespace {

const QString kConnectionTag = QStringLiteral("[ProxyConnectionManager] ");
const QString kSystemTag = QStringLiteral("[ProxySystemManager] ");

}  // namespace

ProxySystemManager::ProxySystemManager(Dependencies deps)
    : m_state(deps.state), m_controller(deps.controller), m_api(deps.api), m_groups(deps.groups),
      m_storage(deps.storage), m_clock(deps.clock)
{}

ProxySystemManager::~ProxySystemManager()
{
    // Suspended polls hold a watch on this lifetime and return false once it has ended.
    m_life.end();
}

// Gives the smallest number of proxies that counts as loaded. Without nodes it is 2; up to four
// nodes, all are required; above that, half rounded down is enough. So 4 nodes need 4 entries, 5
// need 2 and 10 need 5.
int ProxySystemManager::expectedProxyCount(int nodeCount)
{
    if (nodeCount <= 0)
        return 2;
    if (nodeCount <= 4)
        return nodeCount;
    return nodeCount / 2;
}

Millis ProxySystemManager::apiReadyLimit(int nodeCount)
{
    return nodeCount > 0 ? Millis(30'000) : Millis(10'000);
}

Millis ProxySystemManager::nextApiPause(Millis pause)
{
    // Each pause grows by half, with fractions of a millisecond cut off: 225 becomes 337. The
    // clamp then keeps it between the first and the longest pause.
    const Millis next(qint64(double(pause.count()) * 1.5));
    return std::clamp(next, kFirstApiPause, kMaxApiPause);
}

QString ProxySystemManager::coreMode(const QString &modeLabel)
{
    if (modeLabel == ProxyServiceState::kGlobalModeLabel)
        return QStringLiteral("global");
    if (modeLabel == ProxyServiceState::kDirectModeLabel)
        return QStringLiteral("direct");
    // The rule label and any unknown text, such as a damaged stored value, end up here.
    return QStringLiteral("rule");
}

bool ProxySystemManager::isSuccessAnswer(const QString &answer)
{
    // Matches text instead of parsing JSON, hence the two spellings with and without a space:
    // {"code":0} and {"code": 0} pass, {"code":1} does not. An empty answer counts as success.
    return answer.isEmpty() || answer.contains(QLatin1String("\"code\":0"))
           || answer.contains(QLatin1String("\"code\": 0"));
}

QCoro::Task<bool> ProxySystemManager::isCoreRunning()
{
    const Lifetime::Watch watch = m_life.watch();
    QString failure;
    try {
        // Without a started controller the answer is no at once, with no request made and no
        // failure counted.
        if (!m_controller.isStarted())
            co_return false;
        try {
            const QString version = co_await m_api.getVersion(kLivenessLimit);
            if (!watch.alive())
                co_return false;
            if (version.isEmpty())
                co_return false;
            // Ends the run of failures, so that the next one is logged again.
            m_apiFailureCount = 0;
            co_return true;
        } catch (const std::exception &e) {
            failure = QStringLiteral("桌面平台 API 检查失败: ") + errorText(e);
        }
    } catch (const std::exception &e) {
        failure = QStringLiteral("检查Clash运行状态失败: ") + errorText(e);
    }
    if (!watch.alive())
        co_return false;
    // Only the first failure of a run is logged, as this check may be repeated often: three in a
    // row give one line, and after a success the next failure gives another. An empty version does
    // not count as a failure here.
    if (++m_apiFailureCount == 1)
        appLog(kConnectionTag + failure);
    co_return false;
}

QCoro::Task<bool> ProxySystemManager::waitForApiReady(int nodeCount)
{
    const Lifetime::Watch watch = m_life.watch();
    const int expected = expectedProxyCount(nodeCount);
    const Millis limit = apiReadyLimit(nodeCount);
    Clock &clock = m_clock;
    CoreApiClient &api = m_api;
    const qint64 start = clock.nowMs();
    Millis pause = kFirstApiPause;
    for (;;) {
        // Checked only before each attempt, so a request or pause already under way can pass the
        // limit. With nodes, an attempt begun after 29.9 s may still succeed beyond 30 s.
        if (clock.nowMs() - start >= limit.count()) {
            appLog(kConnectionTag + QStringLiteral("Clash API ready timeout (") + QString::number(limit.count() / 1000)
                   + QStringLiteral("s)"));
            co_return false;
        }
        try {
            const QString version = co_await api.getVersion(kApiRequestLimit);
            if (!watch.alive())
                co_return false;
            if (!version.isEmpty()) {
                const Json body = co_await api.getProxies(kApiRequestLimit);
                if (!watch.alive())
                    co_return false;
                const Json *proxies = member(body, "proxies");
                // An answering version request only shows that the API is up; the proxies may
                // still be loading. With 10 nodes the poll goes on until the object holds at least
                // 5 entries.
                if (proxies && proxies->is_object() && qsizetype(proxies->size()) >= expected) {
                    appLog(kConnectionTag + QStringLiteral("Clash API ready in ")
                           + QString::number(clock.nowMs() - start) + QStringLiteral("ms, ")
                           + QString::number(proxies->size()) + QStringLiteral(" proxies loaded (expected >= ")
                           + QString::number(expected) + QStringLiteral(")"));
                    co_return true;
                }
            }
        } catch (const std::exception &) {
            // Not up yet: try again after the pause.
        }
        if (!watch.alive())
            co_return false;
        // Both a failed request and a list that is still too short arrive here. The wait stands
        // after the handler because C++ does not allow co_await inside a catch block.
        co_await clock.sleep(pause);
        if (!watch.alive())
            co_return false;
        pause = nextApiPause(pause);
    }
}

QCoro::Task<> ProxySystemManager::startCoreAndListener(ConfigBytes config)
{
    try {
        appLog(kSystemTag + QStringLiteral("桌面平台: 启动核心进程..."));
        // The order matters: the process has to be up before it can be initialised, and the
        // configuration must be accepted before the listener is started.
        co_await m_controller.start();
        co_await m_controller.init();
        // Named: g++ 12 destroys a braced temporary inside a co_await expression twice.
        SetupConfigParams params{std::move(config)};
        const QString answer = co_await m_controller.setupConfig(std::move(params));
        // Here only an empty answer means success; any text is treated as the parse error, so
        // isSuccessAnswer does not fit.
        if (!answer.isEmpty())
            throw CoreError(QStringLiteral("Clash配置解析失败: ") + answer);
        const bool listening = co_await m_controller.startListener();
        appLog(kSystemTag + QStringLiteral("桌面平台: startListener 结果: ")
               + (listening ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (const std::exception &e) {
        appLog(kSystemTag + QStringLiteral("启动Clash核心失败: ") + errorText(e));
        // Logged here and passed on, so the caller learns that the start failed and has to react
        // itself.
        throw;
    }
}

QCoro::Task<ProxySystemManager::MainGroup> ProxySystemManager::mainGroup()
{
    try {
        Json groups = co_await m_groups.getGroups();
        // The name is looked up before the groups are moved into the result; afterwards the local
        // object no longer holds them.
        const std::optional<QString> name = ProxyGroupManager::findMainGroup(groups);
        // Named, like every braced value near a coroutine's suspension on g++ 12.
        MainGroup found{std::move(groups), name.value_or(kFallbackGroup)};
        co_return found;
    } catch (const std::exception &) {
        // Falls back to the built-in group name below.
    }
    // Callers get a usable name even when the groups cannot be read, but an empty object to
    // resolve the automatic choice from.
    MainGroup fallback{Json::object(), kFallbackGroup};
    co_return fallback;
}

QCoro::Task<> ProxySystemManager::applyMode(QString modeLabel)
{
    const QString mode = coreMode(modeLabel);
    const QString answer = co_await m_controller.setMode(mode);
    if (!isSuccessAnswer(answer))
        throw CoreError(answer);
    // The other modes need nothing further; only global mode sends traffic through the GLOBAL
    // group, whose selection is set below.
    if (mode != u"global")
        co_return;

    const MainGroup main = co_await mainGroup();
    const QString selected = m_state.selectedNode;
    const QString node =
        selected == ProxyServiceState::kAutoSelectNode ? ProxyGroupManager::resolveAutoGroup(main.groups) : selected;
    // The main group is tried first, so that later node changes inside it also take effect in
    // global mode; the node itself is second. Only an exception moves on to the next candidate,
    // and if both fail the mode change still stands.
    for (const QString &candidate : {main.name, node}) {
        if (candidate.isEmpty())
            continue;
        try {
            co_await m_controller.changeProxy(QStringLiteral("GLOBAL"), candidate);
            break;
        } catch (const std::exception &) {
            // The next candidate.
        }
    }
}

QCoro::Task<> ProxySystemManager::setNode(QString node)
{
    const MainGroup main = co_await mainGroup();
    // The automatic choice is a label for the user, not a name the core knows, so it is replaced
    // by the group found for it. Any other node is passed on unchanged.
    const QString target =
        node == ProxyServiceState::kAutoSelectNode ? ProxyGroupManager::resolveAutoGroup(main.groups) : node;
    appLog(kConnectionTag + QStringLiteral("设置节点: ") + node + QStringLiteral(" -> ") + target
           + QStringLiteral(" (组: ") + main.name + QStringLiteral(")"));
    const QString answer = co_await m_controller.changeProxy(main.name, target);
    appLog(kConnectionTag + QStringLiteral("设置节点结果: ") + answer);
    // Thrown so that a refused switch does not look like a success; the message names both group
    // and target. This method neither updates the shared state nor stores the node.
    if (!isSuccessAnswer(answer))
        throw CoreError(QStringLiteral("节点切换被内核拒绝（组=") + main.name + QStringLiteral(", 节点=") + target
                        + QStringLiteral("）：") + answer);
}

QCoro::Task<> ProxySystemManager::saveState()
{
    try {
        // Both values are copied before the first wait, so the stored pair belongs together even
        // if the user changes one during the writes.
        const QString node = m_state.selectedNode;
        const QString mode = m_state.modeLabel;
        SecureStorage &storage = m_storage;
        const bool nodeKept = co_await storage.write(kSelectedNodeKey, node);
        const bool modeKept = co_await storage.write(kSelectedModeKey, mode);
        // Turns a write that reports false into an exception, so it shares the log line below with
        // writes that throw. The second write is still attempted when the first returns false.
        if (!nodeKept || !modeKept)
            throw std::runtime_error("the secure store did not keep the value");
    } catch (const std::exception &e) {
        appLog(QStringLiteral("保存状态失败: ") + errorText(e));
    }
}

}  // namespace tamsel
