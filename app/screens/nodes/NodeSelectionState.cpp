/*
 * Runs the node selection page: it follows the proxy connection, loads the policy groups, resolves
 * the automatic choice and carries out picks, mode switches, delay tests and refreshes. Nothing
 * works before start() has stored the context, and startFromHome() is tried from both
 * componentComplete() and setHome(), since either may come last. User actions enter through plain
 * methods that start a detached coroutine. Such a coroutine can outlive the page, so it takes a
 * Lifetime watch before it first waits and asks it before touching members again. The page ends by
 * popping itself with a result map that carries its current subscription.
 */
#include "screens/nodes/NodeSelectionState.h"

#include "connection/CountryMatcher.h"
#include "connection/ProxyService.h"
#include "connection/ProxyServiceState.h"
#include "connection/SubscriptionService.h"
#include "l10n/S.h"
#include "screens/main/MainScreenContext.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[NodeSelection] ") + text);
}

const QString &autoNode()
{
    return ProxyServiceState::kAutoSelectNode;
}

// Lower case makes "Selector" and "selector" compare equal. An entry that is no object or has no
// type gives "", which matches none of the types looked for.
QString typeOf(const Json &entry)
{
    return entry.is_object() && entry.contains("type") ? textForm(entry["type"]).toLower() : QString();
}

// The core's answer holds its map under "proxies"; tests hand the map itself.
const Json &groupMap(const Json &groups)
{
    // The result refers into the argument, so the caller must keep that alive while it uses the
    // map.
    const auto it = groups.find("proxies");
    return it != groups.end() && it->is_object() ? *it : groups;
}

// The first list must match the whole name, the second only a part of it: "DIRECT" is hidden and
// "My DIRECT" is not, while a name with an emoji before one of the words is still hidden.
bool isHiddenGroup(const QString &name)
{
    static const QStringList exact = {QStringLiteral("GLOBAL"), QStringLiteral("DIRECT"), QStringLiteral("REJECT")};
    static const QStringList words = {
        QStringLiteral("自动选择"),   QStringLiteral("故障转移"), QStringLiteral("负载均衡"),
        QStringLiteral("香港节点"),   QStringLiteral("台湾节点"), QStringLiteral("日本节点"),
        QStringLiteral("新加坡节点"), QStringLiteral("美国节点"), QStringLiteral("其他节点")};
    if (exact.contains(name))
        return true;
    for (const QString &word : words) {
        if (name.contains(word))
            return true;
    }
    return false;
}

}  // namespace

NodeSelectionState::NodeSelectionState(QObject *parent) : QObject(parent) {}

NodeSelectionState::~NodeSelectionState()
{
    // Comes first, so that a coroutine still waiting finds the page gone when it resumes and
    // leaves the members alone.
    m_life.end();
    if (m_context)
        log(QStringLiteral("dispose() 被调用"));
    // QObject would drop these links itself, but only after this class's members are destroyed; a
    // signal in between would reach them.
    QObject::disconnect(m_proxyWatch);
    QObject::disconnect(m_themeWatch);
    // An open PPPoE offer ends while this state still stands.
    m_tun.reset();
}

void NodeSelectionState::componentComplete()
{
    // Set even when no context is found, as setHome() can call startFromHome() later and that asks
    // for the context again.
    m_completed = true;
    if (!MainScreenContext::of(qmlEngine(this))) {
        log(QStringLiteral("没有主页服务，页面不可用"));
        return;
    }
    startFromHome();
}

// Starts only when the component is complete and both the context and the home provider are there.
// Called too early it does nothing, and once m_context is set it does nothing again.
void NodeSelectionState::startFromHome()
{
    MainScreenContext *context = MainScreenContext::of(qmlEngine(this));
    if (m_context || !m_completed || !context || !m_home)
        return;
    Inputs inputs;
    if (m_home->subscription())
        inputs.subscription = *m_home->subscription();
    inputs.selectedNode = m_home->selectedNode();
    inputs.hasValidSubscription = m_home->hasValidSubscription();
    start(*context, std::move(inputs));
}

