#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace tesmer {

// Brings exit signals into the event loop: the handler only writes the signal
// number into a pipe; the loop reads it and emits `received`. One at a time.
class SignalBridge : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(QList<int> signalNumbers, QObject *parent = nullptr);
    ~SignalBridge() override;

    bool isActive() const { return m_notifier != nullptr; }
    static QString signalName(int signalNumber);

signals:
    void received(int signalNumber);

private:
    void readPending();

    QList<int> m_signals;
    QSocketNotifier *m_notifier = nullptr;
};

}  // namespace tesmer
