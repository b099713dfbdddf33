/*
 * Keeps the tray icon and its menu in step with the proxy and turns tray events into operations on
 * it. A change of the proxy repaints the icon if the running state flipped, then either loads the
 * node names or rebuilds the menu after a short pause. A click is looked up by identifier in
 * m_menu, the menu last handed to the plugin, and its action ends in most cases with a fresh
 * build. The operations are coroutines on shared members, so those that use members after a wait
 * take a watch on m_life first and stop once it is no longer alive.
 */
#include "desktop/TrayService.h"

#include "connection/ProxyNode.h"
#include "connection/ProxyService.h"
#include "desktop/TrayIconImages.h"
#include "desktop/TrayPlugin.h"
#include "desktop/WindowsAdminStartup.h"
#include "l10n/S.h"
#include "util/Async.h"
#include "util/Json.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[TrayService] ");

void log(const QString &text)
{
    appLog(kTag + text);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

TrayService::TrayService(Dependencies deps, QObject *parent) : QObject(parent), m_deps(std::move(deps)) {}

// The life ends first, so a coroutine that resumes later sees a dead watch and leaves the members
// alone. The listener captures this and has to go too. The plugin is used here, so it must outlive
// the service, like the other objects m_deps refers to.
TrayService::~TrayService()
{
    m_life.end();
    m_deps.plugin.setListener({});
}

// The bridge from plain callbacks, which cannot await, to the coroutines. The failure text is the
// start of the log line, so it ends with a colon and a space.
void TrayService::startDetached(QCoro::Task<> task, const QString &failure)
{
    runDetached(std::move(task), kTag + failure);
}

// Icon and menu come before the listener, so the first event already finds a menu to search.
// loadNodes() then builds the menu again if it finds a source of names.
QCoro::Task<> TrayService::init()
{
    const Lifetime::Watch watch = m_life.watch();
    log(QStringLiteral("🚀 托盘服务初始化开始, 平台: windows"));
    updateTrayIcon();
    co_await rebuildMenu();
    if (!watch.alive())
        co_return;
    // A second init() refreshes icon, menu and nodes but must not connect again: each change of
    // the proxy would then be handled twice.
    if (!m_listening) {
        m_listening = true;
        m_deps.plugin.setListener([this](const TrayEvent &event) {
            startDetached(onTrayEvent(event), QStringLiteral("托盘事件处理失败: "));
        });
        connect(&m_deps.proxy, &ProxyService::changed, this, &TrayService::onProxyStateChanged);
    }
    co_await loadNodes();
    if (!watch.alive())
        co_return;
    log(QStringLiteral("✅ 托盘服务初始化完成"));
}

void TrayService::updateTrayIcon()
{
    const bool running = m_deps.proxy.isRunning();
    log(QStringLiteral("更新托盘图标: ") + (running ? QStringLiteral("彩色") : QStringLiteral("灰度")));
    try {
        // Built in both states, because the colour image also stands in when no grey one can be
        // made. A throw here or in setIcon() skips the tool tip as well and is only logged.
        const QString colour = m_deps.icons.buildColourIcon();
        if (running)
            m_deps.plugin.setIcon(colour);
        else
            m_deps.plugin.setIcon(m_deps.icons.buildGreyIcon().value_or(colour));
        m_deps.plugin.setToolTip(kToolTip);
    } catch (const std::exception &e) {
        log(QStringLiteral("设置托盘图标失败: ") + errorText(e));
    }
}

void TrayService::onProxyStateChanged()
{
    const bool running = m_deps.proxy.isRunning();
    // m_lastRunning starts empty, and an empty optional differs from both true and false. The
    // first notification therefore sets the icon even when init() has just done so; later ones do
    // it only on a flip.
    if (m_lastRunning != running) {
        m_lastRunning = running;
        updateTrayIcon();
    }
    // A plain rebuild is enough when names are loaded already, or when there is nothing to load
    // them from: no running core and no subscription. Otherwise the names are fetched first. A
    // filled list is not fetched again here; refreshNodes() does that.
    if (!m_nodeNames.isEmpty() || (!running && !m_deps.proxy.currentSubscription())) {
        // Many notifications in a row give one rebuild, after the last of them.
        if (!m_menuDebounce)
            m_menuDebounce = m_deps.clock.createTimer();
        // Starting over moves the deadline: with 200 ms, changes at 0, 150 and 300 ms give a
        // single rebuild at about 500 ms.
        m_menuDebounce->stop();
        m_menuDebounce->start(kMenuDebounce, false,
                              [this] { startDetached(rebuildMenu(), QStringLiteral("托盘菜单更新失败: ")); });
        return;
    }
    startDetached(loadNodes(), QStringLiteral("加载节点失败: "));
}

// Takes the names from the running core's main group, else from the current subscription. The
// core's answer wins even if its list is empty. When neither source has anything, the old names
// stay and no menu is built. A throw from getGroups() goes straight to the catch, so the
// subscription is not tried then.
QCoro::Task<> TrayService::loadNodes()
{
    const Lifetime::Watch watch = m_life.watch();
    try {
        if (m_deps.proxy.isRunning()) {
            const Json groups = co_await m_deps.proxy.getGroups();
            if (!watch.alive())
                co_return;
            const std::optional<QString> main = groups.empty() ? std::nullopt : ProxyService::findMainGroup(groups);
            const Json *group = main ? member(groups, toStd(*main)) : nullptr;
            // Without a usable main group, control falls through to the subscription below. With
            // one, a missing or malformed "all" leaves names empty, and that empty list replaces
            // the old one.
            if (group && group->is_object()) {
                QStringList names;
                if (const Json *all = member(*group, "all"); all && all->is_array()) {
                    for (const Json &name : *all)
                        names << textForm(name);
                }
                m_nodeNames = names;
                log(QStringLiteral("从内核获取 ") + QString::number(names.size()) + QStringLiteral(" 个节点"));
                co_await rebuildMenu();
                co_return;
            }
        }
        const std::shared_ptr<const Subscription> subscription = m_deps.proxy.currentSubscription();
        if (subscription && !subscription->nodes.isEmpty()) {
            QStringList names;
            for (const ProxyNode &node : subscription->nodes) {
                if (!isPlaceholderNode(node.server, Json(node.port)))
                    names << node.name;
            }
            m_nodeNames = names;
            log(QStringLiteral("从订阅获取 ") + QString::number(names.size()) + QStringLiteral(" 个节点"));
            co_await rebuildMenu();
            co_return;
        }
        log(QStringLiteral("暂无可用节点"));
    } catch (const std::exception &e) {
        if (watch.alive())
            log(QStringLiteral("加载节点失败: ") + errorText(e));
    }
}

QCoro::Task<> TrayService::refreshNodes()
{
    co_await loadNodes();
}

// Returns the "now" entry of the first group whose key contains the automatic node's name; a
// matching group without "now" does not end the search. Only locals are used after the wait, so no
// watch is needed here. The caller checks its own.
QCoro::Task<std::optional<QString>> TrayService::autoNodeNow()
{
    try {
        const Json groups = co_await m_deps.proxy.getGroups();
        if (groups.is_object()) {
            for (auto it = groups.begin(); it != groups.end(); ++it) {
                if (!fromStd(it.key()).contains(ProxyServiceState::kAutoSelectNode) || !it.value().is_object())
                    continue;
                if (const Json *now = member(it.value(), "now"))
                    co_return textForm(*now);
            }
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("获取自动选择节点失败: ") + errorText(e));
    }
    co_return std::nullopt;
}

// Asks the system once and keeps the answer. A failed query counts as off for this build but is
// not stored, so the next build asks again. toggleAutoStart() empties the stored value to force
// the same.
QCoro::Task<bool> TrayService::autoStartChecked()
{
    if (m_autoStartEnabled)
        co_return *m_autoStartEnabled;
    const Lifetime::Watch watch = m_life.watch();
    try {
        const bool enabled = co_await m_deps.autoStart.isEnabled();
        if (watch.alive())
            m_autoStartEnabled = enabled;
        co_return enabled;
    } catch (const std::exception &e) {
        if (watch.alive())
            log(QStringLiteral("获取开机自启状态失败: ") + errorText(e));
    }
    co_return false;
}

// Reads the proxy's state and the tray's own lists in one go, before the first wait, so these
// parts of the menu belong to the same moment. The automatic node and the logon start are added
// afterwards, each wait followed by a check of the watch.
QCoro::Task<> TrayService::rebuildMenu()
{
    const Lifetime::Watch watch = m_life.watch();
    const ProxyService &proxy = m_deps.proxy;
    TrayMenuState state;
    state.running = proxy.isRunning();
    state.selectedNode = proxy.selectedNode();
    state.modeLabel = proxy.selectedMode();
    state.tunEnabled = proxy.isTunEnabled();
    state.delayTesting = proxy.isDelayTesting();
    state.nodeNames = m_nodeNames;
    state.serviceDelays = proxy.delayResults();
    state.trayDelays = m_nodeDelays;
    // Without nodes the core is not asked for its automatic choice, and autoNodeNow stays empty.
    if (!state.nodeNames.isEmpty()) {
        state.autoNodeNow = co_await autoNodeNow();
        if (!watch.alive())
            co_return;
    }
    state.autoStartEnabled = co_await autoStartChecked();
    if (!watch.alive())
        co_return;
    // Each build hands over a whole menu; when builds overlap, the last one wins.
    m_menu = TrayMenuModel::build(state, m_deps.strings());
    ++m_menusHandedOver;
    // m_menu is already replaced at this point, so a click reported from the new menu is looked up
    // among the same items.
    m_deps.plugin.setContextMenu(m_menu);
}

// The event is taken by value: the listener only has a reference, which may be gone once this
// coroutine has waited. Acting on the press and ignoring the release makes one click act once. An
// identifier that is not in m_menu does nothing.
QCoro::Task<> TrayService::onTrayEvent(TrayEvent event)
{
    switch (event.kind) {
    case TrayEvent::Kind::leftDown:
        co_await m_deps.showMainWindow();
        break;
    case TrayEvent::Kind::rightDown:
        m_deps.plugin.popUpContextMenu();
        break;
    case TrayEvent::Kind::leftUp:
    case TrayEvent::Kind::rightUp:
        break;
    case TrayEvent::Kind::menuClick:
        if (const TrayMenuItem *item = TrayMenuModel::find(m_menu, event.itemId)) {
            // A copy: a rebuild replaces the menu while the action runs.
            const TrayMenuItem clicked = *item;
            co_await runAction(clicked);
        }
        break;
    }
}

// Exceptions derived from std::exception end here, so one failed action costs a log line and the
// tray goes on. The operations without a handler of their own, such as selectNode() and setMode(),
// rely on this.
QCoro::Task<> TrayService::runAction(TrayMenuItem item)
{
    const Lifetime::Watch watch = m_life.watch();
    QString failure;
    try {
        switch (item.action) {
        case TrayAction::none:
            break;
        case TrayAction::showWindow:
            co_await m_deps.showMainWindow();
            break;
        case TrayAction::toggleProxy:
            // The direction comes from the tick of the clicked item, not from the proxy's present
            // state. If it was ticked, the click disconnects, even if the connection has changed
            // since. No tick value counts as off.
            co_await toggleProxy(item.checked.value_or(false));
            break;
        case TrayAction::runDelayTest:
            co_await runDelayTest();
            break;
        // The braces keep the later case labels from jumping over the initialisation of selecting.
        // The task is named for the reason given in exitApp().
        case TrayAction::selectAutoNode: {
            auto selecting = selectNode(ProxyServiceState::kAutoSelectNode);
            co_await std::move(selecting);
            break;
        }
        case TrayAction::selectNode:
            co_await selectNode(item.argument);
            break;
        case TrayAction::setMode:
            co_await setMode(item.argument);
            break;
        case TrayAction::toggleTun:
            co_await toggleTun();
            break;
        case TrayAction::toggleAutoStart:
            co_await toggleAutoStart();
            break;
        case TrayAction::reloadConfig:
            co_await reloadConfig();
            break;
        case TrayAction::exit:
            // The click handler returns first.
            if (!m_exitStart)
                m_exitStart = m_deps.clock.createTimer();
            m_exitStart->start(Millis(0), false,
                               [this] { startDetached(exitApp(), QStringLiteral("退出清理出错: ")); });
            break;
        }
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty() && watch.alive())
        log(QStringLiteral("菜单操作失败: ") + failure);
}

// connect() and disconnect() are ProxyService's own coroutines here, not QObject's signal
// functions. Without a subscription nothing changes, so the menu is not rebuilt. A throw also
// skips the rebuild and goes to the caller.
QCoro::Task<> TrayService::toggleProxy(bool wasRunning)
{
    const Lifetime::Watch watch = m_life.watch();
    if (wasRunning) {
        co_await m_deps.proxy.disconnect();
    } else {
        const std::shared_ptr<const Subscription> subscription = m_deps.proxy.currentSubscription();
        log(QStringLiteral("尝试开启代理，订阅: ") + QString::number(subscription ? subscription->nodes.size() : 0)
            + QStringLiteral(" 个节点"));
        if (!subscription) {
            log(QStringLiteral("无可用订阅，请先在应用内连接"));
            co_return;
        }
        const Subscription copy = *subscription;
        co_await m_deps.proxy.connect(copy);
    }
    if (watch.alive())
        co_await rebuildMenu();
}

QCoro::Task<> TrayService::selectNode(QString name)
{
    const Lifetime::Watch watch = m_life.watch();
    co_await m_deps.proxy.selectNode(std::move(name));
    if (watch.alive())
        co_await rebuildMenu();
}

// m_nodeNames only decides whether there is something to test; the nodes tested are those of the
// subscription. They are copied, so the list stays the same for the whole test even if another
// subscription becomes current.
QCoro::Task<> TrayService::runDelayTest()
{
    const Lifetime::Watch watch = m_life.watch();
    if (m_deps.proxy.isDelayTesting() || m_nodeNames.isEmpty())
        co_return;
    log(QStringLiteral("触发延迟测试，委托给 ProxyService"));
    const std::shared_ptr<const Subscription> subscription = m_deps.proxy.currentSubscription();
    if (!subscription || subscription->nodes.isEmpty()) {
        log(QStringLiteral("无可用订阅节点"));
        co_return;
    }
    const QList<ProxyNode> nodes = subscription->nodes;
    co_await m_deps.proxy.testAllDelays(nodes, false);
    if (!watch.alive())
        co_return;
    // Emptied and refilled without a wait in between, so no build can see half of it. A node
    // without a new result loses its old delay. If a name occurs twice, the later entry stays.
    m_nodeDelays.clear();
    const DelayResults results = m_deps.proxy.delayResults();
    for (const DelayResults::Entry &entry : results.entries())
        m_nodeDelays.insert(entry.name, entry.delay);
    co_await rebuildMenu();
    if (watch.alive())
        log(QStringLiteral("延迟测试完成，已同步 ") + QString::number(m_nodeDelays.size())
            + QStringLiteral(" 个节点延迟"));
}

QCoro::Task<> TrayService::setMode(QString label)
{
    const Lifetime::Watch watch = m_life.watch();
    co_await m_deps.proxy.setMode(std::move(label));
    if (watch.alive())
        co_await rebuildMenu();
}

// Flips the live TUN state rather than the item's tick. The failure is caught here, not in
// runAction(), so that the menu is rebuilt after a failed switch too and shows what the proxy
// reports. The text is carried out of the handler because C++ allows no co_await inside a catch
// block.
QCoro::Task<> TrayService::toggleTun()
{
    const Lifetime::Watch watch = m_life.watch();
    QString failure;
    try {
        co_await m_deps.proxy.setTunMode(!m_deps.proxy.isTunEnabled());
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!watch.alive())
        co_return;
    if (!failure.isEmpty())
        log(QStringLiteral("TUN 设置失败: ") + failure);
    co_await rebuildMenu();
}

QCoro::Task<> TrayService::toggleAutoStart()
{
    const Lifetime::Watch watch = m_life.watch();
    log(QStringLiteral("点击了开机自启"));
    // Works from the stored answer, and an unknown one counts as off. Stored true with disable()
    // returning false stays true, so the item keeps its tick. Empty with enable() returning false
    // stays empty, so the rebuild at the end calls isEnabled().
    const bool enabled = m_autoStartEnabled.value_or(false);
    log(QStringLiteral("当前期望状态: ") + boolText(enabled));
    QString failure;
    try {
        if (enabled) {
            log(QStringLiteral("正在禁用开机自启 (Windows 任务计划)..."));
            const bool removed = co_await m_deps.autoStart.disable();
            if (!watch.alive())
                co_return;
            if (removed) {
                m_autoStartEnabled = false;
                log(QStringLiteral("✅ 已禁用开机自启"));
            } else {
                // The task is still there and still starts at logon: the item says so.
                m_autoStartEnabled = true;
                log(QStringLiteral("❌ 禁用开机自启失败"));
            }
        } else {
            log(QStringLiteral("正在启用开机自启 (Windows 任务计划)..."));
            const bool created = co_await m_deps.autoStart.enable();
            if (!watch.alive())
                co_return;
            if (created) {
                m_autoStartEnabled = true;
                log(QStringLiteral("✅ 已启用开机自启"));
            } else {
                // The next build asks the system again.
                m_autoStartEnabled.reset();
                log(QStringLiteral("❌ 启用开机自启失败，计划任务创建失败"));
            }
        }
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!watch.alive())
        co_return;
    if (!failure.isEmpty()) {
        log(QStringLiteral("切换开机自启失败: ") + failure);
        // After a throw it is not known whether the scheduled task exists. With the value emptied,
        // the rebuild below asks the system.
        m_autoStartEnabled.reset();
    }
    log(QStringLiteral("更新托盘菜单..."));
    co_await rebuildMenu();
    if (watch.alive())
        log(QStringLiteral("托盘菜单更新完成"));
}

// The order matters: services first, then the window, then the start route. The reload starts
// services again, so the watch is checked after it before m_deps is used. A failure in one step
// skips the later ones. navigateToRoot may be left unset; reloadConfig and showMainWindow must be
// set.
QCoro::Task<> TrayService::reloadConfig()
{
    const Lifetime::Watch watch = m_life.watch();
    log(QStringLiteral("点击了重载配置"));
    log(QStringLiteral("开始重载配置..."));
    QString failure;
    try {
        co_await m_deps.reloadConfig();
        if (!watch.alive())
            co_return;
        log(QStringLiteral("✅ 服务重新初始化完成，准备跳转..."));
        co_await m_deps.showMainWindow();
        if (!watch.alive())
            co_return;
        if (m_deps.navigateToRoot && m_deps.navigateToRoot())
            log(QStringLiteral("✅ 已跳转到根路由"));
        else
            log(QStringLiteral("⚠️ Navigator 不可用"));
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!watch.alive())
        co_return;
    if (!failure.isEmpty())
        log(QStringLiteral("重载配置失败: ") + failure);
    log(QStringLiteral("重载配置完成"));
}

QCoro::Task<> TrayService::exitApp()
{
    // The backstop: whichever comes first ends the process. It is never stopped.
    if (!m_forcedExit) {
        m_forcedExit = m_deps.clock.createTimer();
        // Started before the exit path, so an exit that hangs is cut off after 3000 ms. A second
        // call does not extend this: called at 0 and 1000 ms, the process still ends by 3000. The
        // callback holds its own copy of forceExit and does not use this.
        m_forcedExit->start(kForcedExitDelay, false, [forceExit = m_deps.forceExit] {
            appLog(kTag + QStringLiteral("保底强制退出"));
            if (forceExit)
                forceExit();
        });
    }
    log(QStringLiteral("退出应用"));
    // Named: g++ 12 destroys a temporary in a co_await expression twice.
    auto exiting = m_deps.requestExit(QStringLiteral("tray"));
    co_await std::move(exiting);
}

}  // namespace tamsel
