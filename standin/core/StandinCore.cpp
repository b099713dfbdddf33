/*
 * Runs the core's life cycle: start loads the providers, and their callback builds the proxy model
 * and opens the configured listeners. m_state is shared with the controller by reference, so the
 * model and the hook for closing connections are put there before it is created. A failed listener
 * ends the run through stop with code 1.
 */
#include "StandinCore.h"

#include "LogSink.h"

#include <QCoreApplication>

namespace tamsel::standin {

StandinCore::StandinCore(CoreConfig config, std::string version, QObject *parent)
    : QObject(parent), m_config(std::move(config))
{
    m_state.version = std::move(version);
    // Read from m_config, because the parameter has been moved from.
    m_state.secret = m_config.secret;
    m_state.mode = m_config.mode;
    m_state.tun = m_config.tun;
    m_state.dns = m_config.dns;
}

StandinCore::~StandinCore() = default;

void StandinCore::start()
{
    logSettings();
    m_providers = std::make_unique<ProviderLoader>(m_config.providers);
    m_providers->start([this](ProxyModel::ProviderProxies providers) { onProvidersLoaded(std::move(providers)); });
}

void StandinCore::logSettings() const
{
    LogSink::info("configuration: " + std::to_string(m_config.proxies.size()) + " proxies, "
                  + std::to_string(m_config.groups.size()) + " groups, " + std::to_string(m_config.providers.size())
                  + " providers, " + std::to_string(m_config.ruleCount) + " rules, mode " + m_config.mode + ", ipv6 "
                  + (m_config.ipv6 ? "on" : "off"));
    if (m_config.tun.present && m_config.tun.enable)
        LogSink::info(m_config.tun.enabledLine());
    if (m_config.dns.present)
        LogSink::info("DNS settings recorded: enable=" + std::string(m_config.dns.enable ? "true" : "false")
                      + " listen=" + m_config.dns.listen + " (no DNS listener is started)");
}

void StandinCore::onProvidersLoaded(ProxyModel::ProviderProxies providers)
{
    // Providers may finish loading after stop was called; no listener may open then.
    if (m_stopping)
        return;
    m_state.model = ProxyModel::build(m_config, providers);

    // The mixed port opens first, so its failure leaves no controller to shut down, and
    // closeConnections is in place before requests arrive.
    if (m_config.mixed) {
        m_mixed = std::make_unique<MixedListener>();
        if (!m_mixed->listen(*m_config.mixed)) {
            LogSink::fatal("mixed listener on " + m_config.mixed->text()
                           + " failed: " + m_mixed->errorString().toStdString());
            stop(1);
            return;
        }
        LogSink::info("mixed (HTTP and SOCKS5) proxy listening at " + m_config.mixed->text());
        m_state.closeConnections = [this] { return m_mixed->closeAll(); };
    }
    if (m_config.controller) {
        m_controller = std::make_unique<ControllerServer>(m_state);
        if (!m_controller->listen(*m_config.controller)) {
            LogSink::fatal("REST controller on " + m_config.controller->text()
                           + " failed: " + m_controller->errorString().toStdString());
            stop(1);
            return;
        }
        LogSink::info("REST controller listening at " + m_config.controller->text());
    }
    LogSink::info("ready: " + std::to_string(m_state.model.size()) + " proxies and groups");
}

// May be called at any stage, hence the null checks. Closing happens once, but each call passes
// its own code to the event loop. Listening ends before closeAll(), so no new session can slip in
// after it.
void StandinCore::stop(int exitCode)
{
    if (!m_stopping) {
        m_stopping = true;
        if (m_controller)
            m_controller->stopListening();
        if (m_mixed) {
            m_mixed->stopListening();
            m_mixed->closeAll();
        }
    }
    QCoreApplication::exit(exitCode);
}

}  // namespace tamsel::standin
