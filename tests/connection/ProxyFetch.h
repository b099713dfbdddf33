#pragma once

#include "support/TestUtil.h"

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>

namespace conntest {

// One plain HTTP request through the mixed port, as a browser behind the system proxy sends it.
inline QByteArray fetchThroughProxy(int proxyPort, const QUrl &url)
{
    using namespace std::chrono_literals;
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress::LocalHost, quint16(proxyPort));
    if (!testutil::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5s))
        return {};
    socket.write("GET " + url.toEncoded() + " HTTP/1.1\r\nHost: " + url.authority().toUtf8()
                 + "\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    testutil::waitUntil(
        [&] {
            reply += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5s);
    return reply + socket.readAll();
}

}  // namespace conntest
