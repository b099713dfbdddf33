/*
 * Drives the home tab from the shared services and turns its taps into connection, loading and
 * navigation work. Nothing runs until start() has stored the services; it then watches the proxy,
 * the user and purchases, and begins the first load. The proxy's state is mirrored into members,
 * except that a running toggle owns the connected flag until it ends. The long work is in
 * coroutines, which take a Lifetime watch before suspending and test it before touching members
 * again, since the tab can be destroyed in between. Changes reach the view through one changed
 * signal.
 */
#include "screens/home/HomeScreenProvider.h"

#include "config/AppConfigService.h"
#include "connection/ConnectionFlags.h"
#include "connection/ProxyNode.h"
#include "connection/ProxyService.h"
#include "connection/ProxyServiceState.h"
#include "connection/ProxyStatePersistence.h"
#include "connection/SubscriptionService.h"
#include "l10n/S.h"
#include "net/v2board/AppEventBus.h"
#include "screens/UserProvider.h"
#include "screens/main/MainState.h"
#include "shell/Navigator.h"
#include "util/Async.h"
#include "util/Log.h"

#include <QDateTime>

#include <exception>
#include <limits>

namespace tamsel {
namespace {

const QString &autoNode()
{
    return ProxyServiceState::kAutoSelectNode;
}

void log(const QString &text)
{
    appLog(QStringLiteral("[HomeScreenProvider] ") + text);
}

void screenLog(const QString &text)
{
    appLog(QStringLiteral("[HomeScreen] ") + text);
}

// The pointer must hold an exception, as rethrowing a null one is undefined. Whatever does not
// derive from std::exception gets a fixed text, so the result can go into a log line in either
// case.
QString errorOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The core's answer holds its map under "proxies"; tests hand the map itself.
const Json &groupMap(const Json &groups)
{
    // The result is a reference into the argument, so the caller's Json has to outlive it. A value
    // without an object under "proxies" comes back whole, and automaticGroupNow turns it down if
    // it is not an object.
    const auto it = groups.find("proxies");
    return it != groups.end() && it->is_object() ? *it : groups;
}

// Anything but a string gives an empty text, where a plain get would throw on a wrong type.
QString textOf(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

}  // namespace

HomeScreenProvider::HomeScreenProvider(QObject *parent) : QObject(parent), m_selectedNode(autoNode()) {}

HomeScreenProvider::~HomeScreenProvider()
{
    // Ended before the rest, so a coroutine that resumes later finds its watch dead and leaves the
    // members alone.
    m_life.end();
    QObject::disconnect(m_proxyWatch);
    QObject::disconnect(m_userWatch);
    // The event callback captures this and is known only by its id, so it has to be taken off the
    // bus here. An id of 0 counts as no subscription.
    if (m_services && m_eventSubscription)
        m_services->events.unsubscribe(m_eventSubscription);
}

void HomeScreenProvider::componentComplete()
{
    MainScreenContext *context = MainScreenContext::of(qmlEngine(this));
    // Without a context m_services stays null, and the tab's actions return early on that.
    if (!context) {
        screenLog(QStringLiteral("没有主页服务，页面不可用"));
        return;
    }
    start(*context);
}

void HomeScreenProvider::start(MainScreenContext &context)
{
    // m_services doubles as the started mark. A second pass would subscribe again and overwrite
    // the first event id, which the destructor could then no longer release.
    if (m_services)
        return;
    m_services = &context.services;
    ProxyService &proxy = m_services->proxy;
    // Both are read before the watch is connected, so the first change is compared with the real
    // state and the end of a delay test already under way is still noticed.
    m_isConnected = proxy.isRunning();
    m_wasDelayTesting = proxy.isDelayTesting();
    // The order matters: the first call brings m_isConnected in line and notifies, so the second
    // finds no difference and queues no extra notification.
    m_proxyWatch = QObject::connect(&proxy, &ProxyService::changed, this, [this] {
        onProxyServiceChanged();
        syncConnectedFromStatus(m_services->proxy.isRunning());
    });
    // Getters such as planId and warningText read straight from the user, so a change there is
    // passed on as this object's own.
    m_userWatch = QObject::connect(&m_services->user, &UserProvider::changed, this, [this] { notifyIfAlive(); });
    m_eventSubscription = m_services->events.subscribe([this](const AppEvent &event) {
        if (event.type != SubscriptionEventType::purchased)
            return;
        log(QStringLiteral("收到套餐购买事件，刷新订阅..."));
        runDetached(loadSubscription(true), QStringLiteral("[HomeScreenProvider] 购买后刷新订阅失败: "));
        runDetached(refreshUserInfo(), QStringLiteral("[HomeScreen] 刷新用户信息失败: "));
    });
    runDetached(loadSubscription(false), QStringLiteral("[HomeScreenProvider] 订阅加载异常: "));
}

void HomeScreenProvider::firstFrameShown()
{
    if (!m_services)
        return;
    runDetached(refreshUserInfo(), QStringLiteral("[HomeScreen] 刷新用户信息失败: "));
    // A manually chosen node needs no resolving, and without a connection the name is left to the
    // load's delay test.
    if (m_services->proxy.isRunning() && m_selectedNode == autoNode())
        runDetached(refreshAutoSelectedNode(), QStringLiteral("[HomeScreenProvider] 获取自动选择节点失败: "));
}

void HomeScreenProvider::notifyIfAlive()
{
    emit changed();
}

// --- Mirroring the connection ---

void HomeScreenProvider::onProxyServiceChanged()
{
    ProxyService &proxy = m_services->proxy;
    const bool running = proxy.isRunning();
    // While a toggle runs its result decides the connected flag, so a change of the running state
    // is passed over here. A new node is taken over even then.
    const bool statusChanged = running != m_isConnected && !m_isBusy;
    const bool nodeChanged = proxy.selectedNode() != m_selectedNode;
    if (statusChanged || nodeChanged) {
        if (statusChanged)
            m_isConnected = running;
        if (nodeChanged) {
            m_selectedNode = proxy.selectedNode();
            // The resolved name belongs to the automatic choice and would be stale beside a manual
            // one.
            if (m_selectedNode != autoNode())
                m_autoSelectedNode.reset();
        }
        notifyIfAlive();
    }
    if (running && m_selectedNode == autoNode())
        runDetached(refreshAutoSelectedNode(), QStringLiteral("[HomeScreenProvider] 获取自动选择节点失败: "));
    const bool testing = proxy.isDelayTesting();
    // The step from testing to not testing marks a finished delay test. When nothing is running,
    // this is the branch that picks up the new results, as the one above needs a connection.
    if (m_wasDelayTesting && !testing && m_selectedNode == autoNode())
        runDetached(refreshAutoSelectedNode(), QStringLiteral("[HomeScreenProvider] 获取自动选择节点失败: "));
    m_wasDelayTesting = testing;
}

void HomeScreenProvider::syncConnectedFromStatus(bool running)
{
    // The optional starts empty, so the first status passes whatever it is. After that only a flip
    // does: true, true, false acts on the first and the third.
    if (m_lastSeenRunning && *m_lastSeenRunning == running)
        return;
    // Recorded even while busy, so repeating a status seen during a toggle does not act later; the
    // toggle sets the flag itself.
    m_lastSeenRunning = running;
    if (running != m_isConnected && !m_isBusy) {
        m_isConnected = running;
        // Told after the change that caused it, on the next turn.
        QMetaObject::invokeMethod(this, &HomeScreenProvider::notifyIfAlive, Qt::QueuedConnection);
    }
}

void HomeScreenProvider::syncSelectedNode()
{
    // Used when the node page closes without a result map: the proxy's selection then stands.
    m_selectedNode = m_services->proxy.selectedNode();
    notifyIfAlive();
    if (m_selectedNode == autoNode())
        runDetached(refreshAutoSelectedNode(), QStringLiteral("[HomeScreenProvider] 获取自动选择节点失败: "));
}

void HomeScreenProvider::applyNodeSelectionResult(const QVariantMap &result)
{
    // A refresh on the page hands back the new node list: the count, the next
    // connect and the next node page go by it.
    const QVariant subscription = result.value(QStringLiteral("subscription"));
    // Only a value of exactly this type replaces the list. A missing key gives an invalid variant,
    // which keeps the nodes already held.
    if (subscription.metaType() == QMetaType::fromType<Subscription>())
        m_subscription = subscription.value<Subscription>();
    // The proxy's selection is the starting point, and a "node" in the result overrides it. A
    // result with only a new subscription therefore still ends with a current selection.
    m_selectedNode = m_services->proxy.selectedNode();
    const QVariant node = result.value(QStringLiteral("node"));
    if (node.isValid() && !node.isNull()) {
        m_selectedNode = node.toString();
        if (m_selectedNode != autoNode())
            m_autoSelectedNode.reset();
    }
    notifyIfAlive();
    if (m_selectedNode == autoNode())
        runDetached(refreshAutoSelectedNode(), QStringLiteral("[HomeScreenProvider] 获取自动选择节点失败: "));
    else
        m_autoSelectedNode.reset();
}

void HomeScreenProvider::markFirstInitDone()
{
    // The flag goes one way and notifies once, because showsNode and the traffic banner depend on
    // it.
    if (!m_isFirstInit)
        return;
    m_isFirstInit = false;
    notifyIfAlive();
    log(QStringLiteral("首次初始化完成"));
}

// --- The subscription ---

QCoro::Task<> HomeScreenProvider::loadSubscription(bool force)
{
    if (!m_services)
        co_return;
    // Only a list with nodes spares the fetch; an empty one is fetched again even without force.
    if (m_subscription && !m_subscription->nodes.isEmpty() && !force)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    MainScreenContext::Services &s = *m_services;
    try {
        // Only the memory: the stored copy stays for when the panel cannot be reached.
        if (force)
            s.subscriptions.clearMemory();
        Subscription fetched = co_await s.subscriptions.fetchSubscription();
        if (!watch.alive())
            co_return;
        // An answer from the panel ends the row of failures, even when its list turns out empty.
        m_failureCount = 0;
        if (fetched.nodes.isEmpty()) {
            // An empty list clears the selection here and in the proxy. The subscription is
            // dropped too, so the next unforced load fetches again and the connect button does
            // nothing meanwhile.
            m_selectedNode.clear();
            co_await s.proxy.selectNode(QString());
            if (!watch.alive())
                co_return;
            m_subscription.reset();
            m_isLoading = false;
            notifyIfAlive();
            log(QStringLiteral("节点列表为空，不缓存订阅"));
            co_return;
        }
        m_subscription = fetched;
        m_isLoading = false;
        if (s.flags.rememberLastNode) {
            const QString last = s.proxy.selectedNode();
            // The automatic choice is not an entry of the node list, so it is accepted without a
            // search.
            bool restorable = last == autoNode();
            bool placeholder = false;
            if (!restorable) {
                for (const ProxyNode &node : fetched.nodes) {
                    // The first node of that name decides. A placeholder entry matches but cannot
                    // be restored, and the flag keeps that case apart from a vanished node for the
                    // log.
                    if (node.name == last) {
                        placeholder = isPlaceholderNode(node.server, Json(node.port));
                        restorable = !placeholder;
                        break;
                    }
                }
            }
            // No selectNode call is needed here, since the name came from the proxy. An empty name
            // takes the other branch and falls back without the log line.
            if (!last.isEmpty() && restorable) {
                m_selectedNode = last;
                log(QStringLiteral("恢复上次选择的节点: ") + last);
            } else {
                // Set before the await, so if the proxy reports the change meanwhile,
                // onProxyServiceChanged finds both names equal.
                m_selectedNode = autoNode();
                co_await s.proxy.selectNode(autoNode());
                if (!watch.alive())
                    co_return;
                if (!last.isEmpty())
                    log(QStringLiteral("上次节点 ") + last + u' '
                        + (placeholder ? QStringLiteral("是信息占位节点") : QStringLiteral("已不存在"))
                        + QStringLiteral("，回退到自动选择"));
            }
        } else {
            m_selectedNode = autoNode();
            co_await s.proxy.selectNode(autoNode());
            if (!watch.alive())
                co_return;
        }
        if (m_selectedNode != autoNode())
            m_autoSelectedNode.reset();
        notifyIfAlive();
        log(QStringLiteral("成功加载 ") + QString::number(fetched.nodes.size()) + QStringLiteral(" 个节点"));
        // The core's pre-start is part of the load: whoever awaits the load sees it
        // end, and nothing of it is left running once the load has been awaited.
        // Its failure is logged, never counted as a failed load.
        ProxyService &proxy = s.proxy;
        // The inner try keeps these errors from the outer catch, which would raise the failure
        // count. Between the two awaits only locals and services are used, so the watch is not
        // tested until the tray step.
        QString preStartFailure;
        try {
            // The answer is not acted on: the delays are tested after a false too, and only an
            // exception skips them.
            const bool ready = co_await proxy.ensureCoreReady(fetched);
            (void)ready;
            co_await proxy.testAllDelays(fetched.nodes, true);
        } catch (...) {
            preStartFailure = errorOf(std::current_exception());
        }
        if (!preStartFailure.isEmpty())
            appLog(QStringLiteral("[HomeScreenProvider] 内核预启动失败: ") + preStartFailure);
        // The tray's node menu follows, once the core knows the nodes.
        if (watch.alive() && s.refreshTrayNodes)
            s.refreshTrayNodes();
    } catch (...) {
        const QString error = errorOf(std::current_exception());
        if (!watch.alive())
            co_return;
        // Counts failures in a row, as a successful fetch sets it back to 0. When the fetch itself
        // throws, m_subscription is untouched and an earlier list stays usable.
        ++m_failureCount;
        log(QStringLiteral("订阅加载失败，失败次数: ") + QString::number(m_failureCount) + QStringLiteral(", ")
            + error);
        m_isLoading = false;
        notifyIfAlive();
        onLoadFailed(m_failureCount);
    }
}

void HomeScreenProvider::onLoadFailed(int count)
{
    // A first failure only gives the toast; a count of 2 brings the offer. With fetching through
    // the proxy already on there is nothing left to offer, so even a count of 5 gives the toast.
    if (count < 2 || m_services->flags.fetchSubscriptionViaProxy) {
        toast(m_services->texts().nodeLoadingFailed());
        return;
    }
    emit proxyFetchOffered();
}

void HomeScreenProvider::acceptProxyFetch()
{
    runDetached(proxyFetchAccepted(), QStringLiteral("[HomeScreen] 代理拉取订阅失败: "));
}

QCoro::Task<> HomeScreenProvider::proxyFetchAccepted()
{
    if (!m_services)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    // Awaited before the reload, so the new fetch does not start while the setting is still being
    // changed.
    co_await setFetchSubscriptionViaProxy(m_services->storage, m_services->flags, true);
    if (!watch.alive())
        co_return;
    screenLog(QStringLiteral("用户开启了代理拉取订阅，重新加载..."));
    toast(m_services->texts().enabledReloading());
    // From 2 back to 0, so a reload that fails again counts as 1 and gives a toast.
    resetFailureCount();
    co_await loadSubscription(true);
}

// --- The automatic choice ---

std::optional<QString> HomeScreenProvider::fastestNode(const DelayResults &results)
{
    int best = std::numeric_limits<int>::max();
    std::optional<QString> pick;
    for (const DelayResults::Entry &entry : results.entries()) {
        // Delays of 0 or less are no measurement. The strict comparison keeps the earlier of equal
        // nodes: with 120, 0, 80, 80 the pick moves from the first to the third and stays there.
        // Without a usable delay the result is empty.
        if (entry.delay > 0 && entry.delay < best) {
            best = entry.delay;
            pick = entry.name;
        }
    }
    return pick;
}

std::optional<QString> HomeScreenProvider::automaticGroupNow(const Json &groups)
{
    const Json &map = groupMap(groups);
    if (!map.is_object())
        return std::nullopt;
    // Points into the caller's Json. Once set, the loop conditions turn the later passes into
    // no-ops, so a match by name beats one by type, and that beats the word list.
    const Json *found = nullptr;
    for (auto it = map.begin(); it != map.end() && !found; ++it) {
        if (QString::fromStdString(it.key()).contains(autoNode()))
            found = &it.value();
    }
    for (auto it = map.begin(); it != map.end() && !found; ++it) {
        const QString type = it->is_object() ? textOf(it->value("type", Json())).toLower() : QString();
        if (type == QLatin1String("url-test") || type == QLatin1String("urltest") || type == QLatin1String("fallback"))
            found = &it.value();
    }
    // The words are tried in order of preference, each over the whole map. With groups "Proxy" and
    // "GLOBAL" both holding a "now", "GLOBAL" wins wherever it stands in the map.
    for (const char *word : {"🔰国外流量", "国外流量", "GLOBAL", "Proxy", "代理"}) {
        for (auto it = map.begin(); it != map.end() && !found; ++it) {
            if (QString::fromStdString(it.key()).contains(QString::fromUtf8(word)) && it->is_object()
                && it->contains("now"))
                found = &it.value();
        }
    }
    if (!found || !found->is_object())
        return std::nullopt;
    // The first two passes do not ask for a "now", so a group found there without one ends in no
    // result; the search does not go on to the next candidate.
    const QString now = textOf(found->value("now", Json()));
    if (now.isEmpty())
        return std::nullopt;
    return now;
}

QCoro::Task<> HomeScreenProvider::refreshAutoSelectedNode()
{
    if (!m_services)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    try {
        // Measured delays come first and need no question to the core. The groups are asked for
        // only when no node has a delay above 0.
        if (const std::optional<QString> fastest = fastestNode(m_services->proxy.delayResults())) {
            // While connected this runs per delay result: the home tab hears only of a new node.
            if (fastest != m_autoSelectedNode) {
                m_autoSelectedNode = fastest;
                notifyIfAlive();
            }
            co_return;
        }
        const Json groups = co_await m_services->proxy.getGroups();
        if (!watch.alive())
            co_return;
        if (const std::optional<QString> now = automaticGroupNow(groups)) {
            m_autoSelectedNode = now;
            notifyIfAlive();
        }
    } catch (...) {
        // Errors end here and the last resolved name stays. Only the log is used, so this needs no
        // watch test.
        log(QStringLiteral("获取自动选择节点失败: ") + errorOf(std::current_exception()));
    }
}

// --- Connecting ---

QCoro::Task<bool> HomeScreenProvider::toggleConnection(Subscription subscription)
{
    // False here means nothing was started. The flag is set before the first suspension, so a
    // second call cannot slip in between.
    if (m_isBusy || !m_services)
        co_return false;
    const Lifetime::Watch watch = m_life.watch();
    ProxyService &proxy = m_services->proxy;
    // Read once, because the proxy's state changes during the work. It picks the direction, the
    // chip's wording and the final connected flag.
    const bool wasRunning = proxy.isRunning();
    m_isBusy = true;
    m_wasConnected = wasRunning;
    notifyIfAlive();
    const qint64 started = m_services->clock.nowMs();
    bool answer = false;
    std::exception_ptr error;
    try {
        answer = wasRunning ? co_await proxy.disconnect() : co_await proxy.connect(std::move(subscription));
        if (!watch.alive())
            co_return answer;
        // Keeps the busy state visible for at least kMinimumBusy: an answer after 300 ms waits
        // another 700, one after 1200 ms does not wait. An exception skips the wait.
        const qint64 elapsed = m_services->clock.nowMs() - started;
        if (elapsed < kMinimumBusy.count())
            co_await m_services->clock.sleep(Millis(kMinimumBusy.count() - elapsed));
        if (!watch.alive())
            co_return answer;
        if (answer) {
            // Set while still busy, so the button and chip keep their busy look until the flag
            // below drops. A false answer leaves the connected flag as it was.
            m_isConnected = !wasRunning;
            notifyIfAlive();
        }
    } catch (...) {
        // Held back so that the busy state is cleared before the caller hears of the error;
        // otherwise the button would stay blocked.
        error = std::current_exception();
    }
    // With the provider gone, a held error is dropped and the answer so far is returned.
    if (!watch.alive())
        co_return answer;
    m_isBusy = false;
    m_wasConnected = false;
    notifyIfAlive();
    if (error)
        std::rethrow_exception(error);
    co_return answer;
}

void HomeScreenProvider::tapConnect()
{
    runDetached(connectTapped(), QStringLiteral("[HomeScreen] 连接切换失败: "));
}

QCoro::Task<> HomeScreenProvider::connectTapped()
{
    if (!m_services || m_isBusy || !m_subscription)
        co_return;
    const UserProvider &user = m_services->user;
    // The gate closes only on settled knowledge. During the first set-up, a running refresh or a
    // network error the user's state is uncertain, and the attempt goes ahead.
    if (!m_isFirstInit && !user.isLoading() && !user.hasNetworkError() && !user.hasValidSubscription()) {
        toast(user.statusMessage().value_or(m_services->texts().pleasePurchasePlan()));
        // Used-up traffic with a reset on sale leads to the reset, other cases to the shop. With
        // the shop disabled the toast is all there is.
        if (user.subscriptionStatus() == SubscriptionStatus::trafficExhausted && m_services->config.isShopEnabled()
            && resetPriceAvailable())
            openResetTraffic();
        else if (m_services->config.isShopEnabled())
            goToShop();
        co_return;
    }
    const Lifetime::Watch watch = m_life.watch();
    bool ok = false;
    try {
        // The toggle gets its own copy, as a reload may replace or drop m_subscription while it is
        // suspended.
        ok = co_await toggleConnection(*m_subscription);
    } catch (...) {
        // What the toggle passes on ends here: an escaping error would end the process.
        screenLog(QStringLiteral("切换连接失败: ") + errorOf(std::current_exception()));
        ok = false;
    }
    // A refused switch and a thrown error both arrive as false and share one toast.
    if (!ok && watch.alive())
        toast(m_services->texts().networkConnectionFailed());
}

// --- The node page and the shop ---

void HomeScreenProvider::openNodeSelection()
{
    runDetached(nodeSelection(), QStringLiteral("[HomeScreen] 打开节点选择失败: "));
}

QCoro::Task<> HomeScreenProvider::nodeSelection()
{
    if (!m_services)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    const UserProvider &user = m_services->user;
    const bool valid = user.hasValidSubscription();
    if (m_subscription && !m_subscription->nodes.isEmpty()) {
        // On a V3board panel the page opens even without a valid subscription; elsewhere such a
        // user is sent to the shop.
        if (valid || user.isV3boardPanel()) {
            // Named: g++ 12 mishandles a braced temporary inside co_await.
            QVariantMap properties;
            properties.insert(QStringLiteral("home"), QVariant::fromValue<QObject *>(this));
            auto pushed = m_services->navigator.push(kNodeRoute, std::move(properties));
            // Suspended for as long as the page is open, so the tab itself may be gone by the time
            // a result arrives.
            const QVariant result = co_await std::move(pushed);
            if (!watch.alive())
                co_return;
            // Only a map carries a choice. Any other result, such as an invalid variant, falls
            // back to the proxy's selection.
            if (result.typeId() == QMetaType::QVariantMap)
                applyNodeSelectionResult(result.toMap());
            else
                syncSelectedNode();
            co_return;
        }
        toast(user.statusMessage().value_or(m_services->texts().pleasePurchasePlan()));
        goToShop();
        co_return;
    }
    // Comes before the check for a valid plan, because after a network error the user's data says
    // little. The forced reload runs detached and reports its own failure.
    if (user.hasNetworkError()) {
        toast(m_services->texts().reloadingNodes());
        runDetached(loadSubscription(true), QStringLiteral("[HomeScreenProvider] 订阅加载异常: "));
        co_return;
    }
    if (valid) {
        toast(m_services->texts().nowLoading());
        // No nodes are held at this point, so the load fetches even without force.
        co_await loadSubscription(false);
        co_return;
    }
    goToShop();
}

void HomeScreenProvider::setMainState(MainState *state)
{
    if (m_main == state)
        return;
    m_main = state;
    emit mainStateChanged();
}

void HomeScreenProvider::goToShop()
{
    // A QPointer, so it is null both outside a main screen and after that screen is destroyed; the
    // jump then does nothing.
    if (m_main)
        m_main->switchTab(1);
}

void HomeScreenProvider::openResetTraffic()
{
    if (m_main)
        m_main->openResetTraffic();
}

void HomeScreenProvider::tapWarning()
{
    // Tested again here, since the call can come from QML when no banner shows, and
    // resetPriceAvailable needs the services.
    if (!m_services || !warningTappable())
        return;
    if (resetPriceAvailable())
        openResetTraffic();
    else
        goToShop();
}

QCoro::Task<> HomeScreenProvider::refreshUserInfo()
{
    if (!m_services)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    try {
        co_await m_services->user.fetchUserInfo();
        if (watch.alive())
            screenLog(QStringLiteral("用户信息已刷新"));
    } catch (...) {
        screenLog(QStringLiteral("刷新用户信息失败: ") + errorOf(std::current_exception()));
    }
    // Reached after a failed refresh too. Otherwise one network error would leave the tab in its
    // first set-up, with the subscription gate open and the banner hidden.
    if (watch.alive())
        markFirstInitDone();
}

void HomeScreenProvider::toast(const QString &text)
{
    emit message(text, kToastMs);
}

// --- What the tab shows ---

QString HomeScreenProvider::buttonState() const
{
    if (m_isBusy)
        return QStringLiteral("busy");
    return m_isConnected ? QStringLiteral("connected") : QStringLiteral("idle");
}

bool HomeScreenProvider::showsNode() const
{
    // A refresh or the first set-up counts like a valid subscription, so the card does not vanish
    // while the user's state is still unknown.
    return m_subscription && !m_subscription->nodes.isEmpty() && !m_selectedNode.isEmpty()
           && (hasValidSubscription() || isUserLoading() || m_isFirstInit);
}

QString HomeScreenProvider::modeLabel() const
{
    return m_services ? m_services->proxy.selectedMode() : ProxyServiceState::kRuleModeLabel;
}

QVariant HomeScreenProvider::planId() const
{
    // The panel's 0 is no plan, as its null is.
    if (!m_services || !m_services->user.user() || m_services->user.user()->planId.value_or(0) == 0)
        return {};
    // The test above rules out an empty id, so the optional can be read directly.
    return QVariant::fromValue<qint64>(*m_services->user.user()->planId);
}

bool HomeScreenProvider::isUserLoading() const
{
    return m_services && m_services->user.isLoading();
}

bool HomeScreenProvider::hasValidSubscription() const
{
    return m_services && m_services->user.hasValidSubscription();
}

bool HomeScreenProvider::resetPriceAvailable() const
{
    // Reads m_services without a test, so callers have to make sure of it first. A missing plan or
    // price counts as 0, which means no reset is on sale.
    const std::optional<SubscribeInfo> &info = m_services->user.subscribeInfo();
    return info && info->plan && info->plan->resetPrice.value_or(0) > 0;
}

bool HomeScreenProvider::trafficUsedUp() const
{
    if (!m_services || m_isFirstInit || m_services->user.isLoading() || !m_services->user.user())
        return false;
    const User &user = *m_services->user.user();
    // An allowance of 0 never counts as used up. With an allowance of 100 the banner shows at a
    // remainder of 0 or below, but not at 1.
    return user.transferEnable > 0 && user.remainingTraffic() < 1;
}

QString HomeScreenProvider::warningText() const
{
    if (!trafficUsedUp())
        return {};
    const S &texts = m_services->texts();
    if (!m_services->config.isShopEnabled())
        return texts.trafficExhaustedContactSupport();
    return resetPriceAvailable() ? texts.trafficExhaustedPurchaseReset() : texts.trafficExhaustedUpgradePlan();
}

bool HomeScreenProvider::warningTappable() const
{
    // The order matters: trafficUsedUp is false without services, so the config is read only when
    // they exist.
    return trafficUsedUp() && m_services->config.isShopEnabled();
}

Json HomeScreenProvider::toJson() const
{
    Json j = Json::object();
    j["isConnected"] = m_isConnected;
    j["isBusy"] = m_isBusy;
    j["selectedNode"] = m_selectedNode.toStdString();
    j["autoSelectedNode"] = m_autoSelectedNode ? Json(m_autoSelectedNode->toStdString()) : Json(nullptr);
    // Null without a subscription, where the nodeCount property gives -1.
    j["nodeCount"] = m_subscription ? Json(m_subscription->nodes.size()) : Json(nullptr);
    // The chip: a running switch wins, and tells a disconnect from a connect.
    j["chip"] =
        m_isBusy ? (m_wasConnected ? "disconnecting" : "connecting") : (m_isConnected ? "connected" : "disconnected");
    j["button"] = buttonState().toStdString();
    return j;
}

}  // namespace tamsel
