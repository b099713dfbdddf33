#pragma once

#include "platform/MethodChannel.h"
#include "util/Clock.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

// TCP connect times to a node: through the runner's native handler when it has
// one, else with a socket of the application.
class NativeTcpPing {
public:
    static inline const QString kChannelName = QStringLiteral("qorv.tesmer.app/native_tcp_ping");
    static inline const QString kMethod = QStringLiteral("tcpPing");
    // tcpPing's answer when the channel has no handler; never stored as a delay.
    static constexpr int kNoHandler = -2;

    NativeTcpPing(MethodChannel &channel, Clock &clock) : m_channel(channel), m_clock(clock) {}

    // The handler's milliseconds, -1 on an error or empty answer, kNoHandler
    // when nothing handles the channel. Never throws.
    QCoro::Task<int> tcpPing(QString host, int port, int timeoutMs);
    // Milliseconds until the connection stood (at least 1), -1 when it failed or
    // the limit, name resolution included, passed first. Never throws.
    QCoro::Task<int> socketPing(QString host, int port, int timeoutMs);

private:
    MethodChannel &m_channel;
    Clock &m_clock;
};

}  // namespace tamsel
