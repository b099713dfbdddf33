#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace tamsel {

class SystemCommands;

// Finds the machine's dial-up (PPPoE) adapters, so that one can be offered as
// the TUN interface name.
class NetworkInterfaceUtils {
public:
    explicit NetworkInterfaceUtils(SystemCommands &commands);

    // The PPP adapter names that "ipconfig /all" lists, in order; empty when
    // there is none or the detection failed. Never throws.
    QCoro::Task<QStringList> detectPppoe();

    // The adapter names of the PPP headings in ipconfig's output, in English or
    // Chinese: trimmed, empty ones left out, duplicates kept.
    static QStringList pppoeAdaptersFromIpconfig(const QString &output);

private:
    SystemCommands &m_commands;
};

}  // namespace tamsel
