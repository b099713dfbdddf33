#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tamsel {

// The status chip's state from the home tab's flags. A running toggle wins
// over the connection: while it runs the chip says connecting or
// disconnecting (by whether the connection was up when it began), never connected.
class ConnectionStatusChipModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ isBusy WRITE setBusy NOTIFY changed)
    Q_PROPERTY(bool wasConnected READ wasConnected WRITE setWasConnected NOTIFY changed)
    Q_PROPERTY(bool connected READ isConnected WRITE setConnected NOTIFY changed)
    // "disconnecting", "connecting", "connected" or "disconnected"; also the text's key.
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // The connected state takes the accent colours; the others are neutral.
    Q_PROPERTY(bool accented READ isAccented NOTIFY changed)

public:
    static QString stateName(bool busy, bool wasConnected, bool connected);

    explicit ConnectionStatusChipModel(QObject *parent = nullptr) : QObject(parent) {}

    bool isBusy() const { return m_busy; }
    bool wasConnected() const { return m_wasConnected; }
    bool isConnected() const { return m_connected; }
    void setBusy(bool busy);
    void setWasConnected(bool wasConnected);
    void setConnected(bool connected);

    QString state() const { return stateName(m_busy, m_wasConnected, m_connected); }
    bool isAccented() const { return !m_busy && m_connected; }

signals:
    void changed();

private:
    bool m_busy = false;
    bool m_wasConnected = false;
    bool m_connected = false;
};

}  // namespace tamsel
