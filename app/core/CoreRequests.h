#pragma once

#include "core/ControllerSecret.h"
#include "core/CorePorts.h"
#include "net/HttpResponse.h"
#include "util/Clock.h"
#include "util/Json.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace tamsel {

class HttpClient;

// The argument of a proxy selection.
struct ChangeProxyParams {
    QString groupName;
    QString proxyName;

    // {"group-name": ..., "proxy-name": ...}
    Json toJson() const;
};

// The text as UTF-8, every byte "%XX" (upper-case hex) except letters, digits and - _ . ! ~ * ' ( ).
QString percentEncodeComponent(const QString &text);

// The charset the content type names; without one, application/json is UTF-8
// and anything else Latin-1.
QString decodeControllerBody(const HttpResponse &response);

// The text of a failed controller exchange: a transport error's message, else what() says.
QString controllerErrorText(const std::exception &error);

// The controller requests of the core service, over one shared client on the loopback.
// The operations never throw: failures are logged and come back as neutral values.
class CoreRequests {
public:
    static constexpr Millis kRequestLimit{10'000};

    CoreRequests(Clock &clock, const CorePorts &ports, const ControllerSecret &secret);
    // Cancels the exchanges in flight.
    ~CoreRequests();
    CoreRequests(const CoreRequests &) = delete;
    CoreRequests &operator=(const CoreRequests &) = delete;

    // One exchange with the controller headers; every status comes back as a response.
    // Throws TransportError, also when the limit runs out (zero: no limit).
    QCoro::Task<HttpResponse> send(QByteArray method, QString path, std::optional<Json> body, Millis limit);

    // "" on 200 or 204, else "<status>: <body>"; the error's text when no answer came.
    QCoro::Task<QString> patchConfigs(Json body);
    QCoro::Task<QString> setMode(QString mode);
    QCoro::Task<QString> selectProxy(ChangeProxyParams params);
    QCoro::Task<QString> putRequest(QString path, Json body);
    // The body on 200, else "".
    QCoro::Task<QString> getProxiesText();
    // The "proxies" map in the core's order, the whole object when it has none,
    // and an empty map for anything else.
    QCoro::Task<Json> getProxies();
    // True on 200 or 204.
    QCoro::Task<bool> closeConnections();

    void close();

    const CorePorts &ports() const { return m_ports; }

private:
    // A status or the error's text, for the PATCH and PUT rows.
    QCoro::Task<QString> writeRequest(QByteArray method, QString path, Json body);

    const CorePorts m_ports;
    const ControllerSecret &m_secret;
    std::shared_ptr<HttpClient> m_client;
};

}  // namespace tamsel
