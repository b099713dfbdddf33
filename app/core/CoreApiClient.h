#pragma once

#include "core/ControllerSecret.h"
#include "core/CorePorts.h"
#include "core/CoreRequests.h"
#include "util/Clock.h"
#include "util/Json.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

// The small controller client of the connection service, with a client of its
// own. Both requests throw CoreError("无法连接到Clash核心: ...") on any failure,
// also when the caller's limit runs out (zero: no limit).
class CoreApiClient {
public:
    CoreApiClient(Clock &clock, CorePorts ports, const ControllerSecret &secret);

    // The raw JSON text of GET /version.
    QCoro::Task<QString> getVersion(Millis limit = Millis{0});
    // The whole object of GET /proxies.
    QCoro::Task<Json> getProxies(Millis limit = Millis{0});
    void close();

    // Fixed when the client is made.
    QString baseUrl() const { return m_requests.ports().baseUrl(); }

private:
    CoreRequests m_requests;
};

}  // namespace tamsel