// The first call wins; a second would connect to the service twice and start the loads again.
void NodeSelectionState::start(MainScreenContext &context, Inputs inputs)
{
    if (m_context)
        return;
    m_context = &context;
    MainScreenContext::Services &s = context.services;
    ProxyService &proxy = s.proxy;
    m_subscription = std::move(inputs.subscription);
    m_hasValidSubscription = inputs.hasValidSubscription;
    // The connection's choice comes first. The home tab's is used only when the connection is on
    // automatic: if that says automatic and the home tab says "Tokyo 01", the page shows "Tokyo
    // 01".
    m_selectedNode = proxy.selectedNode();
    m_mode = proxy.selectedMode();
    // The home tab may know a concrete node the connection does not hold yet.
    if (m_selectedNode == autoNode() && inputs.selectedNode != autoNode())
        m_selectedNode = inputs.selectedNode;
    // Starting values for the comparisons in onProxyServiceChanged(), taken before connecting, so
    // that a run already under way is seen to end.
    m_wasDelayTesting = proxy.isDelayTesting();
    m_wasDelayTestEnabled = proxy.delays().settings().delayTestConfig().enabled;
    m_tun = std::make_unique<TunControls>(TunControls::Dependencies{proxy, s.detectPppoe, s.reportError});
    m_proxyWatch = QObject::connect(&proxy, &ProxyService::changed, this, [this] { onProxyServiceChanged(); });
    emit homeChanged();
    emit subscriptionChanged();
    emit changed();
    // Both loads start once the signals are out, so the page can draw first with what is known and
    // fill in the rest as answers arrive.
    runDetached(resolveAutoSelectedNode(), QStringLiteral("[NodeSelection] 获取自动选择节点失败: "));
    runDetached(loadGroups(), QStringLiteral("[NodeSelection] 加载策略组失败: "));
}

// Once the page has started, a new home provider is only stored and announced; the inputs are not
// read from it again.
void NodeSelectionState::setHome(HomeScreenProvider *home)
{
    if (m_home == home)
        return;
    m_home = home;
    emit homeChanged();
    startFromHome();
}

void NodeSelectionState::setTheme(Theme *theme)
{
    if (m_theme == theme)
        return;
    QObject::disconnect(m_themeWatch);
    m_theme = theme;
    // Passes the theme's signal straight on as changed, because colours such as modeColor() are
    // worked out at each read and would otherwise stay old on the page.
    if (theme)
        m_themeWatch = QObject::connect(theme, &Theme::changed, this, &NodeSelectionState::changed);
    emit changed();
}

// Null until start() has run, so bindings must cope with null.
ProxyService *NodeSelectionState::proxyService() const
{
    return m_context ? &m_context->services.proxy : nullptr;
}

// --- Following the connection ---

void NodeSelectionState::onProxyServiceChanged()
{
    log(QStringLiteral("_onProxyServiceChanged called, mounted=true"));
    // Needs no null check: only start() makes this connection, after it has set m_context.
    ProxyService &proxy = m_context->services.proxy;
    bool moved = false;
    // A switch made on this page has set m_mode already, so the service's echo of the same label
    // counts as no move.
    if (proxy.selectedMode() != m_mode) {
        log(QStringLiteral("_onProxyServiceChanged: 同步模式 ") + m_mode + QStringLiteral(" -> ")
            + proxy.selectedMode());
        m_mode = proxy.selectedMode();
        moved = true;
    }
    if (proxy.selectedNode() != m_selectedNode) {
        log(QStringLiteral("_onProxyServiceChanged: 同步节点 ") + m_selectedNode + QStringLiteral(" -> ")
            + proxy.selectedNode());
        m_selectedNode = proxy.selectedNode();
        moved = true;
    }
    const bool testing = proxy.isDelayTesting();
    // Acts only on the step from testing to not testing. That is when fresh delays are complete
    // and the fastest node may have changed.
    if (m_wasDelayTesting && !testing) {
        log(QStringLiteral("延迟测试完成，更新自动选择的节点..."));
        runDetached(resolveAutoSelectedNode(), QStringLiteral("[NodeSelection] 获取自动选择节点失败: "));
    }
    moved = moved || testing != m_wasDelayTesting;
    m_wasDelayTesting = testing;
    const bool testEnabled = delayTestEnabled();
    moved = moved || testEnabled != m_wasDelayTestEnabled;
    m_wasDelayTestEnabled = testEnabled;
    // A delay result alone changes none of these: every binding of the page
    // would be evaluated again per result of a run.
    if (moved)
        emit changed();
}

