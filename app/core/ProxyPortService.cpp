/*
 * Keeps the proxy's port in memory and in storage. init takes over the stored choice; setPort
 * checks the range, then tries to bind what it needs, then writes, and changes the port in memory
 * only after the write succeeded, so a refused or failed choice leaves the current port as it was.
 * The changed flag stays set until a reader takes it.
 */
#include "core/ProxyPortService.h"

#include "storage/SecureStorage.h"
#include "util/Log.h"

#include <QHostAddress>
#include <QTcpServer>

namespace tamsel {

namespace {

QString occupiedMessage(int port)
{
    return QStringLiteral("端口 ") + QString::number(port) + QStringLiteral(" 已被其他程序占用，请更换端口");
}

}  // namespace

ProxyPortService::ProxyPortService(SecureStorage &storage, int defaultPort, PreProxyActive preProxyActive)
    : m_storage(storage), m_preProxyActive(std::move(preProxyActive)), m_currentPort(defaultPort)
{}

QCoro::Task<> ProxyPortService::init()
{
    if (m_loaded)
        co_return;
    // Set before the read: a second init while the first waits must not load again.
    m_loaded = true;
    const std::optional<QString> stored = co_await m_storage.read(kStorageKey);
    bool ok = false;
    // A missing or non-numeric text leaves ok false, and the port given before stays in place.
    const int port = stored ? stored->trimmed().toInt(&ok) : 0;
    if (ok)
        m_currentPort = port;
}

QCoro::Task<> ProxyPortService::setPort(int port)
{
    // The pre-proxy listens one above the mixed port, so that port must exist and be free too.
    const bool withPreProxy = m_preProxyActive && m_preProxyActive();
    // With a pre-proxy the highest choice is 65534, because 65535 is then needed for port + 1.
    const int maxPort = withPreProxy ? kMaxPort - 1 : kMaxPort;
    if (port < kMinPort || port > maxPort)
        throw PortSettingError(PortSettingError::Kind::invalidArgument,
                               QStringLiteral("端口必须在 1024-") + QString::number(maxPort) + QStringLiteral(" 之间"));
    for (const int needed : withPreProxy ? QList<int>{port, port + 1} : QList<int>{port}) {
        if (!isPortAvailable(needed)) {
            appLog(QStringLiteral("[ProxyPortService] ❌ 端口 ") + QString::number(needed)
                   + QStringLiteral(" 已被占用"));
            throw PortSettingError(PortSettingError::Kind::state, occupiedMessage(needed));
        }
    }
    if (!co_await m_storage.write(kStorageKey, QString::number(port)))
        throw CoreError(QStringLiteral("端口保存失败"));
    // Saving the same port again does not clear the flag, so an earlier change that nobody has
    // taken yet is kept.
    if (port != m_currentPort)
        m_portChanged = true;
    m_currentPort = port;
}

bool ProxyPortService::isPortAvailable(int port)
{
    // Must come before the cast to quint16: 65536 would become 0, and listen takes 0 as a request
    // for any free port.
    if (port < 1 || port > 65535)
        return false;
    QTcpServer server;
    // The bind itself is the test; the socket is closed again so that the port is free for its
    // real user.
    const bool bound = server.listen(QHostAddress::LocalHost, quint16(port));
    server.close();
    return bound;
}

}  // namespace tamsel
