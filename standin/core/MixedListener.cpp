/*
 * Accepts TCP connections on one port and wraps each in a ProxySession, held in m_sessions until
 * it reports finished. Destroying the listener closes the sessions still open.
 */
#include "MixedListener.h"

#include "ProxySession.h"

#include <QNetworkProxy>

#include <vector>

namespace tamsel::standin {

MixedListener::MixedListener(QObject *parent) : QObject(parent)
{
    m_server.setProxy(QNetworkProxy::NoProxy);
    connect(&m_server, &QTcpServer::newConnection, this, &MixedListener::onNewConnection);
}

MixedListener::~MixedListener()
{
    closeAll();
}

bool MixedListener::listen(const Endpoint &endpoint)
{
    return m_server.listen(endpoint.address, endpoint.port);
}

int MixedListener::closeAll()
{
    // Iterates over a copy, because onFinished() erases from m_sessions and would invalidate the
    // iterator if it ran during close().
    const std::vector<ProxySession *> sessions(m_sessions.begin(), m_sessions.end());
    for (ProxySession *session : sessions)
        session->close();
    return int(sessions.size());
}

void MixedListener::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *session = new ProxySession(socket, this);
        m_sessions.insert(session);
        connect(session, &ProxySession::finished, this, &MixedListener::onFinished);
    }
}

void MixedListener::onFinished(ProxySession *session)
{
    // A repeated signal finds nothing to erase, so deletion is scheduled once.
    if (m_sessions.erase(session))
        session->deleteLater();
}

}  // namespace tamsel::standin