// --- The groups ---

QList<ProxyGroupEntry> NodeSelectionState::groupsFromCore(const Json &groups, const GroupSelections &saved)
{
    QList<ProxyGroupEntry> list;
    const Json &map = groupMap(groups);
    if (!map.is_object())
        return list;
    // The service's own choice of the main group: the core sorts its map by
    // name, so the first selector would often be GLOBAL.
    const std::optional<QString> mainName = ProxyService::findMainGroup(map);
    // Stays empty when the main group is not in the map or has no "now"; entries that point at the
    // main group then keep its name.
    std::optional<QString> mainNow;
    if (mainName) {
        const auto it = map.find(mainName->toStdString());
        if (it != map.end() && it->is_object() && it->contains("now"))
            mainNow = textForm((*it)["now"]);
    }
    for (auto it = map.begin(); it != map.end(); ++it) {
        const Json &value = it.value();
        if (!value.is_object())
            continue;
        // The type is written in two ways, and both mean a group whose member the user picks.
        // Groups that choose by themselves are left out.
        const QString type = typeOf(value);
        if (type != QLatin1String("selector") && type != QLatin1String("select"))
            continue;
        const QString name = QString::fromStdString(it.key());
        if ((mainName && name == *mainName) || isHiddenGroup(name))
            continue;
        ProxyGroupEntry entry;
        entry.name = name;
        if (value.contains("all") && value["all"].is_array()) {
            for (const Json &member : value["all"])
                entry.all << textForm(member);
        }
        entry.now = value.contains("now") ? textForm(value["now"]) : QString();
        // The main group is not listed, so it is no choice in other groups either. With main
        // "Proxy" on "Tokyo 01", a group with members "Proxy" and "Tokyo 01" that is set to
        // "Proxy" ends with the single member "Tokyo 01", shown as chosen.
        if (mainName) {
            entry.all.removeOne(*mainName);
            if (entry.now == *mainName && mainNow)
                entry.now = *mainNow;
        }
        // Checked after the removal above: a group whose single member was the main group has
        // nothing left to choose and is dropped.
        if (entry.all.isEmpty())
            continue;
        list << entry;
    }
    // Comes last, so a saved choice wins over what the core reports as current.
    applySelections(list, saved);
    return list;
}

// A saved member that the group no longer has is ignored and the current one stays. If a group is
// saved twice, the last member it still has wins.
void NodeSelectionState::applySelections(QList<ProxyGroupEntry> &groups, const GroupSelections &saved)
{
    for (ProxyGroupEntry &group : groups) {
        for (const auto &[name, member] : saved) {
            if (name == group.name && group.all.contains(member))
                group.now = member;
        }
    }
}

// The flag is also the lock of loadGroups(): while it is set, a further load returns at once.
void NodeSelectionState::setLoadingGroups(bool loading)
{
    if (m_isLoadingGroups == loading)
        return;
    m_isLoadingGroups = loading;
    emit changed();
}

