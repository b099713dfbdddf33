/*
 * Keeps a single timer that every accepted schedule call restarts, so a burst of edits ends in one
 * reconnect.
 */
#include "connection/RulesReloadScheduler.h"

#include "util/Async.h"
#include "util/Log.h"

namespace tamsel {

RulesReloadScheduler::RulesReloadScheduler(Peers peers)
    : m_peers(std::move(peers)), m_timer(m_peers.clock.createTimer())
{}

RulesReloadScheduler::~RulesReloadScheduler() = default;

void RulesReloadScheduler::schedule()
{
    if (!m_peers.running())
        return;
    // Edits at 0 ms and 300 ms lead to one reconnect at 800 ms.
    m_timer->stop();
    m_timer->start(kDelay, false, [this] {
        appLog(QStringLiteral("[CustomRules] 规则已变更，重新连接以应用"));
        runDetached(m_peers.reconnect(), QStringLiteral("[CustomRules] 重新连接失败: "));
    });
}

bool RulesReloadScheduler::isPending() const
{
    return m_timer->isActive();
}

}  // namespace tamsel
