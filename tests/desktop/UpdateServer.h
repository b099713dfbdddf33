#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslServer>
#include <QString>
#include <QTemporaryDir>

#include <utility>
#include <vector>

class QSslSocket;

namespace testdesktop {

// One canned answer of the release host.
struct Release {
    Release(int status = 200, QByteArray body = {}, qint64 length = -1, QByteArray location = {}, bool cut = false,
            bool hold = false)
        : status(status), body(std::move(body)), length(length), location(std::move(location)), cut(cut), hold(hold)
    {}

    int status = 200;
    QByteArray body;
    // Content-Length as sent: -1 for the body's size, -2 for none (the body ends with the connection).
    qint64 length = -1;
    // A Location for a 3xx.
    QByteArray location;
    // The connection is cut after half of the body.
    bool cut = false;
    // Half of the body comes, in two parts a quarter of a second apart, then
    // nothing more while the connection stays open.
    bool hold = false;
};

// An HTTPS release host on 127.0.0.1 with a certificate made for the test
// run (CN and IP 127.0.0.1), answering each path with its canned release and
// recording each request head.
class UpdateServer : public QObject {
    Q_OBJECT
public:
    UpdateServer();
    ~UpdateServer() override;

    QString url(const QString &path) const;
    void serve(const QString &path, Release release) { m_releases[path] = std::move(release); }
    QSslCertificate certificate() const { return m_certificate; }
    // The certificate as a PEM file, for a program started by the test.
    QString certificateFile() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    // The request heads received, in order.
    const QList<QByteArray> &requests() const { return m_requests; }

private:
    void onConnection();
    void answer(QSslSocket *socket, const QByteArray &head);

    QTemporaryDir m_dir;
    QSslServer m_server;
    QSslCertificate m_certificate;
    QMap<QString, Release> m_releases;
    QList<QByteArray> m_requests;
    std::vector<QSslSocket *> m_sockets;
};

}  // namespace testdesktop
