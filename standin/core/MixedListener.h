#pragma once

#include "CoreConfig.h"

#include <QObject>
#include <QTcpServer>

#include <set>

namespace tamsel::standin {

class ProxySession;

// The mixed port: HTTP proxy and SOCKS5 on one listener, relaying directly.
class MixedListener : public QObject {
    Q_OBJECT
public:
    explicit MixedListener(QObject *parent = nullptr);
    ~MixedListener() override;

    bool listen(const Endpoint &endpoint);
    QString errorString() const { return m_server.errorString(); }
    void stopListening() { m_server.close(); }
    // Ends every open connection; the listener stays.
    int closeAll();

private:
    void onNewConnection();
    void onFinished(ProxySession *session);

    QTcpServer m_server;
    std::set<ProxySession *> m_sessions;
};

}  // namespace tamsel::standin
