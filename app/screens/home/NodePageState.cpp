/*
 * Backs the node page with data read live from the home tab's provider and with two coroutines,
 * one for a pick and one for a refresh. The provider's changed signal is passed on as
 * nodesChanged, so the list follows it without a copy being kept here. pick() and refresh() start
 * their coroutines detached with a log prefix for failures, and each coroutine has a flag that
 * turns a second call away while the first is running.
 */
#include "screens/home/NodePageState.h"

#include "connection/ProxyNode.h"
#include "connection/ProxyService.h"
#include "screens/home/HomeScreenProvider.h"
#include "screens/home/NodeListModel.h"
#include "screens/main/MainScreenContext.h"
#include "shell/Navigator.h"
#include "util/Async.h"
#include "util/Log.h"

#include <QVariantMap>

namespace tamsel {

NodePageState::NodePageState(QObject *parent) : QObject(parent) {}

NodePageState::~NodePageState()
{
    // A coroutine may still be suspended at this point; ending the lifetime makes its watch report
    // that the page is gone, so it returns without touching members.
    m_life.end();
    QObject::disconnect(m_homeWatch);
}

void NodePageState::componentComplete()
{
    if (MainScreenContext *context = MainScreenContext::of(qmlEngine(this)))
        start(*context);
}

void NodePageState::start(MainScreenContext &context)
{
    m_context = &context;
    // proxyService has homeChanged as its notifier and depends on m_context, so it must be
    // announced here too.
    emit homeChanged();
}

void NodePageState::setHome(HomeScreenProvider *home)
{
    if (m_home == home)
        return;
    // Drops the link to the previous provider, whose changes would otherwise keep refreshing this
    // page.
    QObject::disconnect(m_homeWatch);
    m_home = home;
    if (home)
        m_homeWatch = QObject::connect(home, &HomeScreenProvider::changed, this, &NodePageState::nodesChanged);
    emit homeChanged();
    emit nodesChanged();
}

QStringList NodePageState::nodeNames() const
{
    QStringList names;
    if (m_home && m_home->subscription()) {
        for (const ProxyNode &node : m_home->subscription()->nodes)
            names << node.name;
    }
    return names;
}

ProxyService *NodePageState::proxyService() const
{
    return m_context ? &m_context->services.proxy : nullptr;
}

QVariant NodePageState::subscription() const
{
    if (!m_home || !m_home->subscription())
        return {};
    return QVariant::fromValue(*m_home->subscription());
}

QString NodePageState::selectedNode() const
{
    return m_home ? m_home->selectedNode() : QString();
}

QString NodePageState::autoSelectedNode() const
{
    return m_home ? m_home->autoSelectedNodeText() : QString();
}

bool NodePageState::hasValidSubscription() const
{
    return m_home && m_home->hasValidSubscription();
}

void NodePageState::pick(const QString &name)
{
    runDetached(picked(name), QStringLiteral("[NodeSelection] 选择节点失败: "));
}

QCoro::Task<> NodePageState::picked(QString name)
{
    if (!m_context || m_picking)
        co_return;
    m_picking = true;
    // The watch is taken before the suspension, because `this` may be destroyed while selectNode
    // runs. The name is a by-value parameter for the same reason: the caller's string may be gone
    // by then.
    const Lifetime::Watch watch = m_life.watch();
    co_await m_context->services.proxy.selectNode(name);
    if (!watch.alive())
        co_return;
    m_picking = false;
    m_context->services.navigator.pop(QVariantMap{{QStringLiteral("node"), name}});
}

void NodePageState::refresh()
{
    runDetached(refreshed(), QStringLiteral("[NodeSelection] 刷新订阅失败: "));
}

QCoro::Task<> NodePageState::refreshed()
{
    if (!m_home || m_refreshing)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    m_refreshing = true;
    emit refreshingChanged();
    co_await m_home->loadSubscription(true);
    if (!watch.alive())
        co_return;
    m_refreshing = false;
    emit refreshingChanged();
}

}  // namespace tamsel
