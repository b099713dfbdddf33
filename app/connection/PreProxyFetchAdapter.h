/*
 * Passes the subscription fetch's calls on to PreProxyService, which it only refers to and which
 * must therefore outlive it.
 */
#pragma once

#include "connection/SubscriptionPeers.h"
#include "core/PreProxyService.h"
#include "util/Async.h"

namespace tamsel {

// The pre-proxy as the subscription fetch sees it.
class PreProxyFetchAdapter final : public SubscriptionPreProxy {
public:
    explicit PreProxyFetchAdapter(PreProxyService &preProxy) : m_preProxy(preProxy) {}
    bool isRunning() const override { return m_preProxy.isRunning(); }
    QCoro::Task<bool> ensureStarted() override { return m_preProxy.ensureStarted(); }
    void recordFailure() override
    {
        // The service returns a task while this interface returns nothing, so the task runs
        // detached and the fetch does not wait for it.
        runDetached(m_preProxy.recordFailure(), QStringLiteral("[PreProxyService] 失败计数异常: "));
    }
    void resetFailureCount() override { m_preProxy.resetFailureCount(); }

private:
    PreProxyService &m_preProxy;
};

}  // namespace tamsel
