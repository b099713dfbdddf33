#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace tamsel::standin {

// Turns SIGTERM and SIGINT into a signal on the event loop: the handler only
// writes the signal number into a socket pair that the loop watches. Until
// deferToLoop() is called nothing is open yet, so a signal ends the process at once
// with code 0 (the core may be waiting for standard input then).
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    void deferToLoop();

signals:
    void received(int signalNumber);

private:
    void onReadable();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace tamsel::standin
