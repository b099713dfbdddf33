#include "SingleInstance.h"

#include "util/Log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace tesmer {
namespace {

// A request is one short line; anything longer is not ours.
constexpr qint64 kMaxRequest = 64;

}  // namespace

SingleInstance::SingleInstance(const QString &directory, QObject *parent)
    : QObject(parent), m_lockPath(directory + QStringLiteral("/tesmer.lock")),
      m_socketPath(directory + QStringLiteral("/tesmer.socket")), m_lock(m_lockPath)
{
    // Only a lock whose process is gone is stale, never one that is merely old.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::runtimeDirectory()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

SingleInstance::Claim SingleInstance::claim()
{
    if (m_lock.tryLock(0))
        return Claim::First;
    if (m_lock.error() == QLockFile::LockFailedError)
        return Claim::AlreadyRunning;
    return Claim::Unguarded;
}

bool SingleInstance::listen()
{
    m_server = std::make_unique<QLocalServer>();
    // Owner only, like the folder it is in.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket file left here belongs to a run that died.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        tamsel::appLog(QStringLiteral("[Runner] 单实例监听失败: ") + m_server->errorString());
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequest)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxRequest).trimmed();
            socket->disconnectFromServer();
            if (line == kWakeMessage)
                emit wakeRequested();
        });
    }
}

bool SingleInstance::sendWake(const QString &socketPath, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kWakeMessage + '\n');
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return written;
}

}  // namespace tesmer
