/*
 * Times one TCP connect. The constructor starts clock, timer and connect together, and whichever
 * of success, error or timeout comes first ends the probe through finish(), which reports and
 * schedules the deletion.
 */
#include "DelayProbe.h"

#include <QNetworkProxy>

namespace tamsel::standin {

DelayProbe::DelayProbe(const std::string &host, int port, int timeoutMs, Done done, QObject *parent)
    : QObject(parent), m_done(std::move(done))
{
    m_socket.setProxy(QNetworkProxy::NoProxy);
    connect(&m_socket, &QTcpSocket::connected, this, [this] { finish(Outcome::Connected, {}); });
    connect(&m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { finish(Outcome::Failed, m_socket.errorString()); });
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { finish(Outcome::TimedOut, QStringLiteral("timed out")); });
    m_clock.start();
    m_timer.start(timeoutMs);
    m_socket.connectToHost(QString::fromStdString(host), quint16(port));
}

void DelayProbe::finish(Outcome outcome, const QString &detail)
{
    if (!m_done)
        return;
    // A connect that took any time at all reports at least 1 ms.
    const int ms = int((m_clock.nsecsElapsed() + 999999) / 1000000);
    // Cleared before abort() and the callback, so a signal raised from here on finds m_done empty
    // and cannot report twice. The time is rounded up: 1.2 ms counts as 2.
    auto done = std::move(m_done);
    m_done = nullptr;
    m_timer.stop();
    m_socket.abort();
    done(outcome, ms < 1 ? 1 : ms, detail);
    deleteLater();
}

}  // namespace tamsel::standin