// Asks the core first and falls back to the cached groups when the answer is empty or a step
// throws. Each way out on a living page clears the loading flag; when the page is gone, it returns
// without touching it. A call during a running load is dropped, not queued.
QCoro::Task<> NodeSelectionState::loadGroups()
{
    if (!m_context || m_isLoadingGroups)
        co_return;
    setLoadingGroups(true);
    const Lifetime::Watch watch = m_life.watch();
    ProxyService &proxy = m_context->services.proxy;
    QString failure;
    try {
        const Json core = co_await proxy.getGroups();
        if (!watch.alive())
            co_return;
        const Json &map = groupMap(core);
        // An empty answer is no error here: the last stored groups are shown instead and the load
        // counts as finished.
        if (!map.is_object() || map.empty()) {
            log(QStringLiteral("内核无数据，尝试加载缓存的策略组"));
            // False means the page went away during the wait, so not even the loading flag may be
            // touched.
            if (!co_await showCachedGroups(QStringLiteral("从缓存加载了 ")))
                co_return;
            setLoadingGroups(false);
            co_return;
        }
        const GroupSelections saved = co_await proxy.loadGroupSelections();
        if (!watch.alive())
            co_return;
        QList<ProxyGroupEntry> list = groupsFromCore(map, saved);
        const Json stored = ProxyGroupEntry::listToJson(list);
        // Both calls use the service and local data, so they need no check in between and still
        // run when the page has closed. Storing the list with its selections is what gives
        // showCachedGroups() something to show later.
        co_await proxy.cacheGroupData(stored);
        co_await proxy.pruneGroupSelections(stored);
        if (!watch.alive())
            co_return;
        // Counted before the move, which leaves the list without its entries.
        const qsizetype count = list.size();
        m_groups.setGroups(std::move(list));
        setLoadingGroups(false);
        log(QStringLiteral("加载了 ") + QString::number(count) + QStringLiteral(" 个策略组"));
        co_return;
    } catch (...) {
        // C++ allows no co_await inside a catch block, so the error text is carried out and the
        // fallback waits below.
        failure = errorText(std::current_exception());
    }
    log(QStringLiteral("加载策略组失败: ") + failure);
    if (!watch.alive())
        co_return;
    try {
        if (!co_await showCachedGroups(QStringLiteral("从缓存恢复了 ")))
            co_return;
    } catch (...) {
        // An error here is only logged, and control goes on to clear the loading flag. Were it
        // left set, no later load could start.
        log(QStringLiteral("加载策略组失败: ") + errorText(std::current_exception()));
        if (!watch.alive())
            co_return;
    }
    setLoadingGroups(false);
}

// Returns false only when the page is gone. An empty cache still gives true and leaves the groups
// on the page as they were. The prefix is taken by value because it is used after the waits.
QCoro::Task<bool> NodeSelectionState::showCachedGroups(QString logPrefix)
{
    const Lifetime::Watch watch = m_life.watch();
    ProxyService &proxy = m_context->services.proxy;
    QList<ProxyGroupEntry> cached = ProxyGroupEntry::listFromJson(co_await proxy.loadCachedGroupData());
    if (!watch.alive())
        co_return false;
    if (!cached.isEmpty()) {
        const GroupSelections saved = co_await proxy.loadGroupSelections();
        if (!watch.alive())
            co_return false;
        // The cache holds the choices of the time it was written, so the saved ones are laid over
        // it again.
        applySelections(cached, saved);
        const qsizetype count = cached.size();
        m_groups.setGroups(std::move(cached));
        log(logPrefix + QString::number(count) + QStringLiteral(" 个策略组"));
    }
    co_return true;
}

void NodeSelectionState::togglePanel()
{
    m_groupPanelExpanded = !m_groupPanelExpanded;
    // Closing the panel also closes the open group, so the panel next opens with all groups shut.
    if (!m_groupPanelExpanded) {
        m_expandedGroup.clear();
        m_groups.setOpenGroup(QString());
    }
    emit changed();
}

void NodeSelectionState::tapGroup(const QString &name)
{
    // A tap on the open group closes it; any other opens and closes the first.
    m_expandedGroup = name == m_expandedGroup ? QString() : name;
    m_groups.setOpenGroup(m_expandedGroup);
    emit changed();
}

void NodeSelectionState::memberChosen(const QString &group, const QString &member)
{
    // Shows the new member at once, without loading the groups from the core again.
    m_groups.setNow(group, member);
    m_expandedGroup.clear();
    m_groups.setOpenGroup(QString());
    emit changed();
}

void NodeSelectionState::chooseMember(const QString &group, const QString &member)
{
    runDetached(switchMember(group, member), QStringLiteral("[NodeSelection] 策略组切换失败: "));
}

// The names are taken by value, as references could dangle once the coroutine waits. Unlike a node
// or mode change, the page changes only after the service has agreed; on failure it keeps the old
// member and shows a toast.
QCoro::Task<> NodeSelectionState::switchMember(QString group, QString member)
{
    if (!m_context)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    log(QStringLiteral("点击策略: ") + group + QStringLiteral(" -> ") + member);
    const bool ok = co_await m_context->services.proxy.switchGroup(group, member);
    log(QStringLiteral("切换结果: ") + (ok ? QStringLiteral("true") : QStringLiteral("false")));
    if (!watch.alive())
        co_return;
    if (ok) {
        memberChosen(group, member);
        toast(group + QStringLiteral(" → ") + member);
    } else {
        toast(m_context->services.texts().switchFailedEnsureProxyConnected());
    }
}

