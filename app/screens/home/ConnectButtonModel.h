#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tamsel {

// What the connect button draws, from the connected and busy flags its owner
// passes: one of three states, and the sizes of its layers for a base size.
// Busy wins: a running toggle never looks connected.
class ConnectButtonModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool connected READ isConnected WRITE setConnected NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy WRITE setBusy NOTIFY changed)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY changed)
    // Enters the face's identity key only; the face always shows the power icon.
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY changed)
    // "idle", "busy" or "connected"
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(double boxSize READ boxSize NOTIFY changed)
    Q_PROPERTY(double ringSize READ ringSize NOTIFY changed)
    Q_PROPERTY(double faceSize READ faceSize NOTIFY changed)
    Q_PROPERTY(double iconSize READ iconSize NOTIFY changed)
    // icon "_" connected "_" busy: each combination of the flags cross-fades the icon.
    Q_PROPERTY(QString iconKey READ iconKey NOTIFY changed)

public:
    struct Geometry {
        double box;   // the whole square
        double ring;  // rings, glow base and spinner
        double face;
        double icon;
    };
    static Geometry geometry(double size);
    static QString stateName(bool connected, bool busy);

    explicit ConnectButtonModel(QObject *parent = nullptr) : QObject(parent) {}

    bool isConnected() const { return m_connected; }
    bool isBusy() const { return m_busy; }
    double size() const { return m_size; }
    QString icon() const { return m_icon; }
    void setConnected(bool connected);
    void setBusy(bool busy);
    void setSize(double size);
    void setIcon(const QString &icon);

    QString state() const { return stateName(m_connected, m_busy); }
    double boxSize() const { return geometry(m_size).box; }
    double ringSize() const { return geometry(m_size).ring; }
    double faceSize() const { return geometry(m_size).face; }
    double iconSize() const { return geometry(m_size).icon; }
    QString iconKey() const;
    // A tap counts only while no toggle runs.
    Q_INVOKABLE bool acceptsTap() const { return !m_busy; }

signals:
    void changed();

private:
    bool m_connected = false;
    bool m_busy = false;
    double m_size = 90;
    QString m_icon = QStringLiteral("power");
};

}  // namespace tamsel
