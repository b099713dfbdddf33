#pragma once

#include "util/Lifetime.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace tamsel {

// The version card's query of the running core: one GET of "/version" on the
// core's local controller, given up after 3 s, with the fallback when nothing
// usable came back.
class CoreVersionState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the about page")
    Q_PROPERTY(QString version READ version NOTIFY changed)

public:
    static inline const QString kFallback = QStringLiteral("v1.19.24");
    static constexpr std::chrono::milliseconds kLimit{3000};

    // `port` and `secret` are read when the query starts.
    CoreVersionState(std::function<int()> port, std::function<QString()> secret, QObject *parent = nullptr);
    ~CoreVersionState() override;

    // "" until the query has ended.
    const QString &version() const { return m_version; }
    // Once per card; a second call does nothing.
    QCoro::Task<> loadCoreVersion();
    // The core's version, or "" for any failure.
    QCoro::Task<QString> fetchCoreVersion();

    int inFlight() const { return m_inFlight; }

signals:
    void changed();

private:
    std::function<int()> m_port;
    std::function<QString()> m_secret;
    QNetworkAccessManager m_network;
    QString m_version;
    bool m_started = false;
    int m_inFlight = 0;
    Lifetime m_life;
};

}  // namespace tamsel