// --- The automatic choice ---

std::optional<QString> NodeSelectionState::automaticGroupNow(const Json &groups)
{
    const Json &map = groupMap(groups);
    if (!map.is_object())
        return std::nullopt;
    // Looks twice: first for a group whose name contains the automatic choice's name, then for the
    // first one that tests or falls back by type. The second loop is skipped once something is
    // found, so a name match wins even over an earlier group of a fitting type.
    const Json *found = nullptr;
    for (auto it = map.begin(); it != map.end() && !found; ++it) {
        if (QString::fromStdString(it.key()).contains(autoNode()) && it->is_object() && it->contains("now"))
            found = &it.value();
    }
    for (auto it = map.begin(); it != map.end() && !found; ++it) {
        // A type that matches also proves that the entry is an object, so it can be asked for
        // "now".
        const QString type = typeOf(it.value());
        if ((type == QLatin1String("url-test") || type == QLatin1String("urltest") || type == QLatin1String("fallback"))
            && it->contains("now"))
            found = &it.value();
    }
    if (!found)
        return std::nullopt;
    // Copies the text out, because the pointer refers into the caller's JSON.
    return textForm((*found)["now"]);
}

// Prefers the fastest node among the delays already measured and asks the core only when these
// give none. If neither brings a name, or the core call throws, the node found before stays on
// show.
QCoro::Task<> NodeSelectionState::resolveAutoSelectedNode()
{
    if (!m_context)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    ProxyService &proxy = m_context->services.proxy;
    try {
        const DelayResults delays = proxy.delayResults();
        if (const std::optional<QString> fastest = HomeScreenProvider::fastestNode(delays)) {
            m_autoSelectedNode = fastest;
            emit changed();
            log(QStringLiteral("自动选择的实际节点（从延迟缓存）: ") + *fastest + QStringLiteral(" (")
                + QString::number(delays.value(*fastest).value_or(0)) + QStringLiteral("ms)"));
            co_return;
        }
        const Json groups = co_await proxy.getGroups();
        if (!watch.alive())
            co_return;
        // An empty "now" counts as no answer; storing it would give a title with no node name in
        // it.
        if (const std::optional<QString> now = automaticGroupNow(groups); now && !now->isEmpty()) {
            m_autoSelectedNode = now;
            emit changed();
            log(QStringLiteral("自动选择的实际节点: ") + *now);
        }
    } catch (...) {
        log(QStringLiteral("获取自动选择节点失败: ") + errorText(std::current_exception()));
    }
}

// --- Node, mode, delay test ---

QVariantMap NodeSelectionState::withSubscription(QVariantMap result) const
{
    // Each way of closing the page hands the subscription back, so one fetched by a refresh here
    // reaches the page below even when no node is picked.
    result.insert(QStringLiteral("subscription"), QVariant::fromValue(m_subscription));
    return result;
}

void NodeSelectionState::pick(const QString &name)
{
    runDetached(selectNode(name), QStringLiteral("[NodeSelection] 选择节点失败: "));
}

QCoro::Task<> NodeSelectionState::selectNode(QString name)
{
    if (!m_context)
        co_return;
    // Taken before the wait so that the later lines need not go through m_context.
    Navigator &navigator = m_context->services.navigator;
    const Lifetime::Watch watch = m_life.watch();
    // Set before saving, so the page marks the picked node without waiting for the service.
    m_selectedNode = name;
    emit changed();
    co_await m_context->services.proxy.selectNode(name);
    log(QStringLiteral("节点已保存: ") + name);
    // If the page was closed while the node was saved, a pop now would take away whatever page is
    // on top. The choice is saved all the same.
    if (!watch.alive())
        co_return;
    QVariantMap result;
    result.insert(QStringLiteral("node"), name);
    result.insert(QStringLiteral("mode"), m_mode);
    navigator.pop(withSubscription(std::move(result)));
}

