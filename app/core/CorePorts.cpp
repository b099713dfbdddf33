/*
 * Maps an application identifier to a repeatable pair of local ports and builds the controller's
 * loopback address from the first.
 */
#include "core/CorePorts.h"

#include "net/UserAgentService.h"

namespace tamsel {

qint32 CorePorts::portHash(const QString &applicationId)
{
    quint32 h = 0;
    for (const QChar c : applicationId)
        h = (h * 31u + c.unicode()) & 0x7FFFFFFFu;
    return qint32(h);
}

CorePorts CorePorts::forApplicationId(const QString &applicationId)
{
    // portHash masks to 31 bits and so is never negative, which keeps slot within 0 to 499. "ab"
    // hashes to 97 * 31 + 98 = 3105, giving slot 105 and ports 19105 and 6210.
    const int slot = int(portHash(applicationId) % 500);
    return CorePorts{19000 + slot, 6000 + 2 * slot};
}

const CorePorts &CorePorts::standard()
{
    static const CorePorts ports = forApplicationId(UserAgentService::kApplicationId);
    return ports;
}

CorePorts CorePorts::withControllerPort(int port) const
{
    CorePorts copy = *this;
    copy.controllerPort = port;
    return copy;
}

QString CorePorts::controllerAddress() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(controllerPort);
}

QString CorePorts::baseUrl() const
{
    return QStringLiteral("http://") + controllerAddress();
}

}  // namespace tamsel
