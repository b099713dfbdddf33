#pragma once

#include <QString>
#include <QtGlobal>

namespace tamsel {

// The two local ports every installation derives from its application identifier,
// so that the controller and the proxy port stay the same from run to run.
struct CorePorts {
    int controllerPort = 0;    // 19000 + h % 500
    int mixedPortDefault = 0;  // 6000 + 2 * (h % 500)

    // h = (h * 31 + code) & 0x7FFFFFFF over the UTF-16 code units.
    static qint32 portHash(const QString &applicationId);
    static CorePorts forApplicationId(const QString &applicationId);
    // The ports of this application, computed once.
    static const CorePorts &standard();

    CorePorts withControllerPort(int port) const;
    // "127.0.0.1:<controllerPort>"
    QString controllerAddress() const;
    // "http://127.0.0.1:<controllerPort>"
    QString baseUrl() const;

    bool operator==(const CorePorts &other) const = default;
};

}  // namespace tamsel