void NodeSelectionState::close()
{
    // Closes with the subscription alone. Without "node" and "mode" in the map, the receiver can
    // tell that nothing was picked.
    if (m_context)
        m_context->services.navigator.pop(withSubscription({}));
}

void NodeSelectionState::chooseMode(const QString &label)
{
    runDetached(switchMode(label), QStringLiteral("[NodeSelection] 模式切换失败: "));
}

QCoro::Task<> NodeSelectionState::switchMode(QString label)
{
    // A tap on the mode already shown ends here, with no call to the service.
    if (!m_context || label == m_mode)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    const QString old = m_mode;
    m_mode = label;
    emit changed();
    // Used for the log line only; the service is given the label itself. A label that is neither
    // global nor direct counts as "rule", the same fallback as in modeDescription() and
    // modeColor().
    const QString coreMode = label == ProxyServiceState::kGlobalModeLabel   ? QStringLiteral("global")
                             : label == ProxyServiceState::kDirectModeLabel ? QStringLiteral("direct")
                                                                            : QStringLiteral("rule");
    const QString rule = QStringLiteral("========================================");
    appLog(rule);
    log(QStringLiteral("模式切换: ") + old + QStringLiteral(" -> ") + label);
    log(QStringLiteral("Clash 模式: ") + coreMode);
    log(QStringLiteral("调用 ProxyService.setSelectedMode(") + label + QStringLiteral(")..."));
    try {
        co_await m_context->services.proxy.setMode(label);
        // Nothing of the page is touched after the wait, so a closed page only changes which line
        // is logged.
        log(watch.alive() ? QStringLiteral("ProxyService 模式已保存并同步")
                          : QStringLiteral("页面已销毁，模式已保存但不更新 UI"));
    } catch (...) {
        log(QStringLiteral("模式切换失败: ") + errorText(std::current_exception()));
    }
    appLog(rule);
}

void NodeSelectionState::testDelays()
{
    runDetached(runDelayTest(), QStringLiteral("[NodeSelection] 延迟测试失败: "));
}

// A missing subscription is told to the user, while a second tap during a run is only logged. The
// outcome gets a toast only on failure, since good results show up as badges in the list.
QCoro::Task<> NodeSelectionState::runDelayTest()
{
    if (!m_context)
        co_return;
    const MainScreenContext::Services &s = m_context->services;
    if (!m_hasValidSubscription) {
        toast(s.texts().delayTestNeedsSubscription());
        co_return;
    }
    if (s.proxy.isDelayTesting()) {
        log(QStringLiteral("已在测试中，跳过"));
        co_return;
    }
    log(QStringLiteral("触发延迟测试，节点数: ") + QString::number(m_subscription.nodes.size()));
    const Lifetime::Watch watch = m_life.watch();
    // The page's own toast ends with the run, also when a pick has closed the
    // page meanwhile; the guard takes away only this toast.
    LoadingToast loading = s.ui ? s.ui->showLoading(s.texts().testingSpeed()) : LoadingToast();
    const bool ok = co_await s.proxy.testAllDelays(m_subscription.nodes, false);
    // Comes before the check for a living page: the toast belongs to this coroutine and must go
    // even when the page has closed.
    loading.dismiss();
    if (!watch.alive())
        co_return;
    if (!ok)
        toast(s.texts().delayTestFailed());
}

// --- The refresh ---

void NodeSelectionState::setRefreshing(bool refreshing)
{
    if (m_isRefreshing == refreshing)
        return;
    // Also the lock of refreshSubscription(), so a second pull during a refresh does nothing.
    m_isRefreshing = refreshing;
    emit changed();
}

void NodeSelectionState::refresh()
{
    runDetached(refreshSubscription(), QStringLiteral("[NodeSelection] 刷新订阅失败: "));
}

