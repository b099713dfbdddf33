#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <string>

namespace tamsel::standin {

// Times one TCP connect and deletes itself once it has reported. The stand-in
// speaks no node protocol, so the time to reach the node is the delay it reports.
class DelayProbe : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Connected, Failed, TimedOut };
    using Done = std::function<void(Outcome outcome, int milliseconds, const QString &detail)>;

    DelayProbe(const std::string &host, int port, int timeoutMs, Done done, QObject *parent = nullptr);

private:
    void finish(Outcome outcome, const QString &detail);

    QTcpSocket m_socket;
    QTimer m_timer;
    QElapsedTimer m_clock;
    Done m_done;
};

}  // namespace tamsel::standin
