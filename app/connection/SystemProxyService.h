#pragma once

#include "util/Async.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace tamsel {

class ProxyPortService;
class SystemCommands;
struct CommandResult;

// Points the per-user proxy settings at the local core and takes them back,
// through the registry tool. Calls run one after another in the order they were
// made, each whole command sequence before the next, so the call made last decides.
class SystemProxyService {
public:
    static inline const QString kKey =
        QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    static inline const QString kBypassList = QStringLiteral(
        "localhost;127.*;192.168.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;"
        "172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;<local>");

    SystemProxyService(SystemCommands &commands, const ProxyPortService &ports);

    // True when the proxy is on; never throws.
    QCoro::Task<bool> enable();
    // True when ProxyEnable was set to 0; never throws.
    QCoro::Task<bool> disable();

    // Ends when every call made so far has ended (the exit waits for it).
    QCoro::Task<> settle() { return m_queue.idle(); }

    // The command sequences themselves; throw when the tool cannot run.
    QCoro::Task<bool> applyEnable();
    QCoro::Task<bool> applyDisable();

private:
    QCoro::Task<CommandResult> reg(QStringList arguments);

    SystemCommands &m_commands;
    const ProxyPortService &m_ports;
    SerialQueue m_queue;
};

}  // namespace tamsel