// Fetches the user and then the subscription, and only a fetch that brings nodes replaces what the
// page holds. After that the old delays and flags are dropped, the core is prepared, and groups
// and delays are loaded again. Each exit on a living page clears the refreshing flag, or the page
// could not refresh again.
QCoro::Task<> NodeSelectionState::refreshSubscription()
{
    if (!m_context || m_isRefreshing)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    MainScreenContext::Services &s = m_context->services;
    setRefreshing(true);
    log(QStringLiteral("开始刷新订阅..."));
    try {
        std::optional<User> user;
        // getUser may be unset; the user then stays empty and the refresh ends with the same toast
        // as a failed lookup.
        if (s.getUser)
            user = co_await s.getUser();
        if (!watch.alive())
            co_return;
        if (!user) {
            toast(s.texts().userInfoUnavailable());
            setRefreshing(false);
            co_return;
        }
        // Only the memory: the stored copy is replaced only by a fetch that brings nodes.
        s.subscriptions.clearMemory();
        Subscription fetched = co_await s.subscriptions.fetchSubscription();
        if (!watch.alive())
            co_return;
        if (fetched.id == QLatin1String("sub_cached")) {
            // The panel could not be reached: the stored copy is no refresh.
            log(QStringLiteral("刷新订阅失败: 订阅获取失败，使用了缓存"));
            toast(s.texts().refreshFailedPleaseRetry());
            setRefreshing(false);
            co_return;
        }
        // An empty list would leave the page with nothing to pick, so the old subscription stays.
        if (fetched.nodes.isEmpty()) {
            toast(s.texts().noAvailableNodes());
            setRefreshing(false);
            co_return;
        }
        m_subscription = fetched;
        emit subscriptionChanged();
        // Delays are kept by node name, so a new node with an old name would otherwise show a
        // delay measured before the refresh.
        s.proxy.clearDelayResults();
        if (s.countryMatcher)
            s.countryMatcher->clearCache();
        log(QStringLiteral("重新初始化内核配置..."));
        ProxyService &proxy = s.proxy;
        // Awaited so that the groups are asked for only after the core has been given the new
        // subscription. The result does not change how the refresh ends.
        const bool ready = co_await proxy.ensureCoreReady(fetched);
        (void)ready;
        if (!watch.alive())
            co_return;
        toast(s.texts().refreshedNodes(fetched.nodes.size()));
        // Both run on their own: the refresh is over for the user while groups load and the delay
        // test is still waiting.
        runDetached(loadGroups(), QStringLiteral("[NodeSelection] 加载策略组失败: "));
        runDetached(autoTestLater(fetched.nodes), QStringLiteral("[NodeSelection] 自动延迟测试失败: "));
        setRefreshing(false);
        co_return;
    } catch (...) {
        log(QStringLiteral("刷新订阅失败: ") + errorText(std::current_exception()));
    }
    if (!watch.alive())
        co_return;
    // Reached only after an exception; the other exits have shown their own toast and returned.
    toast(s.texts().refreshFailedPleaseRetry());
    setRefreshing(false);
}

// Takes its own copy of the nodes, as it outlives the coroutine that starts it. The caller has
// checked m_context, so this does not check it again.
QCoro::Task<> NodeSelectionState::autoTestLater(QList<ProxyNode> nodes)
{
    const Lifetime::Watch watch = m_life.watch();
    ProxyService &proxy = m_context->services.proxy;
    co_await m_context->services.clock.sleep(kAutoTestDelay);
    // Closing the page during the pause calls off the automatic test; once the test has begun,
    // nothing here stops it.
    if (!watch.alive())
        co_return;
    co_await proxy.testAllDelays(std::move(nodes), true);
}

// --- What the page shows ---

QString NodeSelectionState::title() const
{
    if (!m_context)
        return QString();
    // While the automatic choice is unresolved, this falls through and the title is the automatic
    // choice's own name. The general page title appears only when no node is selected at all.
    if (m_selectedNode == autoNode() && m_autoSelectedNode)
        return m_context->services.texts().autoSelectedNode(*m_autoSelectedNode);
    if (!m_selectedNode.isEmpty())
        return m_selectedNode;
    return m_context->services.texts().nodeSelection();
}

// Any label other than global and direct is described as the smart mode, so an unknown one still
// gets a text.
QString NodeSelectionState::modeDescription(const QString &label) const
{
    if (!m_context)
        return QString();
    const S &texts = m_context->services.texts();
    if (label == ProxyServiceState::kGlobalModeLabel)
        return texts.globalModeDescription();
    if (label == ProxyServiceState::kDirectModeLabel)
        return texts.directModeDescription();
    return texts.smartModeDescription();
}

