#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <thread>

namespace tesmer {

// Brings signals to a thread of the bridge's own and then into the event loop.
// The handler only writes the signal number into a pipe; the bridge's thread
// reads it, runs `atArrival` there at once (the UI thread may be stuck), and
// emits `received` through the event loop of the bridge's thread. One at a time.
class SignalBridge : public QObject {
    Q_OBJECT
public:
    struct Options {
        QList<int> signalNumbers;
        // On the bridge's thread, the moment a signal arrives. True when the
        // process is to end: `overdue` then runs there `grace` later, unless
        // the process has ended by then. Armed once.
        std::function<bool(int)> atArrival;
        std::chrono::milliseconds grace{3000};
        std::function<void()> overdue;
    };

    explicit SignalBridge(QList<int> signalNumbers, QObject *parent = nullptr);
    explicit SignalBridge(Options options, QObject *parent = nullptr);
    ~SignalBridge() override;

    bool isActive() const { return m_thread.joinable(); }
    static QString signalName(int signalNumber);

signals:
    void received(int signalNumber);

private:
    void watch();

    Options m_options;
    std::thread m_thread;
};

}  // namespace tesmer
