#pragma once

#include "config/AppConfigService.h"
#include "config/DnsConfig.h"
#include "config/PreProxyConfig.h"
#include "core/CorePorts.h"
#include "core/ProxyPortService.h"

namespace tamsel {

// What the pre-proxy reads of the configuration and the run, each time it builds.
class PreProxySettings {
public:
    virtual ~PreProxySettings() = default;
    virtual PreProxyConfig preProxyConfig() const = 0;
    virtual DnsConfig dnsConfig() const = 0;
    // The user's mixed port; the pre-proxy listens one above it.
    virtual int mixedPort() const = 0;
    virtual int controllerPort() const = 0;
};

// The application's configuration and this run's ports.
class AppPreProxySettings final : public PreProxySettings {
public:
    AppPreProxySettings(const AppConfigService &config, const ProxyPortService &ports, CorePorts corePorts)
        : m_config(config), m_ports(ports), m_corePorts(corePorts)
    {}
    PreProxyConfig preProxyConfig() const override { return m_config.currentPreProxyConfig(); }
    DnsConfig dnsConfig() const override { return m_config.configOrDefault()->dns(); }
    int mixedPort() const override { return m_ports.currentPort(); }
    int controllerPort() const override { return m_corePorts.controllerPort; }

private:
    const AppConfigService &m_config;
    const ProxyPortService &m_ports;
    CorePorts m_corePorts;
};

}  // namespace tamsel
