/*
 * Turns two flags, a base size and an icon name into what the button shows. State, layer sizes and
 * key are computed on reading, so the one changed signal from the setters refreshes them all;
 * setting an equal value emits nothing.
 */
#include "screens/home/ConnectButtonModel.h"

namespace tamsel {

// At size 90 the face is 124.2 and the icon 43.2.
ConnectButtonModel::Geometry ConnectButtonModel::geometry(double size)
{
    // Scaled in whole hundredths, so that size 90 gives exactly 207 and 148.5.
    return {size * 230 / 100, size * 165 / 100, size * 138 / 100, size * 48 / 100};
}

QString ConnectButtonModel::stateName(bool connected, bool busy)
{
    if (busy)
        return QStringLiteral("busy");
    return connected ? QStringLiteral("connected") : QStringLiteral("idle");
}

void ConnectButtonModel::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    emit changed();
}

void ConnectButtonModel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit changed();
}

void ConnectButtonModel::setSize(double size)
{
    if (size == m_size)
        return;
    m_size = size;
    emit changed();
}

void ConnectButtonModel::setIcon(const QString &icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    emit changed();
}

QString ConnectButtonModel::iconKey() const
{
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // Connected and not busy with the default icon gives "power_true_false".
    return m_icon + u'_' + flag(m_connected) + u'_' + flag(m_busy);
}

}  // namespace tamsel