const ThemeConfig &NodeSelectionState::themeRecord() const
{
    static const ThemeConfig builtIn;
    return m_theme ? m_theme->record() : builtIn;
}

QColor NodeSelectionState::modeColor(const QString &label) const
{
    const ThemeConfig &theme = themeRecord();
    if (label == ProxyServiceState::kGlobalModeLabel)
        return theme.decorPurpleColor();
    if (label == ProxyServiceState::kDirectModeLabel)
        return theme.delaySlowColor();
    return theme.primaryColor();
}

// The control has segments for rule and global only. Direct mode, like any other label, gives -1,
// which marks neither.
int NodeSelectionState::selectedSegment() const
{
    if (m_mode == ProxyServiceState::kRuleModeLabel)
        return 0;
    if (m_mode == ProxyServiceState::kGlobalModeLabel)
        return 1;
    return -1;
}

QVariant NodeSelectionState::subscriptionValue() const
{
    return QVariant::fromValue(m_subscription);
}

// False before start(), when there is no service to ask; delayTesting() does the same.
bool NodeSelectionState::delayTestEnabled() const
{
    return m_context && m_context->services.proxy.delays().settings().delayTestConfig().enabled;
}

bool NodeSelectionState::delayTesting() const
{
    return m_context && m_context->services.proxy.isDelayTesting();
}

void NodeSelectionState::toast(const QString &text)
{
    emit message(text, kToastMs);
}

// Can be called before start(): texts that need the context come out empty, the delays are an
// empty object and the TUN entries are false or "".
Json NodeSelectionState::toJson() const
{
    Json j = Json::object();
    j["title"] = title().toStdString();
    j["selectedNode"] = m_selectedNode.toStdString();
    j["autoSelectedNode"] = m_autoSelectedNode ? Json(m_autoSelectedNode->toStdString()) : Json(nullptr);
    j["mode"] = m_mode.toStdString();
    j["modeDescription"] = currentModeDescription().toStdString();
    j["modeColor"] = currentModeColor().name(QColor::HexArgb).toUpper().toStdString();
    j["selectedSegment"] = selectedSegment();
    j["tunEnabled"] = m_tun ? m_tun->tunEnabled() : false;
    j["tunInterfaceName"] = m_tun ? m_tun->tunInterfaceName().toStdString() : std::string();
    j["interfaceIconActive"] = m_tun && m_tun->interfaceIconActive();
    j["interfaceField"] = nullptr;
    j["groupPanelShown"] = groupPanelShown();
    j["groupPanelExpanded"] = m_groupPanelExpanded;
    j["expandedGroup"] = m_expandedGroup.isEmpty() ? Json(nullptr) : Json(m_expandedGroup.toStdString());
    j["groups"] = ProxyGroupEntry::listToJson(m_groups.groups());
    j["delayTestEnabled"] = delayTestEnabled();
    Json delays = Json::object();
    if (m_context) {
        // Held here: the entries belong to the returned copy.
        const DelayResults results = m_context->services.proxy.delayResults();
        // Keyed by name, so a later entry with the same name would replace the earlier one.
        for (const DelayResults::Entry &entry : results.entries())
            delays[entry.name.toStdString()] = entry.delay;
    }
    j["delays"] = delays;
    j["subscriptionNodes"] = subscriptionNodes();
    return j;
}

Json NodeSelectionState::resultJson(const QVariant &result)
{
    // A page closed without a result map gives null as a whole, which differs from a map without a
    // pick.
    if (result.typeId() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantMap map = result.toMap();
    Json j = Json::object();
    if (map.contains(QStringLiteral("node")))
        j["node"] = map.value(QStringLiteral("node")).toString().toStdString();
    if (map.contains(QStringLiteral("mode")))
        j["mode"] = map.value(QStringLiteral("mode")).toString().toStdString();
    const QVariant subscription = map.value(QStringLiteral("subscription"));
    // Always present, unlike "node" and "mode": it is the node count, or null when the map holds
    // no subscription. A plain close with 12 nodes gives {"subscriptionNodes": 12}.
    j["subscriptionNodes"] =
        subscription.canConvert<Subscription>() ? Json(subscription.value<Subscription>().nodes.size()) : Json(nullptr);
    return j;
}

}  // namespace tamsel
