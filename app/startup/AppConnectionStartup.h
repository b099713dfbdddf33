/*
 * Forwards the connection steps of start-up to the services that carry them out. The services are
 * held by reference and must outlive this object. offerTo() leaves the proxy service in an engine
 * property, where code holding the engine can look it up under kEngineProperty.
 */
#pragma once

#include "connection/ConnectionFlags.h"
#include "connection/ProxyService.h"
#include "connection/ProxyStatePersistence.h"
#include "connection/RegionDetector.h"
#include "connection/SystemProxyService.h"
#include "shell/StartupServices.h"
#include "storage/SecureStorage.h"

#include <QQmlEngine>
#include <QVariant>

namespace tamsel {

// Start-up's view of the connection side.
class AppConnectionStartup final : public ConnectionStartup {
public:
    static constexpr const char *kEngineProperty = "tamselProxyService";

    AppConnectionStartup(SystemProxyService &systemProxy, ProxyService &proxy, SecureStorage &storage,
                         ConnectionFlags &flags, RegionDetector &region)
        : m_systemProxy(systemProxy), m_proxy(proxy), m_storage(storage), m_flags(flags), m_region(region)
    {}

    QCoro::Task<> initRegionDetector() override { return m_region.init(); }

    // A proxy an earlier run left on goes off before anything connects.
    QCoro::Task<bool> disableSystemProxy() override { return m_systemProxy.disable(); }
    // The qualified name is needed: a plain loadProxySettings would find this member first, and
    // that one takes no arguments.
    QCoro::Task<> loadProxySettings() override { return tamsel::loadProxySettings(m_storage, m_flags); }
    QCoro::Task<> initProxyService() override { return m_proxy.init(); }
    void offerTo(QQmlEngine &engine) override
    {
        // Stored as a plain QObject pointer, so a reader has to cast it back; the engine does not
        // become its owner.
        engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&m_proxy));
    }

private:
    SystemProxyService &m_systemProxy;
    ProxyService &m_proxy;
    SecureStorage &m_storage;
    ConnectionFlags &m_flags;
    RegionDetector &m_region;
};

}  // namespace tamsel
