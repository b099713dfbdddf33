/*
 * Folds three flags into one state name for the chip. Each setter stores its flag and emits the
 * shared changed signal only on a real difference, so writing the same value again does not make
 * the bindings run again.
 */
#include "screens/home/ConnectionStatusChipModel.h"

namespace tamsel {

QString ConnectionStatusChipModel::stateName(bool busy, bool wasConnected, bool connected)
{
    if (busy)
        return wasConnected ? QStringLiteral("disconnecting") : QStringLiteral("connecting");
    return connected ? QStringLiteral("connected") : QStringLiteral("disconnected");
}

void ConnectionStatusChipModel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit changed();
}

void ConnectionStatusChipModel::setWasConnected(bool wasConnected)
{
    if (wasConnected == m_wasConnected)
        return;
    m_wasConnected = wasConnected;
    emit changed();
}

void ConnectionStatusChipModel::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    emit changed();
}

}  // namespace tamsel
