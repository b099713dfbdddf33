#pragma once

#include "util/Clock.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

// Opens one TCP connection and closes it at once.
class TcpProber {
public:
    virtual ~TcpProber() = default;
    // The whole milliseconds the connect took, or -1 when it failed or timed out.
    virtual QCoro::Task<qint64> connectTime(QString host, int port, Millis timeout) = 0;
};

// A real socket; the time is read from the clock.
class SocketTcpProber final : public TcpProber {
public:
    explicit SocketTcpProber(Clock &clock) : m_clock(clock) {}
    QCoro::Task<qint64> connectTime(QString host, int port, Millis timeout) override;

private:
    Clock &m_clock;
};

}  // namespace tamsel
