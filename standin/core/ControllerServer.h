#pragma once

#include "CoreConfig.h"
#include "ProxyModel.h"

#include <QObject>
#include <QTcpServer>

#include <functional>
#include <set>
#include <string>

namespace tamsel::standin {

// What the REST controller reads and changes.
struct ControllerState {
    std::string version;
    std::string secret;
    std::string mode = "rule";
    TunSettings tun;
    DnsSettings dns;
    // When set, every PATCH /configs carrying "tun" gets this status and changes nothing.
    int refusedTunPatchStatus = 0;
    // When set, every PUT /proxies/GROUP of this group is refused and changes nothing.
    std::string refusedSelectGroup;
    // When set, one JSON line per answered request is appended to this file.
    std::string journalPath;
    ProxyModel model;
    // Closes the relayed connections; gives how many there were.
    std::function<int()> closeConnections;
};

class ControllerConnection;

// The REST controller: a small HTTP/1.1 server with keep-alive, one request at
// a time per connection, every request checked against the secret when one is set.
class ControllerServer : public QObject {
    Q_OBJECT
public:
    explicit ControllerServer(ControllerState &state, QObject *parent = nullptr);
    ~ControllerServer() override;

    bool listen(const Endpoint &endpoint);
    QString errorString() const { return m_server.errorString(); }
    void stopListening();

private:
    friend class ControllerConnection;
    void onNewConnection();
    void onConnectionClosed(ControllerConnection *connection);

    QTcpServer m_server;
    ControllerState &m_state;
    std::set<ControllerConnection *> m_connections;
};

}  // namespace tamsel::standin
