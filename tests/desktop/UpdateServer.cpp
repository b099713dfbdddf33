#include "desktop/UpdateServer.h"

#include "support/TestUtil.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <stdexcept>

namespace testdesktop {

UpdateServer::UpdateServer()
{
    const QString key = m_dir.filePath("key.pem");
    const QString cert = m_dir.filePath("cert.pem");
    // Clients match an IP address against subjectAltName, so the address has to stand there and
    // not just in the CN.
    const auto made =
        testutil::runCommand("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                         "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                                         "-addext", "subjectAltName=IP:127.0.0.1"});
    if (made.exitCode != 0)
        throw std::runtime_error("cannot make a test certificate: " + made.err.toStdString());
    m_certificate = QSslCertificate(testutil::readFile(cert));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(m_certificate);
    config.setPrivateKey(QSslKey(testutil::readFile(key), QSsl::Ec));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(config);
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &UpdateServer::onConnection);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the release host cannot listen");
}

UpdateServer::~UpdateServer()
{
    m_server.close();
    for (QSslSocket *socket : m_sockets) {
        // Disconnect first: aborting can emit signals, and no slot of this object should run while
        // it is going away.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        delete socket;
    }
}

QString UpdateServer::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void UpdateServer::onConnection()
{
    while (auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection())) {
        // The socket leaves the server's ownership here; the destructor deletes it through
        // m_sockets.
        socket->setParent(nullptr);
        m_sockets.push_back(socket);
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, this, [this, socket, head] {
            head->append(socket->readAll());
            if (!head->contains("\r\n\r\n"))
                return;
            answer(socket, *head);
            head->clear();
        });
    }
}

void UpdateServer::answer(QSslSocket *socket, const QByteArray &head)
{
    m_requests.append(head);
    // GET /Setup.exe?x=1 HTTP/1.1 gives the target /Setup.exe?x=1, which is looked up as
    // /Setup.exe.
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray target = words.size() > 1 ? words[1] : QByteArray();
    const QString path = QString::fromLatin1(target.split('?').constFirst());
    const auto found = m_releases.find(path);
    const Release release = found != m_releases.end() ? *found : Release(404, "not found");
    QByteArray out = "HTTP/1.1 " + QByteArray::number(release.status) + " X\r\n";
    if (!release.location.isEmpty())
        out += "Location: " + release.location + "\r\n";
    // With a length of -1 a cut or held body still announces its full size, so the client can tell
    // that bytes are lacking.
    if (release.length != -2)
        out += "Content-Length: " + QByteArray::number(release.length == -1 ? release.body.size() : release.length)
               + "\r\n";
    out += "Connection: close\r\n\r\n";
    // For a body of 784 bytes a held answer sends 196 now and the next 196 later, half in all.
    const qsizetype quarter = release.body.size() / 4;
    out += release.hold  ? release.body.left(quarter)
           : release.cut ? release.body.left(release.body.size() / 2)
                         : release.body;
    socket->write(out);
    if (release.hold) {
        socket->flush();
        // The client reports progress at most every 100 ms: the second quarter comes later.
        QTimer::singleShot(250, socket, [socket, rest = release.body.mid(quarter, release.body.size() / 2 - quarter)] {
            socket->write(rest);
            socket->flush();
        });
    } else if (release.cut) {
        // Aborting throws away unsent data, so the half body must be flushed first;
        // disconnectFromHost below waits for pending writes.
        socket->flush();
        socket->abort();
    } else {
        socket->disconnectFromHost();
    }
}

}  // namespace testdesktop
