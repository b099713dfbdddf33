#pragma once

#include "connection/ConnectionPeers.h"
#include "core/PreProxyService.h"

namespace tamsel {

// The pre-proxy as the user's connection sees it.
class PreProxySharedCore final : public SharedCorePeer {
public:
    explicit PreProxySharedCore(PreProxyService &preProxy) : m_preProxy(preProxy) {}
    bool isRunning() const override { return m_preProxy.isRunning(); }
    void onSharedCoreClosed() override { m_preProxy.onSharedCoreClosed(); }

private:
    PreProxyService &m_preProxy;
};

}  // namespace tamsel
