/*
 * Watches over a degraded period in which panel traffic goes direct because the pre-proxy failed.
 * start() reports the direct route through the switch callback and sets a timer whose ticks run
 * probe(), which sends one request through the pre-proxy port. The first success while m_checking
 * is still set ends the period and reports a proxy port. stop() clears the same flag, so a probe
 * already under way ends without a switch.
 */
#include "net/NetworkHealthManager.h"

#include "net/UserAgentService.h"
#include "util/Async.h"
#include "util/Log.h"

namespace tamsel {

QUrl NetworkHealthManager::defaultProbeUrl()
{
    return QUrl(QStringLiteral("https://www.gstatic.com/generate_204"));
}

NetworkHealthManager::NetworkHealthManager(Clock &clock, NetworkPeers peers, SwitchCallback onSwitch, QUrl probeUrl)
    : m_clock(clock), m_peers(peers), m_onSwitch(std::move(onSwitch)), m_probeUrl(std::move(probeUrl))
{}

NetworkHealthManager::~NetworkHealthManager()
{
    m_life.end();
    m_timer.reset();
    dropProbeClient();
}

void NetworkHealthManager::start()
{
    if (m_checking)
        return;
    m_checking = true;
    appLog(QStringLiteral("[NetworkHealthManager] ⚠️ 前置代理已降级为直连，启动健康检查..."));
    if (m_onSwitch)
        m_onSwitch(false, std::nullopt);
    if (!m_timer)
        m_timer = m_clock.createTimer();
    m_timer->stop();
    m_timer->start(kProbeInterval, true,
                   [this] { runDetached(probe(), QStringLiteral("[NetworkHealthManager] 🔍 健康检查异常: ")); });
}

void NetworkHealthManager::stop()
{
    m_checking = false;
    if (m_timer)
        m_timer->stop();
    dropProbeClient();
}

void NetworkHealthManager::dropProbeClient()
{
    // The member is empty before close() runs, so code resumed by the close finds no client to
    // close a second time.
    if (auto client = std::move(m_probeClient))
        client->close();
}

QCoro::Task<> NetworkHealthManager::probe()
{
    if (!m_peers.preProxy.isRunning()) {
        appLog(QStringLiteral("[NetworkHealthManager] 🔍 健康检查: 前置代理内核未运行"));
        co_return;
    }
    if (!m_probeClient) {
        HttpClientSettings settings;
        settings.connectTimeout = kProbeTimeout;
        settings.receiveTimeout = kProbeTimeout;
        settings.acceptLocalCertificateErrors = true;
        const UserAgentService &userAgent = m_peers.userAgent;
        m_probeClient = HttpClient::create(m_clock, HttpRoute::localProxy(m_peers.preProxyPort()), std::move(settings),
                                           [&userAgent] { return userAgent.userAgent(); });
    }
    const Lifetime::Watch alive = m_life.watch();
    // This copy keeps the client alive for the whole send, even if stop() or the destructor drops
    // the member meanwhile.
    const std::shared_ptr<HttpClient> client = m_probeClient;
    bool healthy = false;
    try {
        HttpRequest request;
        request.url = m_probeUrl;
        co_await client->send(std::move(request));
        healthy = true;
    } catch (const std::exception &) {
    }
    // The object may be gone after the wait, so no member is read before this check.
    if (!alive.alive())
        co_return;
    // A stop() while the probe ran ends the degraded period without a switch.
    if (!healthy || !m_checking) {
        if (m_checking)
            appLog(QStringLiteral("[NetworkHealthManager] 🔍 健康检查: 前置代理仍不可用"));
        co_return;
    }
    m_checking = false;
    if (m_timer)
        m_timer->stop();
    dropProbeClient();
    // With the core ready, traffic joins the user's connection; otherwise it takes the pre-proxy's
    // own port. With mixed port 7890 that is 7890 or 7891.
    if (m_peers.connection.isCoreReady()) {
        const int port = m_peers.mixedPort();
        appLog(QStringLiteral("[NetworkHealthManager] ✅ 前置代理已恢复，使用用户代理端口: %1").arg(port));
        if (m_onSwitch)
            m_onSwitch(true, port);
    } else {
        const int port = m_peers.preProxyPort();
        appLog(QStringLiteral("[NetworkHealthManager] ✅ 前置代理已恢复，使用前置代理端口: %1").arg(port));
        if (m_onSwitch)
            m_onSwitch(true, port);
    }
}

}  // namespace tamsel
